#pragma once

#include "call/telephony_data.h"

#include <QHash>
#include <QString>
#include <memory>

// What is known, in memory, of each number that takes part in a call. Nothing is persisted.
class TelephonyDataStoreRepository
{
public:
    using Data = std::shared_ptr<const TelephonyData>;

    // A write whose name is a person's name replaces the entry; any other write keeps the known
    // name, organisations and contact id and takes the new call data.
    void setTelephonyData(const QString &number, const TelephonyData &data);
    // Never none: an empty number reads dummy(), an unknown one dummy(its key).
    [[nodiscard]] Data getTelephonyData(const QString &number) const;
    void clear();

    // The key of a number: a SIP login as it is, otherwise its cleaned digits.
    static QString keyOf(const QString &number);

private:
    QHash<QString, Data> m_data;
};
