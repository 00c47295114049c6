#pragma once

#include "app/app.h"
#include "app/lazy.h"
#include "logging/log_error.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>

enum class LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

// The application's logger. Outside debug mode it writes nothing anywhere; in debug mode every line
// goes to the console and is appended to "appLogs.txt" in the documents folder (mode 0600). Before
// initialization() the messages go to the developer log (a logging category that is off unless
// enabled), and errors go to error reporting.
class AppLogs final : public App
{
public:
    AppLogs();
    ~AppLogs() override;

    void d(const QString &message, const LogError &error = {});
    void w(const QString &message, const LogError &error = {});
    void e(const QString &message, const LogError &error = {});

    QCoro::Task<bool> initialization() override;

    [[nodiscard]] bool hasLogger() const { return m_loggerCreated; }
    [[nodiscard]] QString logFilePath() const { return m_logFilePath; }

    // One line as written to the console and the file (without the file's "\n").
    static QString formatLine(LogLevel level, const QDateTime &time, const QString &message,
                              const LogError &error);
    static QString label(LogLevel level);

    // Every message, before any filter, with secrets already masked: the hook tests assert on.
    using Tap = std::function<void(LogLevel level, const QString &message, const LogError &error)>;
    static void setTap(Tap tap);
    // Where console lines go (stdout unless replaced).
    using Console = std::function<void(const QByteArray &line)>;
    void setConsole(Console console) { m_console = std::move(console); }

private:
    void write(LogLevel level, const QString &message, const LogError &error);
    void developerLog(LogLevel level, const QString &message, const LogError &error);

    bool m_loggerCreated = false;
    bool m_passAll = false;
    QString m_logFilePath;
    std::unique_ptr<QFile> m_file;
    Console m_console;
};

extern Lazy<AppLogs> appLogs;
