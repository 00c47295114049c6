#include "../desktop/private_bus.h"
#include "printers.h"
#include "storage/encrypted_local_storage.h"
#include "storage/keychain_key_source.h"
#include "storage/storage_key_unavailable_error.h"
#include "storage_fixture.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using testtasks::run;

namespace {

// No desktop bus at all, so certainly no keychain service.
void withoutDesktopBus()
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/calvora-test-bus");
}

std::shared_ptr<KeychainKeySource> realKeychain()
{
    return std::make_shared<KeychainKeySource>(QStringLiteral("calvora-tests"),
                                               QStringLiteral("storage-protection-key"),
                                               std::chrono::seconds(10));
}

} // namespace

// Without a keychain service the source says so (and does not hang), so the storage takes the
// key file instead of counting the key as missing.
TEST(KeychainKeySource, WithoutAKeychainServiceAnswersNoService)
{
    withoutDesktopBus();
    const auto source = realKeychain();
    const KeySource::Result read = run(source->read());
    EXPECT_EQ(read.status, KeySource::Status::NoService) << read.error.toStdString();
    const KeySource::Result written = run(source->write(QByteArray(32, 'k')));
    EXPECT_EQ(written.status, KeySource::Status::NoService) << written.error.toStdString();
}

TEST(KeychainKeySource, TheStorageOverTheRealKeychainFallsBackToTheKeyFileAndKeepsItsData)
{
    withoutDesktopBus();
    StorageFolder folder;
    const auto record = LocalStorage::Map::parse(R"({"lang":"uk"})");
    {
        EncryptedLocalStorage storage(folder.options(realKeychain()));
        run(storage.init());
        run(storage.set(QStringLiteral("settings"), record));
    }
    EXPECT_TRUE(QFile::exists(folder.keyFile()));
    EncryptedLocalStorage storage(folder.options(realKeychain()));
    run(storage.init());
    ASSERT_TRUE(storage.get(QStringLiteral("settings")).has_value());
    EXPECT_EQ(*storage.get(QStringLiteral("settings")), record);
}

// A keychain service that is there but fails (locked, busy, crashed) is out of reach, not absent:
// the storage key must not move to the key file over a passing fault.
TEST(KeychainKeySource, AKeychainServiceThatFailsIsUnavailableNotAbsent)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    // A service that owns the keychain's name on the bus and answers every call with an error.
    QDBusConnection keychainService = bus.connect(QStringLiteral("failing-keychain"));
    ASSERT_TRUE(keychainService.registerService(QStringLiteral("org.freedesktop.secrets")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const auto source = realKeychain();
    const KeySource::Result read = run(source->read());
    EXPECT_EQ(read.status, KeySource::Status::Unavailable) << read.error.toStdString();

    StorageFolder folder;
    EncryptedLocalStorage storage(folder.options(realKeychain()));
    EXPECT_THROW(run(storage.init()), StorageKeyUnavailableError);
    EXPECT_FALSE(QFile::exists(folder.keyFile())) << "the key went to the key file";
}

// Whether a keychain service is there is asked of the bus each time: a bus out of reach at the
// first question (not up yet, restarted since) does not make "no keychain" the answer for good.
TEST(KeychainKeySource, ABusOutOfReachOnceIsAskedAgain)
{
    withoutDesktopBus();
    EXPECT_EQ(run(realKeychain()->read()).status, KeySource::Status::NoService);

    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    QDBusConnection keychainService = bus.connect(QStringLiteral("failing-keychain"));
    ASSERT_TRUE(keychainService.registerService(QStringLiteral("org.freedesktop.secrets")));
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const KeySource::Result read = run(realKeychain()->read());
    EXPECT_EQ(read.status, KeySource::Status::Unavailable) << read.error.toStdString();
}
