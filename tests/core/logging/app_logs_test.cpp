/*
 * Checks the log's line format, the masking of credentials, where lines are written, and what is
 * passed on to error reporting. The services are shared objects, so the fixture resets them around
 * each test and points the home directory at a temporary one. A test first sets the debug switch
 * with startDebug(), then gives appLogs a console, and only then initializes it, because
 * initialization already logs a line. The routing cases may skip that last step, to log before the
 * logger exists, and watch a local HTTP server for the report.
 */
#include "await_sync.h"
#include "config/app_config.h"
#include "config/app_debug.h"
#include "http_sink.h"
#include "log_capture.h"
#include "logging/app_error.h"
#include "logging/app_logs.h"
#include "logging/log_sanitizer.h"
#include "printers.h"
#include "reporting/error_reporter.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// An error type that beforeSendFilter holds back, used for the filteredType case; the
// std::runtime_error used otherwise passes the filter.
class ConnectTimeout final : public AppError
{
public:
    QString typeName() const override { return QStringLiteral("ConnectTimeout"); }
};

// Fresh services for each test: a stage, the debug switches from a file of the test's own, and
// a home of its own, so the documents folder the log goes to is not one that tests running
// beside it in other processes write their logs into.
class AppLogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = qgetenv("HOME");
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        // qgetenv() returns an empty array both for an unset and for an empty variable, so
        // TearDown needs this flag to know whether to set or unset it.
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        ASSERT_TRUE(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        // On Linux Qt reads the location of the documents folder from a file in the config
        // directory, so changing HOME alone could still lead to the real folder.
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        // Guards the remove() at the end of SetUp, which would otherwise delete a log outside the
        // temporary home.
        ASSERT_TRUE(logPath().startsWith(home.path())) << logPath().toStdString();
        appConfig.reset();
        appConfig->ensureInitialized(std::make_shared<SandboxStage>());
        appDebug.reset();
        appLogs.reset();
        errorReporter.reset();
        QFile::remove(logPath());
    }
    void TearDown() override
    {
        // The services are reset while the environment still points to the temporary home; the old
        // values come back after that.
        appLogs.reset();
        appDebug.reset();
        errorReporter.reset();
        qputenv("HOME", m_home);
        if (m_hadConfigHome)
            qputenv("XDG_CONFIG_HOME", m_configHome);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    // Writes the switch to a file, makes it the source of appDebug and waits until it has been
    // read. Call it before appLogs is initialized, as the logger's behaviour depends on the
    // switch.
    void startDebug(bool on)
    {
        const QString env = dir.filePath(QStringLiteral("debug.env"));
        QFile f(env);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(on ? "TPX_DEBUG=true\n" : "TPX_DEBUG=false\n");
        // Closing flushes the buffered text, so appDebug finds the whole line when it opens the
        // file.
        f.close();
        appDebug->setSource(env);
        awaitSync(appDebug->ensureInitialized());
    }
    // Worked out anew on each call, so the result follows the HOME and XDG_CONFIG_HOME in force at
    // that moment.
    static QString logPath()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + u"/appLogs.txt";
    }
    // Holds debug.env, apart from the home directory; both directories are deleted along with the
    // fixture object.
    QTemporaryDir dir;
    QTemporaryDir home;
    QByteArray m_home;
    QByteArray m_configHome;
    bool m_hadConfigHome = false;
};

TEST(AppLogsFormat, LineHasLabelTimeMessageAndErrorWithoutStack)
{
    // The 89 milliseconds must come out padded, as .089, and no time zone is appended.
    const QDateTime t(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
    struct Row
    {
        LogLevel level;
        LogError error;
        QString expected;
    };
    // An error adds two blanks, "ERROR: " and its message, without its type StateError; an empty
    // LogError adds nothing at all. Fatal is labelled with the whole word, the other levels with
    // one letter.
    const Row rows[] = {
        {LogLevel::Error, LogError(QStringLiteral("StateError"), QStringLiteral("Bad state: x")),
         QStringLiteral("[E] TIME: 2026-03-04T05:06:07.089 CoreBloc:_applyAppSettingsHandler  ERROR: Bad state: x")},
        {LogLevel::Debug, LogError(), QStringLiteral("[D] TIME: 2026-03-04T05:06:07.089 CoreBloc:_applyAppSettingsHandler")},
        {LogLevel::Warning, LogError(), QStringLiteral("[W] TIME: 2026-03-04T05:06:07.089 CoreBloc:_applyAppSettingsHandler")},
        {LogLevel::Fatal, LogError(), QStringLiteral("[FATAL] TIME: 2026-03-04T05:06:07.089 CoreBloc:_applyAppSettingsHandler")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(AppLogs::formatLine(r.level, t, QStringLiteral("CoreBloc:_applyAppSettingsHandler"), r.error),
                  r.expected);
}

TEST(LogSanitizer, MasksAuthKeyAndAuthorizationValues)
{
    // How far the mask reaches depends on the form: up to the next & in a URL, up to the closing
    // quote in JSON, and up to the end of the line for a header. The Via line after the masked
    // header stays readable.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("GET https://h/calls/list?auth-key=abc123&from=1"),
         QStringLiteral("GET https://h/calls/list?auth-key=***&from=1")},
        {QStringLiteral("{\"auth-key\": \"abc\"}"), QStringLiteral("{\"auth-key\": \"***\"}")},
        {QStringLiteral("Authorization: Digest username=\"a\", response=\"f00\"\r\nVia: x"),
         QStringLiteral("Authorization: ***\r\nVia: x")},
        {QStringLiteral("Proxy-Authorization: Digest nonce=1"), QStringLiteral("Proxy-Authorization: ***")},
        {QStringLiteral("nothing secret"), QStringLiteral("nothing secret")},
    };
    for (const auto &[in, out] : rows)
        EXPECT_EQ(sanitizeForLog(in), out);
}

TEST_F(AppLogsTest, OutsideDebugModeNothingIsWrittenAnywhere)
{
    // Initialization still runs with the switch off; it then opens no file, which is why
    // logFilePath() stays empty, and errors are held back just like debug lines.
    startDebug(false);
    QByteArrayList console;
    appLogs->setConsole([&](const QByteArray &line) { console << line; });
    awaitSync(appLogs->ensureInitialized());
    appLogs->d(QStringLiteral("A:b"));
    appLogs->w(QStringLiteral("A:b"), LogError(QStringLiteral("x")));
    appLogs->e(QStringLiteral("A:b"), LogError(QStringLiteral("x")));
    EXPECT_TRUE(console.isEmpty());
    EXPECT_FALSE(QFile::exists(logPath()));
    EXPECT_TRUE(appLogs->logFilePath().isEmpty());
}

TEST_F(AppLogsTest, DebugModeWritesConsoleAndOwnerOnlyFileThatASecondStartAppends)
{
    startDebug(true);
    QByteArrayList console;
    appLogs->setConsole([&](const QByteArray &line) { console << line; });
    awaitSync(appLogs->ensureInitialized());
    // The secret stands in the location text, not in the error, so this shows that masking covers
    // that part too.
    appLogs->e(QStringLiteral("X:y https://h/p?auth-key=SECRET"), LogError(QStringLiteral("boom")));
    // The first line comes from the initialization itself, the second from the call above.
    ASSERT_EQ(console.size(), 2);
    EXPECT_TRUE(console[0].endsWith(" AppLogs:initialization"));
    EXPECT_TRUE(console[1].startsWith("[E] TIME: "));
    EXPECT_TRUE(console[1].endsWith("X:y https://h/p?auth-key=***  ERROR: boom"));
    EXPECT_EQ(appLogs->logFilePath(), logPath());
    // The owner can read and write, and no such bit may be set for the group or for others.
    const auto perms = QFile::permissions(logPath());
    EXPECT_TRUE(perms.testFlags(QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_FALSE(perms & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

    appLogs.reset(); // a second start appends
    appLogs->setConsole([](const QByteArray &) {});
    awaitSync(appLogs->ensureInitialized());
    appLogs->d(QStringLiteral("second"));
    QFile f(logPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Index 0 and 2 are the two initialization lines, 1 is the error and 3 the line of the second
    // start; the fifth piece is the empty rest after the last line break.
    const QByteArrayList lines = f.readAll().split('\n');
    ASSERT_EQ(lines.size(), 5); // four lines, each ended by "\n"
    EXPECT_TRUE(lines[1].contains("auth-key=***"));
    EXPECT_FALSE(f.readAll().contains("SECRET"));
    EXPECT_TRUE(lines[3].endsWith(" second"));
}

// Before the logger exists: errors go to error reporting through the type filter, warnings only with
// an error in debug mode; afterwards nothing logged is reported.
struct EarlyCase
{
    const char *name;
    bool debugMode;
    LogLevel level;
    bool withError;
    // Matters only together with withError; it selects which of the two error types is logged.
    bool filteredType;
    bool loggerCreated;
    bool reported;
};
void PrintTo(const EarlyCase &c, std::ostream *os)
{
    *os << c.name;
}
// AppLogsTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class EarlyReportCases : public AppLogsTest, public ::testing::WithParamInterface<EarlyCase>
{};

TEST_P(EarlyReportCases, ReportsOnlyWhatTheRoutingSays)
{
    const EarlyCase &c = GetParam();
    startDebug(c.debugMode);
    appLogs->setConsole([](const QByteArray &) {});
    // Rows without loggerCreated leave this out, so their log calls take the path used before the
    // logger exists.
    if (c.loggerCreated)
        awaitSync(appLogs->ensureInitialized());
    HttpSink sink;
    errorReporter->setOutboxPath({});
    // The address is made of key, host, port and project: the key must return in the x-sentry-auth
    // header and 42 in the request path. The sink has to exist first, since its port is part of
    // the address.
    ASSERT_TRUE(errorReporter->init(u"http://0123456789abcdef0123456789abcdef@127.0.0.1:"
                                        + QString::number(sink.port()) + u"/42",
                                    1.0, beforeSendFilter));
    int sent = 0;
    // connect() needs a plain pointer, which operator->() supplies. The connection is made before
    // anything is logged, so no signal is missed.
    QObject::connect(errorReporter.operator->(), &ErrorReporter::sent, [&] { ++sent; });
    LogError error;
    if (c.withError)
        error = c.filteredType ? LogError(ConnectTimeout()) : LogError(std::runtime_error("bad"));
    if (c.level == LogLevel::Error)
        appLogs->e(QStringLiteral("A:b"), error);
    else if (c.level == LogLevel::Warning)
        appLogs->w(QStringLiteral("A:b"), error);
    else
        appLogs->d(QStringLiteral("A:b"), error);
    // No waiting here: the signal has to come during the log call itself.
    EXPECT_EQ(sent, c.reported ? 1 : 0);
    if (c.reported) {
        // The request travels over a socket, so the event loop must run until it arrives, for five
        // seconds at most.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.requests().isEmpty(); }, 5000));
        EXPECT_EQ(sink.requests()[0].path, "/api/42/store/");
        EXPECT_TRUE(sink.requests()[0].headers.value("x-sentry-auth").contains(
            "sentry_key=0123456789abcdef0123456789abcdef"));
    }
}

// Two of the seven rows report. Rows mostly differ from a reporting one in a single condition: the
// warning with an error passes in debug mode, and fails once the mode is off or the error is left
// out.
INSTANTIATE_TEST_SUITE_P(
    AppLogs, EarlyReportCases,
    ::testing::Values(EarlyCase{"ErrorReported", false, LogLevel::Error, true, false, false, true},
                      EarlyCase{"FilteredTypeNotReported", false, LogLevel::Error, true, true, false, false},
                      EarlyCase{"WarningReportedInDebugMode", true, LogLevel::Warning, true, false, false, true},
                      EarlyCase{"WarningNotReportedOutsideDebugMode", false, LogLevel::Warning, true, false,
                                false, false},
                      EarlyCase{"WarningWithoutErrorNotReported", true, LogLevel::Warning, false, false, false,
                                false},
                      EarlyCase{"DebugNeverReported", true, LogLevel::Debug, true, false, false, false},
                      EarlyCase{"NothingReportedOnceTheLoggerExists", true, LogLevel::Error, true, false, true,
                                false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
