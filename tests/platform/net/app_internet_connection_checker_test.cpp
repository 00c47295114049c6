/*
 * Tests the internet connection checker against loopback ports, where a listening server plays the
 * reachable network and a closed port the unreachable one. Each test sets the probe targets on a
 * sandbox stage, initializes the checker and then either asks isOnline() or waits for listeners to
 * be called. Changing the targets in mid-test makes the network go away or come back. The checker
 * and the configuration are shared objects, so the fixture resets both before each test and the
 * checker again after it.
 */
#include "await_sync.h"
#include "config/app_config.h"
#include "log_capture.h"
#include "net/app_internet_connection_checker.h"
#include "printers.h"
#include "scoped_app_config.h"

#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// A loopback port that refuses connections: bind, note the port, close.
quint16 refusingPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Gives each test an open port, a stage whose probe targets it may change at will, and a checker
// that is reset but not yet initialized.
class CheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        stage = std::make_shared<SandboxStage>();
        appConfig.reset();
        // The configuration takes the stage before the checker is used, so that targets() can
        // steer the probes through the shared pointer.
        appConfig->ensureInitialized(stage);
        appInternetChecker.reset();
        // The short interval lets several probes fit into the 120 ms pause and the 3 s limits used
        // below.
        appInternetChecker->setIntervals(30ms, 1s);
    }
    void TearDown() override { appInternetChecker.reset(); }
    void targets(QStringList t) { stage->probeTargets = std::move(t); }
    QString open() const { return u"127.0.0.1:" + QString::number(server.serverPort()); }
    static QString refused() { return u"127.0.0.1:" + QString::number(refusingPort()); }

    // The stage with this test's probe targets goes with the test.
    ScopedAppConfig config;
    // Nothing takes connections from this server; listening is enough for a TCP connect to
    // succeed.
    QTcpServer server;
    std::shared_ptr<SandboxStage> stage;
};

struct ProbeCase
{
    const char *name;
    int reachable; // how many of two targets accept
    bool online;
};
void PrintTo(const ProbeCase &c, std::ostream *os)
{
    *os << c.name;
}
class ProbeCases : public CheckerTest, public ::testing::WithParamInterface<ProbeCase>
{};

TEST_P(ProbeCases, IsOnlineRunsAFreshProbe)
{
    const ProbeCase &c = GetParam();
    // With reachable 1 the targets are one open and one refused port, so the first row that
    // expects true also shows that a single answer is enough.
    targets({c.reachable >= 1 ? open() : refused(), c.reachable >= 2 ? open() : refused()});
    EXPECT_FALSE(awaitSync(appInternetChecker->isOnline())); // no prober before initialization
    awaitSync(appInternetChecker->ensureInitialized());
    EXPECT_EQ(awaitSync(appInternetChecker->isOnline()), c.online);
}

INSTANTIATE_TEST_SUITE_P(Checker, ProbeCases,
                         ::testing::Values(ProbeCase{"BothUnreachable", 0, false},
                                           ProbeCase{"OneReachable", 1, true},
                                           ProbeCase{"BothReachable", 2, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CheckerTest, ReportsFirstStatusThenOnlyChanges)
{
    // The refused target comes first, so going online here needs the second one to be tried as
    // well.
    targets({refused(), open()});
    int online = 0, offline = 0;
    auto listener = std::make_shared<InternetConnectionListener>(
        InternetConnectionListener{[&] { ++online; }, [&] { ++offline; }});
    // Being registered twice makes each status count by two, which is why the expected numbers go
    // 2, 2 and then 4.
    appInternetChecker->addListener(listener);
    appInternetChecker->addListener(listener); // registered twice: called twice
    awaitSync(appInternetChecker->ensureInitialized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return online == 2; }, 3000));

    targets({refused(), refused()}); // the network goes away
    ASSERT_TRUE(QTest::qWaitFor([&] { return offline == 2; }, 3000));
    QTest::qWait(120); // several more probes while it stays away
    EXPECT_EQ(offline, 2);
    EXPECT_EQ(online, 2);

    targets({open()}); // and comes back
    ASSERT_TRUE(QTest::qWaitFor([&] { return online == 4; }, 3000));

    appInternetChecker->removeListener(listener); // first occurrence only
    targets({refused()});
    // With one registration left, this change adds a single call: offline goes from 2 to 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return offline == 3; }, 3000));
}

TEST_F(CheckerTest, ThrowingListenerIsLoggedAndOthersStillCalled)
{
    targets({open()});
    bool secondCalled = false;
    auto thrower = std::make_shared<InternetConnectionListener>(
        InternetConnectionListener{[] { throw std::runtime_error("hook broke"); }, [] {}});
    auto second = std::make_shared<InternetConnectionListener>(
        InternetConnectionListener{[&] { secondCalled = true; }, [] {}});
    // The throwing listener is registered ahead of the other, so secondCalled can become true only
    // if the fan-out goes on after the exception.
    appInternetChecker->addListener(thrower);
    appInternetChecker->addListener(second);
    LogCapture logs;
    awaitSync(appInternetChecker->ensureInitialized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondCalled; }, 3000));
    ASSERT_TRUE(logs.has(QStringLiteral("AppInternetConnectionChecker:connected:")));
    for (const auto &e : logs.entries())
        if (e.message == u"AppInternetConnectionChecker:connected:") {
            EXPECT_EQ(e.level, LogLevel::Error);
            EXPECT_TRUE(e.error.text.contains(u"hook broke"));
        }
}

TEST_F(CheckerTest, ListenerAddedDuringFanOutJoinsFromTheNextStatus)
{
    targets({open()});
    int lateOnline = 0, lateOffline = 0;
    auto late = std::make_shared<InternetConnectionListener>(
        InternetConnectionListener{[&] { ++lateOnline; }, [&] { ++lateOffline; }});
    bool added = false;
    auto adder = std::make_shared<InternetConnectionListener>(InternetConnectionListener{
        [&] {
            // The flag keeps a later connected status from registering the late listener again.
            if (!added) {
                added = true;
                appInternetChecker->addListener(late);
            }
        },
        [] {}});
    appInternetChecker->addListener(adder);
    awaitSync(appInternetChecker->ensureInitialized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return added; }, 3000));
    // The status that was being handed out when the listener joined does not reach it; the next
    // change, to offline, does.
    EXPECT_EQ(lateOnline, 0);
    targets({refused()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return lateOffline == 1; }, 3000));
}

TEST_F(CheckerTest, LogsItsOperations)
{
    targets({open()});
    // The capture starts after SetUp, so the fixture's own resets are not in the list.
    LogCapture logs;
    auto l = std::make_shared<InternetConnectionListener>();
    appInternetChecker->addListener(l);
    appInternetChecker->removeListener(l);
    appInternetChecker->removeListener(l); // not there: nothing happens
    awaitSync(appInternetChecker->ensureInitialized());
    awaitSync(appInternetChecker->isOnline());
    // The list is compared whole and in order: the removal that finds nothing still logs its line,
    // and the listener callbacks log none.
    EXPECT_EQ(logs.messages(), (QStringList{QStringLiteral("AppInternetConnectionChecker:addListener"),
                                            QStringLiteral("AppInternetConnectionChecker:removeListener"),
                                            QStringLiteral("AppInternetConnectionChecker:removeListener"),
                                            QStringLiteral("AppInternetConnectionChecker:initialization"),
                                            QStringLiteral("AppInternetConnectionChecker:isOnline")}));
}

} // namespace
