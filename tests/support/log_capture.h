#pragma once

#include "logging/app_logs.h"

#include <QString>
#include <QStringList>
#include <vector>

// Collects every log message while it lives, so a test can assert on the log contract.
class LogCapture
{
public:
    struct Entry
    {
        LogLevel level;
        QString message;
        LogError error;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    [[nodiscard]] const std::vector<Entry> &entries() const { return m_entries; }
    [[nodiscard]] QStringList messages() const;
    // True when some message starts with prefix.
    [[nodiscard]] bool has(const QString &prefix) const;
    [[nodiscard]] int count(const QString &message) const;
    // The messages that start with one of the prefixes, in order.
    [[nodiscard]] QStringList matching(const QStringList &prefixes) const;
    void clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};
