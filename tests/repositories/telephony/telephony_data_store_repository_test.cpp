/*
 * Checks how TelephonyDataStoreRepository files caller data under a phone number or login, and
 * what a later write keeps of an earlier one. Differently written forms of a number lead to the
 * same entry, and a name that merely repeats the number does not displace a real one. Reads
 * without an entry still give usable data.
 */
#include "log_capture.h"
#include "telephony/telephony_data_store_repository.h"

#include <gtest/gtest.h>

namespace {

TEST(TelephonyDataStore, CallDataKeepsAKnownNameOrganisationsAndContact)
{
    LogCapture logs;
    TelephonyDataStoreRepository store;
    // The key is reduced to its digits: "+38 (050) 123-45-67" becomes 380501234567, the key of the
    // next write.
    store.setTelephonyData(
        QStringLiteral("+38 (050) 123-45-67"),
        TelephonyData{
            QStringLiteral("1"), {}, {}, QStringLiteral("Ann Lee"), QStringLiteral("Acme"), 42});
    // The name here is only the number, so Ann Lee, Acme and contact 42 stay, even though this
    // write brings contact 7. The client id, from and to are taken from the new data.
    store.setTelephonyData(QStringLiteral("380501234567"),
                           TelephonyData{QStringLiteral("2"),
                                         QStringLiteral("f"),
                                         QStringLiteral("t"),
                                         QStringLiteral("380501234567"),
                                         {},
                                         7});
    const auto data = store.getTelephonyData(QStringLiteral("*380501234567*"));
    EXPECT_EQ(data->name, u"Ann Lee");
    EXPECT_EQ(data->organizations, QStringLiteral("Acme"));
    EXPECT_EQ(data->crmContactId, 42);
    EXPECT_EQ(data->clientId, u"2");
    EXPECT_EQ(data->from, u"f");
    EXPECT_EQ(data->to, u"t");
    EXPECT_TRUE(logs.has(QStringLiteral(
        "TelephonyDataStoreRepository:setTelephonyData: number 380501234567, name: 380501234567")));

    // A person's name replaces everything.
    store.setTelephonyData(
        QStringLiteral("380501234567"),
        TelephonyData{QStringLiteral("3"), {}, {}, QStringLiteral("Bob"), {}, {}});
    // Bob is a real name, so the earlier contact 42 is not carried over, although the new data has
    // none.
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("380501234567"))->crmContactId, std::nullopt);
}

TEST(TelephonyDataStore, KeysReadsAndClear)
{
    LogCapture logs;
    TelephonyDataStoreRepository store;
    store.setTelephonyData(
        QStringLiteral("agent7"),
        TelephonyData{QStringLiteral("5"), {}, {}, QStringLiteral("agent7"), {}, {}});
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("agent7"))->clientId, u"5");
    // Nothing is stored for this number, so the name is its digits: "+1 (202) 555" gives 1202555.
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("+1 (202) 555"))->name, u"1202555");
    EXPECT_EQ(store.getTelephonyData(QString())->name, QString());
    // There is no earlier entry for 101, so contact 3 is kept although the name is just the
    // number.
    store.setTelephonyData(
        QStringLiteral("101"),
        TelephonyData{QStringLiteral("9"), {}, {}, QStringLiteral("101"), {}, 3});
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("101"))->crmContactId, 3);
    store.clear();
    EXPECT_TRUE(logs.has(QStringLiteral("TelephonyDataStoreRepository:clear")));
    // After clear a read still returns an object to dereference, now with an empty client id.
    EXPECT_EQ(store.getTelephonyData(QStringLiteral("agent7"))->clientId, QString());
}

} // namespace
