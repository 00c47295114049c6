/*
 * Keeps call data in a hash under a normalised key, so spellings that clean to the same digits
 * share an entry. Entries are pointers to const data and a write inserts a new object, so a
 * pointer handed out earlier keeps its old values.
 */
#include "telephony/telephony_data_store_repository.h"

#include "helpers/check_helpers.h"
#include "helpers/transformer_helper.h"
#include "logging/app_logs.h"

QString TelephonyDataStoreRepository::keyOf(const QString &number)
{
    return checkNumberIsSip(number) ? number : TransformerHelper::clearedPhoneNumber(number);
}

void TelephonyDataStoreRepository::setTelephonyData(const QString &number,
                                                    const TelephonyData &data)
{
    appLogs->d(u"TelephonyDataStoreRepository:setTelephonyData: number " + number + u", name: "
               + data.name);
    const QString key = keyOf(number);
    if (checkIsName(data.name)) {
        m_data.insert(key, std::make_shared<const TelephonyData>(data));
        return;
    }
    const Data old = m_data.value(key);
    auto merged = std::make_shared<TelephonyData>();
    merged->clientId = data.clientId;
    merged->from = data.from;
    merged->to = data.to;
    // With no earlier entry the key serves as the name: a first nameless write under key 123 is
    // stored as "123".
    merged->name = old ? old->name : key;
    merged->organizations = old ? old->organizations : std::nullopt;
    // The new contact id is taken only when the known entry has none.
    merged->crmContactId = old && old->crmContactId ? old->crmContactId : data.crmContactId;
    m_data.insert(key, std::move(merged));
}

TelephonyDataStoreRepository::Data
TelephonyDataStoreRepository::getTelephonyData(const QString &number) const
{
    if (number.isEmpty())
        return std::make_shared<const TelephonyData>(TelephonyData::dummy());
    const QString key = keyOf(number);
    if (const Data found = m_data.value(key))
        return found;
    return std::make_shared<const TelephonyData>(TelephonyData::dummy(key));
}

void TelephonyDataStoreRepository::clear()
{
    appLogs->d(QStringLiteral("TelephonyDataStoreRepository:clear"));
    m_data.clear();
}
