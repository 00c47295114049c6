#include "log_capture.h"
#include "printers.h"
#include "storage/encrypted_local_storage.h"
#include "storage/storage_checker.h"
#include "storage/storage_error.h"
#include "storage_fixture.h"
#include "task_runner.h"

#include <gtest/gtest.h>

using testtasks::run;

TEST(StorageChecker, DeletesAFileThatIsNotJsonAndTheStorageStartsEmpty)
{
    StorageFolder folder;
    folder.writePreferences("{\"ts\": \"abc\", broken");
    LogCapture log;
    run(StorageChecker::ensureInitialized(folder.preferences()));
    EXPECT_FALSE(QFile::exists(folder.preferences()));
    bool logged = false;
    for (const auto &e : log.entries())
        logged
            = logged
              || (e.level == LogLevel::Error && e.message == u"StorageChecker:ensureInitialized");
    EXPECT_TRUE(logged);

    EncryptedLocalStorage storage(folder.options(std::make_shared<FakeKeychain>()));
    run(storage.init());
    EXPECT_FALSE(storage.get(QStringLiteral("_user")).has_value());
    EXPECT_EQ(folder.entries().size(), 3);
}

TEST(StorageChecker, LeavesAGoodFileAndAMissingOneAlone)
{
    StorageFolder folder;
    run(StorageChecker::ensureInitialized(folder.preferences()));
    EXPECT_FALSE(QFile::exists(folder.preferences()));

    folder.writeEntries({{QStringLiteral("locale"), QStringLiteral("ru")}});
    const QByteArray before = folder.rawPreferences();
    LogCapture log;
    run(StorageChecker::ensureInitialized(folder.preferences()));
    EXPECT_EQ(folder.rawPreferences(), before);
    for (const auto &e : log.entries())
        EXPECT_NE(e.level, LogLevel::Error);
}

TEST(StorageChecker, PassesOnAFailureOtherThanTheFormat)
{
    StorageFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.preferences()));
    EXPECT_THROW(run(StorageChecker::ensureInitialized(folder.preferences())), StorageError);
    EXPECT_TRUE(QFileInfo(folder.preferences()).isDir());
}
