/*
 * Checks a local storage that keeps ordinary entries readable in the preferences file and seals
 * the ones carrying credentials. Each test starts one storage over a StorageFolder, lets it go,
 * and opens a second one on the same folder and the same FakeKeychain, so what the second reads
 * must have come through the file. Between the two starts the tests look at the file or edit it by
 * hand.
 */
#include "log_capture.h"
#include "printers.h"
#include "storage/preferences_local_storage.h"
#include "storage_fixture.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using testtasks::run;
using Map = LocalStorage::Map;

TEST(PreferencesLocalStorage, KeepsPlainEntriesAsJsonTextUnderTheKeyAndSealsCredentials)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    {
        PreferencesLocalStorage storage(folder.options(keychain));
        run(storage.init());
        run(storage.set(QStringLiteral("app_info"),
                        Map::parse(R"({"name":"Calvora","version":"1.0.0"})")));
        run(storage.set(QStringLiteral("_user"), Map::parse(R"({"password":"S3cret-Passw0rd"})")));
        run(storage.set(QStringLiteral("settings"),
                        Map::parse(R"({"kongAuthKey":"kong-KEY-4411"})")));
    }
    const QJsonObject entries = folder.entries();
    // The value is a JSON string holding the map's own JSON text, not a nested object, hence
    // toString() and an exact text match.
    EXPECT_EQ(entries.value(QStringLiteral("app_info")).toString(),
              QStringLiteral(R"({"name":"Calvora","version":"1.0.0"})"));
    const QByteArray file = folder.rawPreferences();
    // The entry names must be hidden too, not only the secrets in them.
    for (const char *plain : {"_user", "\"settings\"", "S3cret-Passw0rd", "kong-KEY-4411"})
        EXPECT_FALSE(file.contains(plain)) << plain;

    PreferencesLocalStorage storage(folder.options(keychain));
    run(storage.init());
    ASSERT_TRUE(storage.get(QStringLiteral("_user")).has_value());
    EXPECT_EQ(storage.get(QStringLiteral("_user"))->at("password"), "S3cret-Passw0rd");
    EXPECT_EQ(storage.get(QStringLiteral("settings"))->at("kongAuthKey"), "kong-KEY-4411");
    EXPECT_EQ(storage.get(QStringLiteral("app_info"))->at("version"), "1.0.0");
    run(storage.remove(QStringLiteral("app_info")));
    run(storage.remove(QStringLiteral("_user")));
    EXPECT_FALSE(storage.get(QStringLiteral("app_info")).has_value());
    EXPECT_FALSE(storage.get(QStringLiteral("_user")).has_value());
}

struct PlainValue
{
    const char *name;
    QString text;
    bool logged;
};
void PrintTo(const PlainValue &c, std::ostream *os)
{
    *os << c.name;
}

class PreferencesLocalStorageValues : public testing::TestWithParam<PlainValue>
{};

TEST_P(PreferencesLocalStorageValues, ThatAreNoMapReadAsNull)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    {
        // This first start lets init() write what it needs, so the edit below only adds app_info
        // to what the storage left behind.
        PreferencesLocalStorage storage(folder.options(keychain));
        run(storage.init());
    }
    QJsonObject entries = folder.entries();
    entries[QStringLiteral("app_info")] = GetParam().text;
    folder.writeEntries(entries);

    PreferencesLocalStorage storage(folder.options(keychain));
    run(storage.init());
    // Capturing starts after init(), so only what get() logs is searched.
    LogCapture log;
    EXPECT_FALSE(storage.get(QStringLiteral("app_info")).has_value());
    bool logged = false;
    for (const auto &e : log.entries())
        logged
            = logged || (e.level == LogLevel::Error && e.message == u"PreferencesLocalStorage:get");
    EXPECT_EQ(logged, GetParam().logged);
}

// The list [1,2] parses as JSON but is no map, so it reads as null with an error logged; the text
// null also reads as null, but silently.
INSTANTIATE_TEST_SUITE_P(Texts, PreferencesLocalStorageValues,
                         testing::Values(PlainValue{"NotJson", QStringLiteral("{oops"), true},
                                         PlainValue{"List", QStringLiteral("[1,2]"), true},
                                         PlainValue{"Text", QStringLiteral("\"x\""), true},
                                         PlainValue{"JsonNull", QStringLiteral("null"), false}),
                         [](const auto &info) { return std::string(info.param.name); });
