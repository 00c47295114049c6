/*
 * Registers a tap with AppLogs that appends each message it is handed to m_entries, which the
 * query methods then search in order of arrival. The tap holds this, so the object must stay in
 * place and clear the tap before it goes.
 */
#include "log_capture.h"

LogCapture::LogCapture()
{
    AppLogs::setTap([this](LogLevel level, const QString &message, const LogError &error) {
        m_entries.push_back({level, message, error});
    });
}

LogCapture::~LogCapture()
{
    // Sets an empty tap, not the one from before, so captures are not meant to be nested.
    AppLogs::setTap({});
}

QStringList LogCapture::messages() const
{
    QStringList out;
    for (const Entry &e : m_entries)
        out << e.message;
    return out;
}

bool LogCapture::has(const QString &prefix) const
{
    for (const Entry &e : m_entries)
        if (e.message.startsWith(prefix))
            return true;
    return false;
}

int LogCapture::count(const QString &message) const
{
    int n = 0;
    // Compares the whole message, whereas has accepts a prefix.
    for (const Entry &e : m_entries)
        n += e.message == message ? 1 : 0;
    return n;
}

QStringList LogCapture::matching(const QStringList &prefixes) const
{
    QStringList out;
    for (const Entry &e : m_entries)
        for (const QString &p : prefixes)
            if (e.message.startsWith(p)) {
                out << e.message;
                // A message that fits several prefixes is listed once.
                break;
            }
    return out;
}
