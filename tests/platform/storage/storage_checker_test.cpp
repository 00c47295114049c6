/*
 * Covers the check made on the preferences file before a storage uses it. ensureInitialized() has
 * three outcomes: no value when the file is good or missing, the path of the moved file when the
 * content is not valid JSON, and a StorageError when the file cannot be read. The tests compare
 * bytes and directory contents, since the rule under test is that the stored data survives each of
 * these outcomes.
 */
#include "log_capture.h"
#include "printers.h"
#include "storage/encrypted_local_storage.h"
#include "storage/storage_checker.h"
#include "storage/storage_error.h"
#include "storage_fixture.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using testtasks::run;

// A damaged file is never deleted: it is moved aside with its bytes, and the storage starts empty.
TEST(StorageChecker, MovesAFileThatIsNotJsonAsideAndTheStorageStartsEmpty)
{
    StorageFolder folder;
    const QByteArray damaged("{\"ts\": \"abc\", broken");
    folder.writePreferences(damaged);
    LogCapture log;
    const std::optional<QString> aside = run(StorageChecker::ensureInitialized(folder.preferences()));
    EXPECT_FALSE(QFile::exists(folder.preferences()));
    ASSERT_TRUE(aside.has_value());
    QFile kept(*aside);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(QFileInfo(*aside).absolutePath(), QFileInfo(folder.preferences()).absolutePath());
    bool logged = false;
    for (const auto &e : log.entries())
        logged
            = logged
              || (e.level == LogLevel::Error && e.message == u"StorageChecker:ensureInitialized");
    EXPECT_TRUE(logged);

    // init() now finds no preferences file and makes a new one, which holds three entries
    // afterwards.
    EncryptedLocalStorage storage(folder.options(std::make_shared<FakeKeychain>()));
    run(storage.init());
    EXPECT_FALSE(storage.get(QStringLiteral("_user")).has_value());
    EXPECT_EQ(folder.entries().size(), 3);
}

TEST(StorageChecker, LeavesAGoodFileAndAMissingOneAlone)
{
    StorageFolder folder;
    EXPECT_FALSE(run(StorageChecker::ensureInitialized(folder.preferences())).has_value());
    // The check must not create the file it looks for.
    EXPECT_FALSE(QFile::exists(folder.preferences()));

    folder.writeEntries({{QStringLiteral("locale"), QStringLiteral("ru")}});
    const QByteArray before = folder.rawPreferences();
    LogCapture log;
    EXPECT_FALSE(run(StorageChecker::ensureInitialized(folder.preferences())).has_value());
    EXPECT_EQ(folder.rawPreferences(), before);
    for (const auto &e : log.entries())
        EXPECT_NE(e.level, LogLevel::Error);
}

// A file that cannot be read is not a damaged one: nothing is moved, deleted or started anew.
TEST(StorageChecker, PassesOnAFailureOtherThanTheFormat)
{
    StorageFolder folder;
    // A directory at the file's path cannot be read as a file whoever runs the test, unlike the
    // permission change in the next test.
    ASSERT_TRUE(QDir().mkpath(folder.preferences()));
    EXPECT_THROW(run(StorageChecker::ensureInitialized(folder.preferences())), StorageError);
    EXPECT_TRUE(QFileInfo(folder.preferences()).isDir());
}

TEST(StorageChecker, AnUnreadableFileIsLeftAsItIs)
{
    StorageFolder folder;
    folder.writeEntries({{QStringLiteral("locale"), QStringLiteral("ru")}});
    const QByteArray before = folder.rawPreferences();
    ASSERT_TRUE(QFile::setPermissions(folder.preferences(), QFileDevice::WriteOwner));
    // Root reads files whatever their mode, so the denied read cannot be staged there and the test
    // is skipped.
    if (QFile(folder.preferences()).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_THROW(run(StorageChecker::ensureInitialized(folder.preferences())), StorageError);
    // Reading is allowed again first, because rawPreferences() gives empty bytes for a file it
    // cannot open and the comparison would fail.
    ASSERT_TRUE(QFile::setPermissions(folder.preferences(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_EQ(folder.rawPreferences(), before);
    // The one file is preferences.json; a moved copy would make it two.
    EXPECT_EQ(QDir(folder.dir.path()).entryList(QDir::Files).size(), 1) << "nothing moved aside";
}
