#include "base/abstract_events_bloc.h"
#include "config/app_config.h"
#include "log_capture.h"
#include "printers.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

struct CardState
{
    int calls = 0;
    bool operator==(const CardState &) const = default;
};
struct Nothing
{};
using CardEvent = std::variant<Nothing>;

// Overrides two callbacks; the others keep the base's do-nothing.
class CallerCardBloc final : public AbstractEventsBloc<CardEvent, CardState>
{
public:
    explicit CallerCardBloc(EventsRepository &events)
        : AbstractEventsBloc(CardState{}, events)
    {}
    QStringList seen;
    void onCallEvent(const QString &clientId, const QString &caller, const QString &to) override
    {
        seen << u"call " + clientId + u' ' + caller + u' ' + to;
    }
    void onChatMessage(const MessengerWSSDialogChat &chat) override { seen << u"chat " + chat.id; }
};

class AbstractEventsBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appConfig.reset();
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        appInternetChecker.reset();
        repository
            = std::make_unique<EventsRepository>(std::make_shared<UserDataProvider>(nullptr));
    }
    void TearDown() override
    {
        repository.reset();
        appInternetChecker.reset();
    }
    void frames()
    {
        repository->notifications().onData(QStringLiteral(
            R"({"eventid":"call","text":{"clientId":"c-1","caller":"380501234567","to":"101"}})"));
        repository->notifications().onData(
            QStringLiteral(R"({"eventid":"crmData","text":{"caller":"1"}})"));
        repository->notifications().onData(
            QStringLiteral(R"({"eventid":"powerDialerHasNewNumbers","sipname":"a"})"));
        repository->messenger().onData(QStringLiteral(
            R"({"eventid":"message_from_nexa","text":{"dialog_id":"d1","client":"Ann","messages":[]}})"));
    }

    std::unique_ptr<EventsRepository> repository;
};

TEST_F(AbstractEventsBlocTest, RegistersOneListenerOnBothChannelsUntilClosed)
{
    LogCapture logs;
    auto bloc = createBloc<CallerCardBloc>(*repository);
    EXPECT_EQ(logs.messages(),
              (QStringList{QStringLiteral("CallerCardBloc:constructor"),
                           QStringLiteral("CallerCardBloc:addListeners"),
                           QStringLiteral("AppInternetConnectionChecker:addListener"),
                           QStringLiteral("EventsRepository:addListener"),
                           QStringLiteral("MessengerWSSEventsDataProvider:addListener"),
                           QStringLiteral("NotificationsWSSEventsDataProvider:addListener")}));
    ASSERT_EQ(repository->notifications().listeners().size(), 1u);
    EXPECT_EQ(repository->messenger().listeners(), repository->notifications().listeners());

    frames();
    EXPECT_EQ(bloc->seen, (QStringList{QStringLiteral("call c-1 380501234567 101"),
                                       QStringLiteral("chat d1")}));

    logs.clear();
    QCoro::waitFor(bloc->close());
    EXPECT_TRUE(logs.has(QStringLiteral("EventsRepository:removeListener")));
    EXPECT_TRUE(repository->notifications().listeners().empty());
    EXPECT_TRUE(repository->messenger().listeners().empty());
    frames();
    EXPECT_EQ(bloc->seen.size(), 2);
}

TEST_F(AbstractEventsBlocTest, ListenerOfADestroyedStateHolderDoesNothing)
{
    auto bloc = createBloc<CallerCardBloc>(*repository);
    // A copy of the listener kept elsewhere (as a channel's fan-out holds it) outlives the bloc.
    const EventsListenerPtr kept = repository->notifications().listeners().front();
    bloc.reset();
    EXPECT_TRUE(repository->notifications().listeners().empty());
    kept->onCallEvent(QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("2"));
    kept->onChatMessage(MessengerWSSDialogChat{});
}

} // namespace
