/*
 * Checks EncryptedLocalStorage against real files in a temporary folder and a fake keychain. Most
 * tests write a record, close the storage, change the file, the keychain or the device id, and
 * open the storage again. The outcome is then read from three places: what get() returns, what the
 * preferences file holds, and which lines a LogCapture collected. Three entries carry the
 * storage's own secrets: "st" the vector, "ts" the key and "tt" the check. The parameterized
 * suites separate damage that resets the whole store from damage that costs one entry and from
 * failures that must leave the file alone.
 */
#include "async/detach.h"
#include "log_capture.h"
#include "printers.h"
#include "storage/encrypted_local_storage.h"
#include "storage/preferences_store.h"
#include "storage/storage_key_unavailable_error.h"
#include "storage_fixture.h"
#include "task_runner.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testtasks::run;
using Map = LocalStorage::Map;

namespace {

const QString userKey = QStringLiteral("_user");
// The secret values are distinctive on purpose: other tests search the raw file and the log for
// these exact texts.
const Map userRecord = Map::parse(R"({"appStatus":0,"username":"anna@example.test",)"
                                  R"("password":"S3cret-Passw0rd","tpxPassword":"SipSecret-991",)"
                                  R"("kongAuthKey":"kong-KEY-4411","id":42})");

// Returns only after init() has finished, and an exception from init() comes out of run(). Opening
// the same folder twice with the default deviceId plays a restart on the same machine.
std::unique_ptr<EncryptedLocalStorage>
openStorage(const StorageFolder &folder, std::shared_ptr<KeySource> keychain,
            const QString &deviceId = QStringLiteral("machine-A"))
{
    auto storage
        = std::make_unique<EncryptedLocalStorage>(folder.options(std::move(keychain), deviceId));
    run(storage->init());
    return storage;
}

// Stores map under key and waits until it is in the file.
void storeAndWait(EncryptedLocalStorage &storage, const QString &key, const Map &map)
{
    run(storage.set(key, map));
}

// The two log lines that mark new secrets: empty means that the existing ones were kept, two
// entries mean a new vector and a new key. A first start logs both as well, so a test about
// reopening must create its LogCapture after the store was first written.
QStringList resetSteps(const LogCapture &log)
{
    return log.matching({QStringLiteral("EncryptedLocalStorage:_setupNewIV"),
                         QStringLiteral("EncryptedLocalStorage:_readKey Setup new key")});
}

// The message must match in full, not as a part, and a warning with the same text does not count.
bool hasError(const LogCapture &log, const QString &message)
{
    for (const auto &e : log.entries())
        if (e.level == LogLevel::Error && e.message == message)
            return true;
    return false;
}

} // namespace

TEST(EncryptedLocalStorage, FirstStartWritesTheVectorThenTheKeyThenTheCheck)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    LogCapture log;
    auto storage = openStorage(folder, keychain);

    // List equality depends on order, so this fails if the key is set up before the vector, not
    // only if a step is absent.
    EXPECT_EQ(log.matching({QStringLiteral("EncryptedLocalStorage:init"),
                            QStringLiteral("EncryptedLocalStorage:_readKey"),
                            QStringLiteral("EncryptedLocalStorage:_setupNewIV"),
                            QStringLiteral("EncryptedLocalStorage:_readKey Setup new key")}),
              (QStringList{QStringLiteral("EncryptedLocalStorage:init"),
                           QStringLiteral("EncryptedLocalStorage:_readKey"),
                           QStringLiteral("EncryptedLocalStorage:_setupNewIV"),
                           QStringLiteral("EncryptedLocalStorage:_readKey Setup new key")}));
    // QJsonObject returns its keys sorted, so the expected list is alphabetical and says nothing
    // about the order of writing.
    const QJsonObject entries = folder.entries();
    EXPECT_EQ(entries.keys(),
              (QStringList{QStringLiteral("st"), QStringLiteral("ts"), QStringLiteral("tt")}));
    // 32 lowercase hex digits stand for 16 bytes. \z, unlike $, also refuses a trailing line
    // break.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\A[0-9a-f]{32}\\z"))
                    .match(entries.value(QStringLiteral("st")).toString())
                    .hasMatch());
    EXPECT_FALSE(storage->get(userKey).has_value());
    // The protection key went to the keychain; no key file was needed.
    EXPECT_TRUE(keychain->stored.has_value());
    EXPECT_FALSE(QFile::exists(folder.keyFile()));
}

TEST(EncryptedLocalStorage, AStoredMapReadsBackAfterARestartWithoutAReset)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    {
        // The scope destroys the first storage, so the second one can only get the record from the
        // file and the keychain.
        auto storage = openStorage(folder, keychain);
        storeAndWait(*storage, userKey, userRecord);
    }
    LogCapture log;
    auto storage = openStorage(folder, keychain);
    EXPECT_TRUE(resetSteps(log).isEmpty());
    ASSERT_TRUE(storage->get(userKey).has_value());
    // Comparing the dumped text covers values and member order in one step.
    EXPECT_EQ(storage->get(userKey)->dump(), userRecord.dump());
    // Member order survives the round trip.
    EXPECT_EQ(storage->get(userKey)->begin().key(), "appStatus");
}

TEST(EncryptedLocalStorage, TheFileHoldsNoPlainKeyAndNoPlainSecret)
{
    StorageFolder folder;
    auto storage = openStorage(folder, std::make_shared<FakeKeychain>());
    storeAndWait(*storage, userKey, userRecord);
    storeAndWait(*storage, QStringLiteral("settings"), Map::parse(R"({"lang":"en"})"));

    const QByteArray file = folder.rawPreferences();
    ASSERT_FALSE(file.isEmpty());
    // Entry names and the device id are searched for as well as the secrets. The Base64 search
    // uses the first 12 characters, which encode exactly the first 9 bytes: they do not depend on
    // what follows, and the 9 characters of "machine-A" are just covered.
    for (const char *plain : {"_user", "settings", "password", "S3cret-Passw0rd", "SipSecret-991",
                              "kong-KEY-4411", "anna@example.test", "machine-A"})
        EXPECT_FALSE(file.contains(plain)) << plain;
    // Nor their Base64 forms.
    for (const char *plain : {"S3cret-Passw0rd", "anna@example.test", "machine-A"})
        EXPECT_FALSE(file.contains(QByteArray(plain).toBase64().left(12))) << plain;
    // The entry name of a key is the same every time, also after a restart.
    const QString name = storage->entryName(userKey);
    EXPECT_EQ(storage->entryName(userKey), name);
    EXPECT_NE(storage->entryName(QStringLiteral("settings")), name);
    EXPECT_TRUE(folder.entries().contains(name));
}

TEST(EncryptedLocalStorage, TheSameMapStoredTwiceIsSealedDifferently)
{
    StorageFolder folder;
    auto storage = openStorage(folder, std::make_shared<FakeKeychain>());
    const QString name = storage->entryName(userKey);
    storeAndWait(*storage, userKey, userRecord);
    const QString first = folder.entries().value(name).toString();
    storeAndWait(*storage, userKey, userRecord);
    // Key, name and map are the same both times, so equal text would mean that a nonce was used
    // again.
    EXPECT_NE(folder.entries().value(name).toString(), first);
}

TEST(EncryptedLocalStorage, TwoUnawaitedWritesThenAReadGiveTheSecond)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    {
        auto storage = openStorage(folder, keychain);
        // detach() does not wait for the write, and nothing up to the end of this scope runs the
        // event loop. Each read must therefore already see the latest call: 2 after the two sets,
        // nothing after the remove. The final 3 is checked only through the reopened storage.
        detach(storage->set(QStringLiteral("settings"), Map::parse(R"({"v":1})")),
               QStringLiteral("test"));
        detach(storage->set(QStringLiteral("settings"), Map::parse(R"({"v":2})")),
               QStringLiteral("test"));
        ASSERT_TRUE(storage->get(QStringLiteral("settings")).has_value());
        EXPECT_EQ(storage->get(QStringLiteral("settings"))->at("v"), 2);
        detach(storage->remove(QStringLiteral("settings")), QStringLiteral("test"));
        EXPECT_FALSE(storage->get(QStringLiteral("settings")).has_value());
        detach(storage->set(QStringLiteral("settings"), Map::parse(R"({"v":3})")),
               QStringLiteral("test"));
    }
    // The storage went away before any loop turn: the last write still reached the file.
    auto storage = openStorage(folder, keychain);
    ASSERT_TRUE(storage->get(QStringLiteral("settings")).has_value());
    EXPECT_EQ(storage->get(QStringLiteral("settings"))->at("v"), 3);
}

// A store carried to another machine or user, or whose protection key is gone: reset, and every
// earlier entry (the saved language too) is gone.
struct ForeignStore
{
    const char *name;
    QString deviceId;         // of the machine that opens the copy
    FakeKeychain::Mode first; // keychain of the machine that wrote the store
    bool freshKeychain;       // the opening machine has its own keychain
    // Needs first to be NoService: with a working keychain no key file is written, and removing it
    // would fail the test's assertion.
    bool keyFileLost;
};
// GoogleTest finds this overload by the argument's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const ForeignStore &c, std::ostream *os)
{
    *os << c.name;
}

class EncryptedLocalStorageForeign : public testing::TestWithParam<ForeignStore>
{};

TEST_P(EncryptedLocalStorageForeign, IsEmptiedAndGetsNewSecrets)
{
    const ForeignStore c = GetParam();
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->mode = c.first;
    {
        auto storage = openStorage(folder, keychain);
        storeAndWait(*storage, userKey, userRecord);
        // The language is written through PreferencesStore into the same file, without encryption,
        // to show that a reset clears foreign entries too and not only those of the encrypted
        // storage.
        auto prefs = PreferencesStore::open(folder.preferences());
        ASSERT_TRUE(
            run(prefs->setString(PreferencesStore::savedLanguageKey(), QStringLiteral("uk"))));
    }
    const QJsonObject before = folder.entries();
    if (c.keyFileLost) {
        ASSERT_TRUE(QFile::remove(folder.keyFile()));
    }
    // Without freshKeychain the opener is the same object and still holds the stored protection
    // key. The mode is set to Works in both cases, so the reset cannot come from an unreachable
    // keychain.
    auto opener = c.freshKeychain ? std::make_shared<FakeKeychain>() : keychain;
    opener->mode = FakeKeychain::Mode::Works;

    LogCapture log;
    auto storage = openStorage(folder, opener, c.deviceId);
    EXPECT_EQ(resetSteps(log).size(), 2);
    EXPECT_FALSE(storage->get(userKey).has_value());
    const QJsonObject after = folder.entries();
    // Only the three secrets are left, so both the user record and the saved language are gone.
    EXPECT_EQ(after.keys(),
              (QStringList{QStringLiteral("st"), QStringLiteral("ts"), QStringLiteral("tt")}));
    EXPECT_NE(after.value(QStringLiteral("st")), before.value(QStringLiteral("st")));
    EXPECT_NE(after.value(QStringLiteral("ts")), before.value(QStringLiteral("ts")));
    // And the new secrets work.
    storeAndWait(*storage, userKey, userRecord);
    EXPECT_TRUE(storage->get(userKey).has_value());
}

// Each case breaks a different link. OtherMachineSameKeychainEntry keeps the keychain and changes
// only the device id, so the id alone must be enough to make the old key unusable.
// KeychainEntryGone does the reverse: same machine, empty keychain. KeyFileGone writes without a
// keychain service and then loses the file that stood in for it.
INSTANTIATE_TEST_SUITE_P(
    Copies, EncryptedLocalStorageForeign,
    testing::Values(ForeignStore{"OtherMachineWithItsOwnKeychain", QStringLiteral("machine-B"),
                                 FakeKeychain::Mode::Works, true, false},
                    ForeignStore{"OtherMachineSameKeychainEntry", QStringLiteral("machine-B"),
                                 FakeKeychain::Mode::Works, false, false},
                    ForeignStore{"OtherMachineFromAKeyFileStore", QStringLiteral("machine-B"),
                                 FakeKeychain::Mode::NoService, true, false},
                    ForeignStore{"KeychainEntryGone", QStringLiteral("machine-A"),
                                 FakeKeychain::Mode::Works, true, false},
                    ForeignStore{"KeyFileGone", QStringLiteral("machine-A"),
                                 FakeKeychain::Mode::NoService, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The protection key exists but cannot be reached now: init fails and the store is not touched.
struct UnreachableKey
{
    const char *name;
    // The keychain's mode while the store is written; now is its mode when the store is opened
    // again. The keychain object stays the same, so a stored key is still there behind the failing
    // mode.
    FakeKeychain::Mode first;
    FakeKeychain::Mode now;
    bool keyFileUnreadable;
};
void PrintTo(const UnreachableKey &c, std::ostream *os)
{
    *os << c.name;
}

class EncryptedLocalStorageUnreachableKey : public testing::TestWithParam<UnreachableKey>
{};

TEST_P(EncryptedLocalStorageUnreachableKey, NeverWipesTheStore)
{
    const UnreachableKey c = GetParam();
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->mode = c.first;
    {
        auto storage = openStorage(folder, keychain);
        storeAndWait(*storage, userKey, userRecord);
    }
    if (c.keyFileUnreadable) {
        // A directory in place of the key file exists but cannot be read as a file. Unlike removed
        // permission bits, this also works when the tests run as root.
        ASSERT_TRUE(QFile::remove(folder.keyFile()));
        ASSERT_TRUE(QDir().mkpath(folder.keyFile()));
    }
    const QByteArray before = folder.rawPreferences();
    keychain->mode = c.now;

    LogCapture log;
    // Built by hand because openStorage() runs init() itself, and here the exception has to be
    // caught around that one call.
    EncryptedLocalStorage storage(folder.options(keychain));
    EXPECT_THROW(run(storage.init()), StorageKeyUnavailableError);
    // Lets work still pending after the failed init() run before the comparison, so that a late
    // write would be noticed.
    testtasks::settle();
    // Compares raw bytes, so even rewriting the same entries in another layout would fail.
    EXPECT_EQ(folder.rawPreferences(), before);
    EXPECT_TRUE(resetSteps(log).isEmpty());
    EXPECT_TRUE(hasError(log, QStringLiteral("EncryptedLocalStorage:_readKey")));

    // Once the keychain answers again, everything is still there.
    if (c.keyFileUnreadable) {
        ASSERT_TRUE(QDir(folder.keyFile()).removeRecursively());
        return; // the key file is gone for good: nothing left to reach
    }
    // A new storage is opened instead of calling init() again on the failed one. The full record
    // coming back proves that the failure cost nothing.
    keychain->mode = FakeKeychain::Mode::Works;
    auto reopened = openStorage(folder, keychain);
    ASSERT_TRUE(reopened->get(userKey).has_value());
    EXPECT_EQ(reopened->get(userKey)->dump(), userRecord.dump());
}

// KeyFileUnreadable has NoService in both phases: the key is then in the key file from the start,
// and the file is the only thing that changes between writing and opening.
INSTANTIATE_TEST_SUITE_P(
    Keychains, EncryptedLocalStorageUnreachableKey,
    testing::Values(UnreachableKey{"Locked", FakeKeychain::Mode::Works, FakeKeychain::Mode::Locked,
                                   false},
                    UnreachableKey{"ServiceNotRunning", FakeKeychain::Mode::Works,
                                   FakeKeychain::Mode::NoService, false},
                    UnreachableKey{"KeyFileUnreadable", FakeKeychain::Mode::NoService,
                                   FakeKeychain::Mode::NoService, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EncryptedLocalStorage, WithoutAKeychainServiceTheKeyFileStandsInWithAWarning)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    keychain->mode = FakeKeychain::Mode::NoService;
    LogCapture log;
    {
        auto storage = openStorage(folder, keychain);
        storeAndWait(*storage, userKey, userRecord);
    }
    bool warned = false;
    for (const auto &e : log.entries())
        warned = warned || (e.level == LogLevel::Warning && e.message.contains(u"key file"));
    EXPECT_TRUE(warned);
    ASSERT_TRUE(QFile::exists(folder.keyFile()));
    // The word struct is required here because stat is also the name of a function.
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(folder.keyFile()).constData(), &st), 0);
    // st_mode also holds the file type; the mask leaves the permission bits. 0600 lets only the
    // owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file holds the raw 32 bytes, with no encoding or line break around them.
    EXPECT_EQ(QFileInfo(folder.keyFile()).size(), 32);
    // The key file alone is not the storage key: the preferences file does not hold it either.
    QFile keyFile(folder.keyFile());
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(folder.rawPreferences().contains(keyFile.readAll().toBase64()));

    // The mode is still NoService, so this open has to take the key from the file.
    auto storage = openStorage(folder, keychain);
    EXPECT_TRUE(storage->get(userKey).has_value());
}

struct Tampering
{
    const char *name;
    // Changes the stored text of the "_user" entry, given the other entry's text.
    std::function<QString(const QString &own, const QString &other)> change;
};
void PrintTo(const Tampering &c, std::ostream *os)
{
    *os << c.name;
}

class EncryptedLocalStorageTampered : public testing::TestWithParam<Tampering>
{};

TEST_P(EncryptedLocalStorageTampered, ReadsAsNullAndIsLogged)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    QString userName;
    {
        auto storage = openStorage(folder, keychain);
        storeAndWait(*storage, userKey, userRecord);
        storeAndWait(*storage, QStringLiteral("settings"), Map::parse(R"({"lang":"pl"})"));
        userName = storage->entryName(userKey);
        // Entry names are not readable in the file, so both are asked from the storage while it is
        // still open.
        const QString settingsName = storage->entryName(QStringLiteral("settings"));
        QJsonObject entries = folder.entries();
        entries[userName] = GetParam().change(entries.value(userName).toString(),
                                              entries.value(settingsName).toString());
        // The storage is closed before the changed entries are written, so it cannot write over
        // them afterwards.
        storage.reset();
        folder.writeEntries(entries);
    }
    LogCapture log;
    auto storage = openStorage(folder, keychain);
    // The secrets are intact, so one bad entry must not lead to a reset; the damage stays with
    // that entry.
    EXPECT_TRUE(resetSteps(log).isEmpty());
    EXPECT_FALSE(storage->get(userKey).has_value());
    EXPECT_TRUE(hasError(log, QStringLiteral("EncryptedLocalStorage:get")));
    // The log line tells what went wrong without any stored text.
    for (const auto &e : log.entries())
        EXPECT_FALSE(e.error.text.contains(u"S3cret")) << e.error.text.toStdString();
    // The other entry is untouched.
    ASSERT_TRUE(storage->get(QStringLiteral("settings")).has_value());
    EXPECT_EQ(storage->get(QStringLiteral("settings"))->at("lang"), "pl");
}

// Flips the lowest bit of one decoded byte, for example 0x41 to 0x40, and encodes the result
// again. The text stays valid Base64 of the same length, so only the integrity check can reject
// it. at must be less than the decoded size.
QString flipByte(const QString &text, int at)
{
    QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    bytes[at] = char(bytes[at] ^ 0x01);
    return QString::fromLatin1(bytes.toBase64());
}

// The flipped positions follow the sealed layout: byte 0 lies in the nonce, byte 20 in the cipher
// text and the last byte in the tag. Truncated keeps 16 characters, which decode to 12 bytes.
// AnotherEntrysValue is a proper value sealed by the same storage, so it is refused only if a
// value is tied to the name it was stored under.
INSTANTIATE_TEST_SUITE_P(
    Changes, EncryptedLocalStorageTampered,
    testing::Values(
        Tampering{"CipherByteFlipped",
                  [](const QString &own, const QString &) { return flipByte(own, 20); }},
        Tampering{"NonceByteFlipped",
                  [](const QString &own, const QString &) { return flipByte(own, 0); }},
        Tampering{"TagByteFlipped",
                  [](const QString &own, const QString &) {
                      return flipByte(own, int(QByteArray::fromBase64(own.toLatin1()).size()) - 1);
                  }},
        Tampering{"Truncated", [](const QString &own, const QString &) { return own.left(16); }},
        Tampering{"NotBase64", [](const QString &,
                                  const QString &) { return QStringLiteral("%%not base64%%"); }},
        Tampering{"Empty", [](const QString &, const QString &) { return QString(); }},
        Tampering{"AnotherEntrysValue",
                  [](const QString &, const QString &other) { return other; }}),
    [](const auto &info) { return std::string(info.param.name); });

struct DamagedSecret
{
    const char *name;
    // Name of the secret's entry in the preferences file: "st", "ts" or "tt".
    const char *entry;
    QString value;
};
void PrintTo(const DamagedSecret &c, std::ostream *os)
{
    *os << c.name;
}

class EncryptedLocalStorageDamagedSecrets : public testing::TestWithParam<DamagedSecret>
{};

TEST_P(EncryptedLocalStorageDamagedSecrets, ResetTheStore)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    {
        auto storage = openStorage(folder, keychain);
        storeAndWait(*storage, userKey, userRecord);
    }
    QJsonObject entries = folder.entries();
    // Just one secret is replaced; the other two and the user record stay as written, and the
    // keychain still works.
    entries[QString::fromLatin1(GetParam().entry)] = GetParam().value;
    folder.writeEntries(entries);

    LogCapture log;
    auto storage = openStorage(folder, keychain);
    EXPECT_EQ(resetSteps(log).size(), 2);
    EXPECT_FALSE(storage->get(userKey).has_value());
    // The three new secrets are all that remains, so the user record was removed and not merely
    // left unreadable.
    EXPECT_EQ(folder.entries().size(), 3);
}

// The cases go from text that cannot be decoded to values that look right. "00ff" is proper hex
// but gives 2 bytes instead of 16. VectorChanged has the full 32 digits, so its form gives no
// reason to refuse it; the reset has to come from the secrets no longer fitting together.
INSTANTIATE_TEST_SUITE_P(
    Entries, EncryptedLocalStorageDamagedSecrets,
    testing::Values(DamagedSecret{"KeyNotBase64", "ts", QStringLiteral("@@@")},
                    DamagedSecret{"KeyEmpty", "ts", QString()},
                    DamagedSecret{"KeyOfAnotherForm", "ts", QStringLiteral("AAAA")},
                    DamagedSecret{"VectorNotHex", "st", QStringLiteral("zz")},
                    DamagedSecret{"VectorTooShort", "st", QStringLiteral("00ff")},
                    DamagedSecret{"VectorChanged", "st",
                                  QStringLiteral("00112233445566778899aabbccddeeff")},
                    DamagedSecret{"CheckEmpty", "tt", QString()},
                    DamagedSecret{"CheckGarbage", "tt",
                                  QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA")}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EncryptedLocalStorage, AMachineWithoutAnIdentifierUsesTheStandInAndLogsIt)
{
    StorageFolder folder;
    auto keychain = std::make_shared<FakeKeychain>();
    EncryptedLocalStorage::Options options = folder.options(keychain);
    // Stands for a system that cannot tell its identifier. The exception must not leave init():
    // the run() below has no handler, so it would fail the test.
    options.deviceId = []() -> QString { throw std::runtime_error("no machine id"); };
    LogCapture log;
    EncryptedLocalStorage storage(options);
    run(storage.init());
    EXPECT_TRUE(hasError(log, QStringLiteral("EncryptedLocalStorage:_getDeviceId")));
    storeAndWait(storage, userKey, userRecord);
    EXPECT_TRUE(storage.get(userKey).has_value());
}

TEST(EncryptedLocalStorage, ASecondInitFailsAndUseBeforeInitIsLogged)
{
    StorageFolder folder;
    EncryptedLocalStorage storage(folder.options(std::make_shared<FakeKeychain>()));
    LogCapture log;
    EXPECT_FALSE(storage.get(userKey).has_value());
    // run() passes exceptions on, so this line also shows that an early set() completes without
    // throwing and reports the problem only in the log.
    run(storage.set(userKey, userRecord));
    EXPECT_TRUE(hasError(log, QStringLiteral("EncryptedLocalStorage:get")));
    EXPECT_TRUE(hasError(log, QStringLiteral("EncryptedLocalStorage:set")));
    // The early set() must not create the file, otherwise the first init() would find a store
    // without secrets.
    EXPECT_FALSE(QFile::exists(folder.preferences()));

    run(storage.init());
    // The refused second init() must leave the working state alone, which the write and read after
    // it confirm.
    EXPECT_THROW(run(storage.init()), StorageError);
    storeAndWait(storage, userKey, userRecord);
    EXPECT_TRUE(storage.get(userKey).has_value());
}

TEST(EncryptedLocalStorage, OnlyMapsAreStored)
{
    StorageFolder folder;
    auto storage = openStorage(folder, std::make_shared<FakeKeychain>());
    LogCapture log;
    // An array is valid JSON but has no named members. As with an early set(), the call completes
    // normally, and the refusal shows only in the log and in the value that is absent afterwards.
    run(storage->set(userKey, Map::array({1, 2})));
    EXPECT_TRUE(hasError(log, QStringLiteral("EncryptedLocalStorage:set")));
    EXPECT_FALSE(storage->get(userKey).has_value());
}
