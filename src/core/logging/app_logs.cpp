/*
 * Sends each message, once its secrets are masked, to the destinations that the current state
 * allows. d(), w() and e() all end in write(), which calls the tap first and then branches on
 * m_loggerCreated: before initialization() it uses the developer log and may report the error,
 * afterwards it writes to console and file, or nowhere outside debug mode. Once the logger exists,
 * write() no longer reports errors, so callers such as handleUncaught() check hasLogger() and do
 * that themselves.
 */
#include "app_logs.h"

#include "config/app_debug.h"
#include "logging/app_error.h"
#include "logging/log_sanitizer.h"
#include "reporting/error_reporter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <cstdio>

Lazy<AppLogs> appLogs;

// The developer log of the early start: silent unless "tpx.developer" is enabled through
// QT_LOGGING_RULES, so release builds print nothing.
Q_LOGGING_CATEGORY(lcDeveloper, "tpx.developer", QtCriticalMsg)

namespace {
// The tap belongs to no AppLogs instance, and as a local static it is constructed on first use, so
// setTap() does not depend on the initialization order of globals.
AppLogs::Tap &tap()
{
    static AppLogs::Tap instance;
    return instance;
}

// Errors that are expected network failures and never worth a report.
bool isFilteredType(const QString &type)
{
    static const QStringList filtered = {QStringLiteral("RequestTimeout"),
                                         QStringLiteral("ConnectTimeout"),
                                         QStringLiteral("NoInternetConnection"),
                                         QStringLiteral("UnexpectedError"),
                                         QStringLiteral("ReceiveTimeout")};
    // The names are compared exactly with LogError::type, so renaming an exception's typeName()
    // takes it out of this filter.
    return filtered.contains(type);
}
} // namespace

AppLogs::AppLogs() = default;
AppLogs::~AppLogs() = default;

void AppLogs::setTap(Tap t)
{
    tap() = std::move(t);
}

QString AppLogs::label(LogLevel level)
{
    switch (level) {
    case LogLevel::Trace: return QStringLiteral("[T]");
    case LogLevel::Debug: return QStringLiteral("[D]");
    case LogLevel::Info: return QStringLiteral("[I]");
    case LogLevel::Warning: return QStringLiteral("[W]");
    case LogLevel::Error: return QStringLiteral("[E]");
    case LogLevel::Fatal: return QStringLiteral("[FATAL]");
    }
    return {};
}

QString AppLogs::formatLine(LogLevel level, const QDateTime &time, const QString &message,
                            const LogError &error)
{
    // Local time, milliseconds, no zone designator (Qt's ISO formats would add an offset).
    QString line = label(level) + u" TIME: " + time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))
                   + u' ' + message;
    if (!error.isEmpty())
        line += u"  ERROR: " + error.text;
    return line;
}

void AppLogs::d(const QString &message, const LogError &error)
{
    write(LogLevel::Debug, message, error);
}

void AppLogs::w(const QString &message, const LogError &error)
{
    write(LogLevel::Warning, message, error);
}

void AppLogs::e(const QString &message, const LogError &error)
{
    write(LogLevel::Error, message, error);
}

void AppLogs::write(LogLevel level, const QString &rawMessage, const LogError &rawError)
{
    // Masking comes before every destination, so the tap, the developer log, the error report, the
    // console and the file get the same masked text.
    const QString message = sanitizeForLog(rawMessage);
    LogError error = rawError;
    error.text = sanitizeForLog(error.text);
    if (tap())
        tap()(level, message, error);

    if (!m_loggerCreated) {
        developerLog(level, message, error);
        // Errors that carry a LogError are reported in any mode, warnings only in debug mode.
        // exists() is asked first because messages can arrive before appDebug has been created.
        const bool report = (level == LogLevel::Error && !error.isEmpty())
                            || (level == LogLevel::Warning && !error.isEmpty()
                                && appDebug.exists() && appDebug->debugMode());
        if (report && !isFilteredType(error.type))
            errorReporter->captureError(error);
        return;
    }
    if (!m_passAll)
        return;

    const QString line = formatLine(level, QDateTime::currentDateTime(), message, error);
    const QByteArray bytes = line.toUtf8();
    if (m_console) {
        m_console(bytes);
    } else {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    if (m_file) {
        const QByteArray fileLine = bytes + '\n';
        // Flushing after each line hands it to the system at once, so lines already logged survive
        // a crash of the process. A failure goes to stderr, as logging it through e() would come
        // back to this same write.
        if (m_file->write(fileLine) != fileLine.size() || !m_file->flush()) {
            const QByteArray failure = "AppLogs: log file write failed: " + m_file->errorString().toUtf8();
            std::fprintf(stderr, "%s\n", failure.constData());
        }
    }
}

void AppLogs::developerLog(LogLevel level, const QString &message, const LogError &error)
{
    const QString text = error.isEmpty() ? message : message + u"  ERROR: " + error.text;
    switch (level) {
    case LogLevel::Trace:
    case LogLevel::Debug: qCDebug(lcDeveloper).noquote() << text; break;
    case LogLevel::Info: qCInfo(lcDeveloper).noquote() << text; break;
    // Warning, Error and Fatal share the warning category level. Fatal must not map to qCFatal,
    // which would end the process.
    default: qCWarning(lcDeveloper).noquote() << text; break;
    }
}

QCoro::Task<bool> AppLogs::initialization()
{
    const bool debugMode = appDebug->debugMode();
    if (debugMode) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Each throw here leaves m_loggerCreated false, so messages after a failed start still
        // take the early path with its developer log and error reports.
        if (documents.isEmpty())
            throw AppError(QStringLiteral("documents folder not found"));
        if (!QDir().mkpath(documents))
            throw AppError(QStringLiteral("cannot create ") + documents);
        m_logFilePath = documents + u"/appLogs.txt";
        auto file = std::make_unique<QFile>(m_logFilePath);
        // Debug logs hold phone numbers and SIP traces: owner-only, appended, never truncated.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw AppError(QStringLiteral("cannot open ") + m_logFilePath + u": " + file->errorString());
        // The permissions given to open() count only when the file is created; this call also
        // narrows a file left from an earlier run.
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_file = std::move(file);
    }
    m_passAll = debugMode;
    // Set after the file is in place and before the d() call below, so that this first message
    // already takes the normal path in debug mode.
    m_loggerCreated = true;
    d(QStringLiteral("AppLogs:initialization"));
    co_return true;
}
