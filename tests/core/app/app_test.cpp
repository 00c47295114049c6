/*
 * Checks the run-once contract of App through a scripted subclass, then the stage configuration
 * and the debug switches held by the shared appConfig and appDebug objects. Those two keep their
 * state from one test to the next, so the tests reset them before use, and the appDebug tests
 * first give appConfig a stage. awaitSync carries a coroutine to its end inside a plain test body,
 * and LogCapture collects the log messages that the assertions compare.
 */
#include "await_sync.h"
#include "app/app.h"
#include "config/app_config.h"
#include "config/app_debug.h"
#include "log_capture.h"
#include "printers.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <chrono>

using namespace std::chrono_literals;

namespace {

// A service whose initialization answers what the test scripts, after a short wait.
class ScriptedService final : public App
{
public:
    bool compliant = true;
    bool answer = true;
    bool throws = false;
    // Counts failed runs too, because it goes up before the wait and the throw.
    int runs = 0;
    bool isPlatformCompliant() override { return compliant; }
    QCoro::Task<bool> initialization() override
    {
        ++runs;
        // The suspension gives a test the moment in which isInitializing() is true and a second
        // call can come in.
        co_await QCoro::sleepFor(5ms);
        // Checked before answer, so with throws set the value of answer has no effect.
        if (throws)
            throw std::runtime_error("init broke");
        co_return answer;
    }
};

// Four calls share one service: the first answers false, the second throws, the third succeeds and
// the fourth must do nothing.
TEST(App, RunsInitializationOnceAndRetriesAfterFalseOrThrow)
{
    ScriptedService s;
    s.answer = false;
    awaitSync(s.ensureInitialized());
    EXPECT_FALSE(s.isInitialized());
    EXPECT_FALSE(s.isInitializing());

    s.throws = true;
    EXPECT_THROW(awaitSync(s.ensureInitialized()), std::runtime_error);
    // The flag has to fall after an exception as well; if it stayed up, the next call would take
    // the early return of a second caller and the retry would never run.
    EXPECT_FALSE(s.isInitializing());
    EXPECT_FALSE(s.isInitialized());

    s.throws = false;
    s.answer = true;
    awaitSync(s.ensureInitialized());
    EXPECT_TRUE(s.isInitialized());
    awaitSync(s.ensureInitialized());
    // One run each for false, throw and success; the fourth call adds none.
    EXPECT_EQ(s.runs, 3);
}

TEST(App, SecondCallerDuringInitializationReturnsWithoutWaiting)
{
    ScriptedService s;
    auto first = s.ensureInitialized(); // suspended in initialization()
    EXPECT_TRUE(s.isInitializing());
    awaitSync(s.ensureInitialized());
    EXPECT_TRUE(s.isInitializing()); // the second call came back while the first still runs
    EXPECT_EQ(s.runs, 1);
    // The first task is driven to its end while s still exists, because its coroutine reads
    // members of s after the wait.
    awaitSync(std::move(first));
    EXPECT_TRUE(s.isInitialized());
}

// A service on the wrong platform is skipped without an exception: the caller sees a normal
// return, and only the warning and isInitialized() tell the difference.
TEST(App, NonCompliantServiceOnlyWarns)
{
    LogCapture logs;
    ScriptedService s;
    s.compliant = false;
    awaitSync(s.ensureInitialized());
    EXPECT_EQ(s.runs, 0);
    EXPECT_FALSE(s.isInitialized());
    // Stops the test here if the list is empty, since the next lines index entry 0.
    ASSERT_EQ(logs.entries().size(), 1u);
    EXPECT_EQ(logs.entries()[0].level, LogLevel::Warning);
    EXPECT_EQ(logs.entries()[0].message, u"ScriptedService: ScriptedService is not current platform ("
                                             + App::currentPlatform() + u") compliant");
}

TEST(AppConfig, StageReadBeforeSetFailsAndLogsOnlyTheClassName)
{
    appConfig.reset();
    EXPECT_THROW((void)appConfig->stage(), std::exception);
    // Capturing starts after the failed read, so the exact list below covers ensureInitialized()
    // alone.
    LogCapture logs;
    auto stage = std::make_shared<SandboxStage>();
    stage->oauthClientId = QStringLiteral("secret-client-id");
    appConfig->ensureInitialized(stage);
    // Comparing the whole list, rather than searching it, also catches an extra message that would
    // carry the client id.
    EXPECT_EQ(logs.messages(), QStringList{QStringLiteral("appConfig:ensureInitialized SandboxStage")});
    EXPECT_EQ(appConfig->stage().oauthClientId, u"secret-client-id");
    const auto oauth = appConfig->stage().googleOauthCredentials();
    EXPECT_EQ(oauth.value(QStringLiteral("redirectUri")), appConfig->stage().webApplication);
    EXPECT_EQ(oauth.value(QStringLiteral("prompt")), u"select_account consent");
    EXPECT_EQ(oauth.value(QStringLiteral("responseType")), u"code");
}

struct DebugCase
{
    const char *name;
    const char *env; // nullptr: no file at all
    bool debugMode;
    bool encryption;
    // With nullopt the test expects debugProxy() to hold no value, which differs from an empty
    // string.
    std::optional<QString> proxy;
    bool sipLogs;
    const char *logLine; // expected among the messages
};
void PrintTo(const DebugCase &c, std::ostream *os)
{
    *os << c.name;
}

class AppDebugCases : public ::testing::TestWithParam<DebugCase>
{};

// Writes the case's text to a temporary file, lets appDebug read it and compares each switch.
// Initialization must succeed even when the file is absent.
TEST_P(AppDebugCases, ReadsSwitches)
{
    const DebugCase &c = GetParam();
    appConfig.reset();
    appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    appDebug.reset();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("debug.env"));
    if (c.env) {
        // f closes at the end of this block, so the text is on disk before appDebug opens the
        // path.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.env);
    }
    appDebug->setSource(path);
    LogCapture logs;
    awaitSync(appDebug->ensureInitialized());
    EXPECT_TRUE(appDebug->isInitialized());
    EXPECT_EQ(appDebug->debugMode(), c.debugMode);
    EXPECT_EQ(appDebug->storageEncryption(), c.encryption);
    EXPECT_EQ(appDebug->debugProxy(), c.proxy);
    EXPECT_EQ(appDebug->sipLogs(), c.sipLogs);
    // value(0) gives an empty string for an empty list, so a missing message fails the comparison
    // instead of the index.
    EXPECT_EQ(logs.messages().value(0), u"AppDebug:initialization");
    EXPECT_TRUE(logs.messages().contains(QString::fromUtf8(c.logLine))) << logs.messages().join(u'|').toStdString();
    appDebug.reset();
}

// The cases pair up to show which switches depend on debug mode. LOCAL_STORAGE_ENCRYPTION=false
// alone leaves encryption on, but together with TPX_DEBUG=true it turns it off; LocalHost:8888
// likewise becomes localhost:8888 only in debug mode. SIP_LOGS=true works in either mode. Letter
// case does not matter for true and false, while "yes" does not count as true.
INSTANTIATE_TEST_SUITE_P(
    AppDebug, AppDebugCases,
    ::testing::Values(
        DebugCase{"NoFile", nullptr, false, true, std::nullopt, false, "AppDebug: no debug config"},
        DebugCase{"EmptyFile", "", false, true, std::nullopt, false, "AppDebug: no debug config"},
        DebugCase{"UpperCaseTrue", "TPX_DEBUG=TRUE\n", true, true, std::nullopt, false, "AppDebug: debug mode ON"},
        DebugCase{"YesIsNotTrue", "TPX_DEBUG=yes\nX=1\n", false, true, std::nullopt, false, "AppDebug:initialization"},
        DebugCase{"EncryptionOffNeedsDebugMode", "LOCAL_STORAGE_ENCRYPTION=false\n", false, true, std::nullopt,
                  false, "AppDebug:initialization"},
        DebugCase{"EncryptionOffInDebugMode", "TPX_DEBUG=true\nLOCAL_STORAGE_ENCRYPTION=False\n", true, false,
                  std::nullopt, false, "AppDebug: debug mode ON"},
        DebugCase{"ProxyLowerCasedInDebugMode", "TPX_DEBUG=true\nDEBUG_PROXY=LocalHost:8888\n", true, true,
                  QStringLiteral("localhost:8888"), false, "AppDebug: debug mode ON"},
        DebugCase{"ProxyIgnoredOutsideDebugMode", "DEBUG_PROXY=LocalHost:8888\n", false, true, std::nullopt,
                  false, "AppDebug:initialization"},
        DebugCase{"SipLogsInAnyMode", "# comment\n\nSIP_LOGS=true\n", false, true, std::nullopt, true,
                  "AppDebug:initialization"}),
    [](const auto &info) { return std::string(info.param.name); });

// Compares the dumped text, because comparing parsed objects could miss a change of order. No
// source is set, so these are the defaults, and an absent proxy is written as null.
TEST(AppDebug, JsonKeepsItsMemberOrder)
{
    appConfig.reset();
    appConfig->ensureInitialized(std::make_shared<SandboxStage>());
    appDebug.reset();
    EXPECT_EQ(appDebug->toJson().dump(),
              R"({"TPX_DEBUG":false,"LOCAL_STORAGE_ENCRYPTION":true,"SIP_LOGS":false,"DEBUG_PROXY":null})");
    appDebug.reset();
}
} // namespace
