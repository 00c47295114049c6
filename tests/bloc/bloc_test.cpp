/*
 * Exercises the shared Bloc base through a small contact card bloc, and the connectivity base
 * through NetBloc. An added event is queued, its handler runs later as a coroutine, and every
 * state it emits reaches the tests through the changed signal or a bound view. FakeDirectory
 * supplies answers with different delays, which is how the tests make handlers overlap, restart or
 * outlive a close. Each test therefore waits on the event loop before it checks results, and
 * closes its bloc before the end.
 */
#include "await_sync.h"
#include "base/abstract_internet_bloc.h"
#include "config/app_config.h"
#include "log_capture.h"
#include "printers.h"

#include <QCoro/QCoroTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct CardState
{
    enum class Status { Idle, Loading, Loaded } status = Status::Idle;
    QString phone;
    QString name;
    // Tests compare whole lists of states with this, and an emit equal to the one before it is not
    // reported, so a field added to the struct also takes part in deciding what counts as a
    // change.
    bool operator==(const CardState &) const = default;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CardState.
void PrintTo(const CardState &s, std::ostream *os)
{
    *os << "{" << int(s.status) << ", " << s.phone.toStdString() << ", " << s.name.toStdString() << "}";
}

struct CardRequested
{
    QString phone;
};
struct CardCleared
{};
struct CardFailed
{};
using CardEvent = std::variant<CardRequested, CardCleared, CardFailed>;

// Answers after a per-number delay, so a slow answer can arrive after a newer fast one.
struct FakeDirectory
{
    QCoro::Task<QString> lookup(QString phone)
    {
        // With "slow" asked first and "fast" right after it, the answers take about 60 ms and 5
        // ms, so the second request is answered first.
        co_await QCoro::sleepFor(phone == u"slow" ? 60ms : 5ms);
        co_return u"Name of " + phone;
    }
};

class CardBloc final : public Bloc<CardEvent, CardState>
{
public:
    CardBloc(FakeDirectory &dir, Concurrency mode) : Bloc(CardState{}), m_dir(dir)
    {
        // Only requests take the mode under test; the other two handlers use the default of on().
        on<CardRequested>(&CardBloc::onRequested, mode);
        on<CardCleared>(&CardBloc::onCleared);
        on<CardFailed>(&CardBloc::onFailed);
    }
    int finishedHandlers = 0;

private:
    QCoro::Task<> onRequested(CardRequested e, Emit emit)
    {
        emit(CardState{CardState::Status::Loading, e.phone, {}});
        const QString name = co_await m_dir.lookup(e.phone);
        // Counted before the isDone check, so a handler whose result is dropped still shows that
        // it ran past its lookup.
        ++finishedHandlers;
        // The right to emit can end during the lookup, either through a newer request in
        // Restartable mode or through close().
        if (emit.isDone())
            co_return;
        emit(CardState{CardState::Status::Loaded, e.phone, name});
    }
    QCoro::Task<> onCleared(CardCleared, Emit emit)
    {
        // This equals the starting state, yet the first such emit is still reported; only the
        // repeats after it are dropped, as the EqualStatesEmittedOnce case expects.
        emit(CardState{});
        co_return;
    }
    QCoro::Task<> onFailed(CardFailed, Emit)
    {
        // Suspending first makes the exception leave the handler from a resumed coroutine, not
        // from its initial synchronous part.
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("lookup broke");
    }
    // Held by reference, so a test must declare its directory before the bloc for it to live
    // longer.
    FakeDirectory &m_dir;
};

using S = CardState::Status;

struct Case
{
    const char *name;
    Concurrency mode;
    std::vector<CardEvent> events;
    std::vector<CardState> expected;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class BlocCases : public ::testing::TestWithParam<Case>
{};

TEST_P(BlocCases, EmitsExpectedStates)
{
    const Case &c = GetParam();
    FakeDirectory dir;
    auto bloc = createBloc<CardBloc>(dir, c.mode);
    std::vector<CardState> seen;
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] { seen.push_back(bloc->state()); });
    for (const auto &e : c.events)
        bloc->add(e);
    // Right after add() no handler runs yet, so a zero count alone would end the wait at once; the
    // size check holds it until the expected number of states has arrived.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bloc->runningHandlers() == 0 && seen.size() >= c.expected.size(); }, 2000));
    EXPECT_EQ(seen, c.expected);
    awaitSync(bloc->close());
}

// Both Loading states come first because each handler emits one before it waits. Restartable gives
// up the slow request when the fast one starts, which leaves three states. Concurrent lets both
// finish, the fast one after about 5 ms and the slow one after about 60 ms, which gives four.
INSTANTIATE_TEST_SUITE_P(
    Bloc, BlocCases,
    ::testing::Values(
        Case{"RestartableDropsStaleResult",
             Concurrency::Restartable,
             {CardRequested{QStringLiteral("slow")}, CardRequested{QStringLiteral("fast")}},
             {{S::Loading, QStringLiteral("slow"), {}},
              {S::Loading, QStringLiteral("fast"), {}},
              {S::Loaded, QStringLiteral("fast"), QStringLiteral("Name of fast")}}},
        Case{"ConcurrentKeepsBoth",
             Concurrency::Concurrent,
             {CardRequested{QStringLiteral("slow")}, CardRequested{QStringLiteral("fast")}},
             {{S::Loading, QStringLiteral("slow"), {}},
              {S::Loading, QStringLiteral("fast"), {}},
              {S::Loaded, QStringLiteral("fast"), QStringLiteral("Name of fast")},
              {S::Loaded, QStringLiteral("slow"), QStringLiteral("Name of slow")}}},
        Case{"EqualStatesEmittedOnce",
             Concurrency::Concurrent,
             {CardCleared{}, CardCleared{}, CardCleared{}},
             {CardState{}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Bloc, AddDoesNotRunHandlersReentrantly)
{
    FakeDirectory dir;
    auto bloc = createBloc<CardBloc>(dir, Concurrency::Concurrent);
    int changes = 0;
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] { ++changes; });
    bloc->add(CardRequested{QStringLiteral("fast")});
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bloc->runningHandlers(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes == 2; }, 2000));
    awaitSync(bloc->close());
}

TEST(Bloc, CloseWaitsForRunningHandlerAndDropsItsLateEmit)
{
    FakeDirectory dir;
    auto bloc = createBloc<CardBloc>(dir, Concurrency::Concurrent);
    std::vector<CardState> seen;
    QObject ctx;
    QObject::connect(bloc.get(), &BlocBase::changed, &ctx, [&] { seen.push_back(bloc->state()); });
    bloc->add(CardRequested{QStringLiteral("slow")});
    // The one state seen is Loading, so the handler is now suspended in its 60 ms lookup and
    // close() meets it while it is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 2000));
    ASSERT_EQ(bloc->runningHandlers(), 1);

    LogCapture logs;
    awaitSync(bloc->close());
    EXPECT_EQ(bloc->runningHandlers(), 0);
    EXPECT_EQ(bloc->finishedHandlers, 1); // close returned only after the handler ended
    EXPECT_EQ(seen.size(), 1u);          // its "Loaded" was dropped

    bloc->add(CardCleared{});
    QTest::qWait(5);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(logs.has(QStringLiteral("CardBloc:add after close")));
    bloc.reset(); // destroyed after close: ASan checks nothing touches it later
    // Longer than the 60 ms lookup, so a timer left behind would fire while the test is still
    // running.
    QTest::qWait(80);
}

TEST(Bloc, HandlerErrorIsLoggedAndStateKept)
{
    FakeDirectory dir;
    auto bloc = createBloc<CardBloc>(dir, Concurrency::Concurrent);
    LogCapture logs;
    bloc->add(CardFailed{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return logs.has(QStringLiteral("CardBloc:handler")); }, 2000));
    const auto &entry = logs.entries().back();
    EXPECT_EQ(entry.level, LogLevel::Error);
    EXPECT_TRUE(entry.error.text.contains(u"lookup broke"));
    EXPECT_EQ(bloc->state(), CardState{});
    awaitSync(bloc->close());
}

TEST(Bloc, BindRendersNowAndOnChangeUntilViewDies)
{
    FakeDirectory dir;
    auto bloc = createBloc<CardBloc>(dir, Concurrency::Concurrent);
    int renders = 0;
    auto view = std::make_unique<QObject>();
    bloc->bind(view.get(), [&](const CardState &) { ++renders; });
    // bind() renders once inside the call itself, before any event is added.
    EXPECT_EQ(renders, 1);
    bloc->add(CardRequested{QStringLiteral("fast")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return renders == 3; }, 2000));
    // The bloc outlives the view, so the clear below changes the state with no one left to render
    // it: the count stays at 1 for bind plus 2 for Loading and Loaded.
    view.reset();
    bloc->add(CardCleared{});
    ASSERT_TRUE(QTest::qWaitFor([&] { return bloc->runningHandlers() == 0; }, 2000));
    QTest::qWait(5);
    EXPECT_EQ(renders, 3);
    awaitSync(bloc->close());
}

// The connectivity hooks of a derived state holder.
struct NetState
{
    int online = 0;
    int offline = 0;
    bool operator==(const NetState &) const = default;
};
struct Nothing
{};
using NetEvent = std::variant<Nothing>;

class NetBloc final : public AbstractInternetBloc<NetEvent, NetState>
{
public:
    NetBloc() : AbstractInternetBloc(NetState{}) {}
    int online = 0;
    int offline = 0;
    void onInternetOnline() override
    {
        AbstractInternetBloc::onInternetOnline();
        ++online;
    }
    void onInternetOffline() override
    {
        AbstractInternetBloc::onInternetOffline();
        ++offline;
    }
};

class InternetBlocTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The config and the checker are shared by the whole process, so both are renewed to keep
        // one test's state out of the next.
        appConfig.reset();
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        appInternetChecker.reset();
    }
    void TearDown() override { appInternetChecker.reset(); }
};

TEST_F(InternetBlocTest, LogsCreationAndCloseWithDerivedClassName)
{
    LogCapture logs;
    auto bloc = createBloc<NetBloc>();
    awaitSync(bloc->close());
    // Compared whole and in order: the bloc logs its own step before the checker logs the matching
    // add or remove, and any extra message fails the test.
    const QStringList expected = {
        QStringLiteral("NetBloc:constructor"),
        QStringLiteral("NetBloc:addListeners"),
        QStringLiteral("AppInternetConnectionChecker:addListener"),
        QStringLiteral("NetBloc:close"),
        QStringLiteral("NetBloc:removeListeners"),
        QStringLiteral("AppInternetConnectionChecker:removeListener"),
    };
    EXPECT_EQ(logs.messages(), expected);
}
} // namespace
