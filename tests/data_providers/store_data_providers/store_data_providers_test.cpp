/*
 * Checks that the user and the settings come back equal after being stored, both at once and after
 * the encrypted storage was closed and opened again. Both providers share one storage: a set is
 * visible to the next get immediately, while the file is written later, so restart() is what
 * proves that data reached the disk. Records that cannot be read are put in through the storage
 * itself; they must be logged, read as none and stay where they are.
 */
#include "../../platform/storage/storage_fixture.h"
#include "../../platform/storage/task_runner.h"
#include "log_capture.h"
#include "printers.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <gtest/gtest.h>

using testtasks::run;
using Json = nlohmann::ordered_json;

namespace {

// The application's storage over a folder of the test, with a working keychain.
class Stores : public testing::Test
{
protected:
    void open()
    {
        // The folder and keychain belong to the fixture and outlive the storage, so opening again
        // meets the same file and the same keychain.
        storage = std::make_shared<EncryptedLocalStorage>(folder.options(keychain));
        run(storage->init());
        users = std::make_unique<UserDataProvider>(storage);
        settings = std::make_unique<SettingsDataProvider>(storage);
    }
    // Lets everything go (pending writes reach the file) and opens the folder again.
    void restart()
    {
        // The providers were given the shared pointer too, and the storage is destroyed only with
        // its last owner, so they go first.
        users.reset();
        settings.reset();
        storage.reset();
        open();
    }
    void SetUp() override { open(); }

    // Declared first and therefore destroyed last, after the storage that writes into it.
    StorageFolder folder;
    std::shared_ptr<FakeKeychain> keychain = std::make_shared<FakeKeychain>();
    std::shared_ptr<EncryptedLocalStorage> storage;
    std::unique_ptr<UserDataProvider> users;
    std::unique_ptr<SettingsDataProvider> settings;
};

User someUser()
{
    Account account = Account::fromJson(Json::parse(R"({
        "id": 77, "kongAuthKey": "kong-KEY-4411", "tpxProductEnabled": true, "employeeFio": "Ivan Horak",
        "extensionNumber": "12", "staffId": 3, "userId": 9, "server": "s", "registrationServer": "sip.example.test",
        "host": "h.example.test", "departments": [], "sipForTpx": ["h_12"]})"));
    User user = User::fromAccount(account, AppStatus::online, QStringLiteral("ivan@h.example.test"),
                                  QStringLiteral("S3cret-Passw0rd"),
                                  QStringLiteral("SipSecret-991"), QStringLiteral("h_12"),
                                  std::nullopt, std::nullopt, QStringLiteral("crm-tok"), false,
                                  false, std::nullopt, LoginType::credentials);
    // The 5 milliseconds are deliberate: a format that keeps only whole seconds would make the
    // user read back unequal.
    user.dndUntil = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0, 5));
    return user;
}

bool loggedError(const LogCapture &log, const QString &message)
{
    // The whole message must match, not just its start, and a line of a lower level does not
    // count.
    for (const auto &e : log.entries())
        if (e.level == LogLevel::Error && e.message == message)
            return true;
    return false;
}

} // namespace

TEST_F(Stores, AUserWrittenByTheApplicationReadsBackEqual)
{
    EXPECT_FALSE(users->getUser().has_value());
    User user = someUser();
    // Not awaited; the read that follows has to see the new user anyway.
    users->setUser(user);
    // Seen at once, before the write reached the disk.
    ASSERT_TRUE(users->getUser().has_value());
    EXPECT_EQ(*users->getUser(), user);

    // Changed in place and stored again, as the availability menu does.
    user.appStatus = AppStatus::dnd;
    users->setUser(user);
    EXPECT_EQ(users->getUser()->appStatus, AppStatus::dnd);

    restart();
    ASSERT_TRUE(users->getUser().has_value());
    EXPECT_EQ(*users->getUser(), user);
    // Looks at the raw bytes of the file, where neither the secrets nor the name "_user" may
    // appear in plain text.
    const QByteArray file = folder.rawPreferences();
    for (const char *secret :
         {"_user", "S3cret-Passw0rd", "SipSecret-991", "kong-KEY-4411", "crm-tok"})
        EXPECT_FALSE(file.contains(secret)) << secret;

    run(users->clear());
    EXPECT_FALSE(users->getUser().has_value());
    // Shows that the removal reached the file too and not just the copy in memory.
    restart();
    EXPECT_FALSE(users->getUser().has_value());
}

TEST_F(Stores, AnUnreadableUserIsLoggedAndReadsAsSignedOutButStays)
{
    Json record = someUser().toJson();
    // One field is spoiled and the rest stays valid, so a single bad value is enough to make the
    // whole user unreadable.
    record["appStatus"] = 4;
    run(storage->set(UserDataProvider::key(), record));
    LogCapture log;
    EXPECT_FALSE(users->getUser().has_value());
    EXPECT_TRUE(loggedError(log, QStringLiteral("UserDataProvider:getUser")));
    // The record holds the password, so the error text must not quote it.
    for (const auto &e : log.entries())
        EXPECT_FALSE(e.error.text.contains(u"S3cret")) << e.error.text.toStdString();
    EXPECT_TRUE(storage->get(UserDataProvider::key()).has_value());
}

TEST_F(Stores, SettingsWrittenByTheApplicationReadBackEqual)
{
    EXPECT_FALSE(settings->getSettings().has_value());
    settings->setDefaultSettings();
    ASSERT_TRUE(settings->getSettings().has_value());
    EXPECT_EQ(*settings->getSettings(), Settings::defaultState());

    // Readers take a fresh copy, change a field and store the whole.
    Settings mine = *settings->getSettings();
    // A width with a fraction, which would be lost if it were stored as a whole number.
    mine.applicationSettings.appWidth = 455.5;
    mine.applicationSettings.lang = QStringLiteral("bg");
    mine.notificationsAndSoundsSettings.audioOutput
        = AudioDevice{QStringLiteral("sink-1"), QStringLiteral("Headset"), AudioDeviceType::output};
    // Puts a complete user inside the settings, so the nested record must survive the round trip
    // as well.
    mine.accountsSettings.accounts = {someUser()};
    settings->setSettings(mine);
    EXPECT_EQ(*settings->getSettings(), mine);

    restart();
    ASSERT_TRUE(settings->getSettings().has_value());
    EXPECT_EQ(*settings->getSettings(), mine);

    run(settings->clear());
    EXPECT_FALSE(settings->getSettings().has_value());
}

TEST_F(Stores, TwoUnawaitedSettingsWritesThenAReadGiveTheSecond)
{
    Settings first = Settings::defaultState();
    first.voIPSettings.userSTUNServer = QStringLiteral("one.example.test:3478");
    Settings second = first;
    second.voIPSettings.userSTUNServer = QStringLiteral("two.example.test:3478");
    // Neither write is awaited. The read at once gives the second value, and the read after the
    // restart shows that the writes also reached the file in that order.
    settings->setSettings(first);
    settings->setSettings(second);
    EXPECT_EQ(*settings->getSettings(), second);
    restart();
    EXPECT_EQ(*settings->getSettings(), second);
}

TEST_F(Stores, UnreadableSettingsAreLoggedReadAsNoneAndStayUntilTheNextWrite)
{
    Json entry = Settings::defaultState().toJson();
    // 400 is a whole number in JSON, and this alone makes the settings unreadable, while the 455.5
    // of the earlier test reads back.
    entry["applicationSettings"]["appWidth"] = 400;
    run(storage->set(SettingsDataProvider::key(), entry));
    LogCapture log;
    EXPECT_FALSE(settings->getSettings().has_value());
    EXPECT_TRUE(loggedError(log, QStringLiteral("SettingsDataProvider:getSettings")));
    // Reading does not delete the bad entry; the write that follows replaces it.
    EXPECT_TRUE(storage->get(SettingsDataProvider::key()).has_value());
    settings->setDefaultSettings();
    EXPECT_TRUE(settings->getSettings().has_value());
}
