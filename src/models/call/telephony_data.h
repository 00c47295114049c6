#pragma once

#include <QString>
#include <optional>

// What is known of one phone number taking part in a call; compared by identity (held by
// shared_ptr in the caller data store).
struct TelephonyData
{
    QString clientId;
    QString from;
    QString to;
    QString name;
    std::optional<QString> organizations;
    std::optional<qint64> crmContactId;

    static TelephonyData dummy(const QString &name = {})
    {
        return TelephonyData{{}, {}, {}, name, {}, {}};
    }
};
