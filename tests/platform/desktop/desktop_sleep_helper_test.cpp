/*
 * Checks how logind's power signals and the process signals SIGTERM and SIGINT become the wake-up
 * and terminate callbacks given to DesktopSleepHelper. A private bus carries a fake logind on one
 * connection and the code under test on another, installed as the system bus. The handler lives in
 * state shared by the process, so a later helper takes over from an earlier one. The last tests
 * run a child process on the same bus and watch its event loop end.
 */
#include "desktop/desktop_bus.h"
#include "desktop/desktop_sleep_helper.h"
#include "desktop/system_power_notices.h"
#include "desktop_test_util.h"
#include "fake_logind.h"
#include "log_capture.h"
#include "private_bus.h"

#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// What each helper's callbacks saw.
struct Calls
{
    int wokeUp = 0;
    int terminate = 0;
};

class DesktopSleepHelperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning());
        logindConnection = bus.connect(QStringLiteral("logind"));
        logind = std::make_unique<FakeLogind>(logindConnection);
        ASSERT_TRUE(logind->start());
        client = bus.connect(QStringLiteral("client"));
        DesktopBus::useSystem(client);
    }
    void TearDown() override
    {
        // The notices are reset while the connection they subscribed on is still the installed
        // system bus.
        systemPowerNotices.reset();
        DesktopBus::reset();
    }

    // A helper installs its handler when it is made; it keeps nothing itself.
    void makeHelper(Calls &calls, QObject *owner = nullptr)
    {
        DesktopSleepHelper([&calls] { ++calls.wokeUp; }, [&calls] { ++calls.terminate; }, owner);
        // The subscription to logind has reached the bus before the test sends anything.
        roundTrip(client);
    }

    // Declared first and so destroyed last, after the fake service and the connections that use
    // it.
    PrivateBus bus;
    // QDBusConnection has no default constructor; the empty name gives an unconnected placeholder
    // until SetUp() assigns the real one.
    QDBusConnection logindConnection{QString()};
    QDBusConnection client{QString()};
    std::unique_ptr<FakeLogind> logind;
    LogCapture logs;
};

struct NoticeCase
{
    const char *name;
    const char *signal;
    // The argument of the signal: true before the event, false once it is over or called off.
    bool start;
    // Wake-ups caused by the signal itself, without the one the marker adds.
    int wokeUp;
    int terminate;
};
// Tests are named by their row.
void PrintTo(const NoticeCase &c, std::ostream *os)
{
    *os << c.name;
}

class PowerNoticeTest : public DesktopSleepHelperTest,
                        public ::testing::WithParamInterface<NoticeCase>
{};

// Each logind signal, followed by a wake-up as a marker: once the marker is seen, the signal
// before it has been handled too (the bus keeps one sender's order).
TEST_P(PowerNoticeTest, LogindSignalsReachTheCallbacks)
{
    const NoticeCase &c = GetParam();
    Calls calls;
    makeHelper(calls);
    ASSERT_TRUE(systemPowerNotices->isWatchingLogind());

    // Wrapped in QByteArray to compare the text; two char pointers would be compared by address.
    if (QByteArray(c.signal) == "PrepareForSleep")
        logind->prepareForSleep(c.start);
    else
        logind->prepareForShutdown(c.start);
    logind->prepareForSleep(false);

    // The extra one is the marker: the WokeUp row waits for 1 + 1 = 2 wake-ups, the Sleep row for
    // 0 + 1 = 1.
    ASSERT_TRUE(waitUntil([&] { return calls.wokeUp == c.wokeUp + 1; }));
    EXPECT_EQ(calls.terminate, c.terminate);
}

INSTANTIATE_TEST_SUITE_P(Notices, PowerNoticeTest,
                         ::testing::Values(NoticeCase{"Sleep", "PrepareForSleep", true, 0, 0},
                                           NoticeCase{"WokeUp", "PrepareForSleep", false, 1, 0},
                                           NoticeCase{"Shutdown", "PrepareForShutdown", true, 0, 1},
                                           NoticeCase{"ShutdownCalledOff", "PrepareForShutdown",
                                                      false, 0, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DesktopSleepHelperTest, TerminateSignalsArriveThroughTheEventLoop)
{
    Calls calls;
    // Must come before the raise: without an installed handler, SIGTERM would end the test process
    // itself.
    makeHelper(calls);

    ::raise(SIGTERM);
    EXPECT_EQ(calls.terminate, 0) << "a signal handler must not run application code";
    ASSERT_TRUE(waitUntil([&] { return calls.terminate == 1; }));

    ::raise(SIGINT);
    // The second signal shows that the handler stays installed after the first, and that SIGINT
    // counts like SIGTERM.
    ASSERT_TRUE(waitUntil([&] { return calls.terminate == 2; }));
    EXPECT_EQ(calls.wokeUp, 0);
}

TEST_F(DesktopSleepHelperTest, TheMostRecentHelperIsTheOneInForce)
{
    Calls core;
    Calls login;
    makeHelper(core);
    makeHelper(login);

    logind->prepareForShutdown(true);
    logind->prepareForSleep(false);
    // The wake-up was sent last, so once it is seen the shutdown before it has been handled as
    // well.
    ASSERT_TRUE(waitUntil([&] { return login.wokeUp == 1; }));
    EXPECT_EQ(login.terminate, 1);
    EXPECT_EQ(core.wokeUp + core.terminate, 0);
}

TEST_F(DesktopSleepHelperTest, AHandlerWhoseOwnerIsGoneDoesNothing)
{
    Calls gone;
    auto owner = std::make_unique<QObject>();
    makeHelper(gone, owner.get());
    // The handler stays installed while its owner goes. The counters outlive both, so a wrong call
    // would show up in them.
    owner.reset();

    logind->prepareForSleep(false);
    logind->prepareForShutdown(true);
    // No callback may run, so the log line of the second notice serves as the sign that both were
    // handled.
    ASSERT_TRUE(waitUntil([&] {
        return logs.count(QStringLiteral("DesktopSleepHelper:onPowerNotice terminate_app")) == 1;
    }));
    EXPECT_EQ(gone.wokeUp + gone.terminate, 0);
}

TEST_F(DesktopSleepHelperTest, AFailingCallbackIsLoggedAndTheNextNoticeStillArrives)
{
    int wokeUp = 0;
    DesktopSleepHelper([&wokeUp] {
        if (++wokeUp == 1)
            throw std::runtime_error("reconnect failed");
    });
    roundTrip(client);

    // The first notice makes the callback throw at count 1; the second must still bring the count
    // to 2.
    logind->prepareForSleep(false);
    logind->prepareForSleep(false);
    ASSERT_TRUE(waitUntil([&] { return wokeUp == 2; }));
    ASSERT_EQ(logs.matching({QStringLiteral("DesktopSleepHelper:onPowerNotice")}).size(), 3);
    bool logged = false;
    // Matches the end of the error text, so a prefix before the exception's message does not
    // matter.
    for (const LogCapture::Entry &e : logs.entries())
        logged |= e.level == LogLevel::Error && e.error.text.endsWith(u"reconnect failed");
    EXPECT_TRUE(logged);
}

// Without a terminate callback (the sign-in page) a terminate notice ends the application: a real
// process, whose event loop ends and whose main returns normally.
class TerminateProcessTest : public DesktopSleepHelperTest
{
protected:
    void startHelper()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Points the child's system bus at the private daemon, where the fake logind is; it has to
        // be in place before start().
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(env);
        endsWithTest(process);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(DESKTOP_TEST_HELPER), {QStringLiteral("sleep")});
        ASSERT_TRUE(process.waitForStarted(5000));
        // The child prints its ready line after its subscription has reached the bus, so a signal
        // sent from here on is not missed.
        ASSERT_TRUE(waitUntil([&] { return process.canReadLine(); }, 20000));
        ASSERT_EQ(process.readLine().trimmed(), "ready logind");
    }
    void expectCleanEnd()
    {
        ASSERT_TRUE(process.waitForFinished(20000));
        // QProcess reports a death by signal as CrashExit, so NormalExit together with the printed
        // line shows that the loop returned and main finished.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(process.readAllStandardOutput().contains("loop ended 0"));
    }
    void TearDown() override
    {
        // After a failed assertion the child may still run; it is killed and reaped before the
        // base class takes the bus set-up down.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
        DesktopSleepHelperTest::TearDown();
    }
    QProcess process;
};

TEST_F(TerminateProcessTest, SigtermEndsTheEventLoop)
{
    startHelper();
    process.terminate();
    expectCleanEnd();
}

TEST_F(TerminateProcessTest, SystemShutdownEndsTheEventLoop)
{
    startHelper();
    // Going to sleep must not disturb the child, which still has to end on the shutdown that
    // follows.
    logind->prepareForSleep(true);
    logind->prepareForShutdown(true);
    expectCleanEnd();
}

} // namespace
