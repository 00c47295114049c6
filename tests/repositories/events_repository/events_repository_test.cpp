/*
 * Runs EventsRepository against the sandbox and checks how one connect call turns the stored user
 * into a notification channel and a messenger channel. Tests put a user into the UserDataProvider
 * shared with the repository, connect, then wait on the sandbox's own count of open channels
 * before pushing frames or checking state. A pushed frame comes back through the repository to the
 * callbacks of an added EventsListener. The last test sets dispose, after which a plain connect
 * resumes, against destroy, which also drops ids and listeners.
 */
#include "events_repository/events_repository.h"
#include "log_capture.h"
#include "logging/app_error.h"
#include "memory_local_storage.h"
#include "printers.h"
#include "sandbox_events.h"
#include "sandbox_fixture.h"
#include "seeded_user.h"
#include "task_runner.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class EventsRepositoryTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        SandboxTest::SetUp();
        // Shared with the repository, so a user stored later in a test body is the one that
        // connect reads.
        users = std::make_shared<UserDataProvider>(std::make_shared<MemoryLocalStorage>());
        repository = std::make_unique<EventsRepository>(users);
    }
    void TearDown() override
    {
        // Members would otherwise be destroyed only after TearDown has returned; the reset ends
        // the repository before the base fixture's teardown runs.
        repository.reset();
        SandboxTest::TearDown();
    }
    bool waitFor(const std::function<bool()> &condition)
    {
        // qWaitFor keeps processing Qt events while it polls, so network work can go on; it gives
        // false if the condition still fails after 5000 ms.
        return QTest::qWaitFor(condition, 5000);
    }
    bool channelsOpen(int notifications, int messenger)
    {
        // Both counts must match in the same poll. The ids are those of the default seeded user,
        // and (0, 0) waits for closing just as (1, 1) waits for opening.
        return waitFor([&] {
            return sandbox->events().openCount(QStringLiteral("4242")) == notifications
                   && sandbox->events().openCount(QStringLiteral("mgr-77")) == messenger;
        });
    }

    std::shared_ptr<UserDataProvider> users;
    std::unique_ptr<EventsRepository> repository;
};

TEST_F(EventsRepositoryTest, ConnectOpensBothChannelsOfTheStoredUserAndListenersGetTheirFrames)
{
    users->setUser(seededUser(sandbox->api()));
    QStringList calls;
    auto listener = std::make_shared<EventsListener>();
    listener->onCallEvent
        = [&calls](const QString &c, const QString &, const QString &) { calls << u"call " + c; };
    listener->onChatMessage
        = [&calls](const MessengerWSSDialogChat &chat) { calls << u"chat " + chat.id; };
    LogCapture logs;
    repository->addListener(listener);
    // One addListener call reaches both providers, messenger first, and it works before any
    // connect.
    EXPECT_EQ(logs.messages(),
              (QStringList{QStringLiteral("EventsRepository:addListener"),
                           QStringLiteral("MessengerWSSEventsDataProvider:addListener"),
                           QStringLiteral("NotificationsWSSEventsDataProvider:addListener")}));
    // Drops the addListener entries, so the first two messages checked below belong to connect.
    logs.clear();
    ASSERT_FALSE(runTask(repository->connect()).error);
    EXPECT_EQ(logs.messages().mid(0, 2),
              (QStringList{QStringLiteral("EventsRepository:connect"),
                           QStringLiteral("EventsRepository:connect Use WSS data providers")}));
    // A frame is pushed only once the sandbox sees both channels open, so neither has to be kept
    // for a late client.
    ASSERT_TRUE(channelsOpen(1, 1));

    sandbox->events().push(
        QStringLiteral("4242"),
        QStringLiteral(R"({"eventid":"call","text":{"clientId":"c-1","caller":"1","to":"2"}})"));
    sandbox->events().push(
        QStringLiteral("mgr-77"),
        QStringLiteral(
            R"({"eventid":"message_from_nexa","text":{"dialog_id":"d1","client":"Ann","messages":[]}})"));
    ASSERT_TRUE(waitFor([&] { return calls.size() == 2; }));
    // The two frames travel on separate channels with no order between them; sorting makes the
    // comparison independent of which came first.
    calls.sort();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("call c-1"), QStringLiteral("chat d1")}));
}

TEST_F(EventsRepositoryTest, UserWithoutMessengerIdGetsTheNotificationChannelOnly)
{
    users->setUser(seededUser(sandbox->api(), 4343, QStringLiteral("beta_201")));
    ASSERT_FALSE(runTask(repository->connect()).error);
    ASSERT_TRUE(waitFor([&] { return sandbox->events().openCount(QStringLiteral("4343")) == 1; }));
    // A missing messenger id is no error: connect succeeds, and the messenger side has neither an
    // id nor a channel.
    EXPECT_FALSE(repository->messenger().id().has_value());
    EXPECT_EQ(repository->messenger().channel(), nullptr);
}

TEST_F(EventsRepositoryTest, ConnectWithoutStoredUserFails)
{
    const auto outcome = runTask(repository->connect());
    // The failure comes before a notification channel is created, as the null channel below shows.
    EXPECT_NE(outcome.errorAs<AppError>(), nullptr);
    EXPECT_EQ(repository->notifications().channel(), nullptr);
}

TEST_F(EventsRepositoryTest, DisposeKeepsIdsAndListenersAndDestroyForgetsThem)
{
    users->setUser(seededUser(sandbox->api()));
    auto listener = std::make_shared<EventsListener>();
    repository->addListener(listener);
    ASSERT_FALSE(runTask(repository->connect()).error);
    ASSERT_TRUE(channelsOpen(1, 1));

    LogCapture logs;
    ASSERT_FALSE(runTask(repository->dispose()).timedOut);
    // Only the first three matching entries are compared: the messenger side is disposed and
    // reports onDone right after the repository's own entry.
    EXPECT_EQ(logs.matching({QStringLiteral("EventsRepository:"), QStringLiteral("MessengerWSS"),
                             QStringLiteral("NotificationsWSS")})
                  .mid(0, 3),
              (QStringList{QStringLiteral("EventsRepository:dispose"),
                           u"MessengerWSSEventsDataProvider["
                               + repository->messenger().baseAddress() + u"]:dispose",
                           u"MessengerWSSEventsDataProvider["
                               + repository->messenger().baseAddress() + u"]:onDone"}));
    ASSERT_TRUE(channelsOpen(0, 0));
    EXPECT_EQ(repository->notifications().id(), QStringLiteral("4242"));
    EXPECT_EQ(repository->messenger().listeners().size(), 1u);

    // The next online event resumes.
    ASSERT_FALSE(runTask(repository->connect()).error);
    ASSERT_TRUE(channelsOpen(1, 1));

    ASSERT_FALSE(runTask(repository->destroy()).timedOut);
    ASSERT_TRUE(channelsOpen(0, 0));
    EXPECT_TRUE(repository->messenger().listeners().empty());
    EXPECT_TRUE(repository->notifications().listeners().empty());
    // Connects the provider directly, because the repository's connect would supply the id again
    // from the user still stored in users.
    const auto again = runTask(repository->notifications().connect());
    ASSERT_NE(again.errorAs<AppError>(), nullptr);
    EXPECT_STREQ(
        again.errorAs<AppError>()->what(),
        "NotificationsWSSEventsDataProvider:connect Setup must be call first to provide id");
}

} // namespace
