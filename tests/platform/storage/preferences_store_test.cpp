/*
 * Exercises the store behind the preferences file: a change alters memory at once, and the file is
 * written later from the event loop, when the last holder lets go, or when the application quits.
 * The tasks returned by setString(), remove() and clear() answer whether the write succeeded, and
 * a caller may drop them. Opening reads the file straight away, so malformed or unreadable content
 * shows as an exception from open(). StorageFolder gives each test its own directory and a view of
 * the file that bypasses the store.
 */
#include "printers.h"
#include "storage/preferences_format_error.h"
#include "storage/preferences_store.h"
#include "storage_fixture.h"
#include "task_runner.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using testtasks::run;

namespace {

// Gives only the permission bits, so 0600 means read and write for the owner alone. A failed stat
// gives 0, so a missing file cannot pass for a private one.
mode_t fileMode(const QString &path)
{
    struct stat st
    {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

} // namespace

TEST(PreferencesStore, ChangesAreSeenAtOnceAndReachThePrivateFileAfterwards)
{
    StorageFolder folder;
    auto store = PreferencesStore::open(folder.preferences());
    // The three tasks are held, not awaited, so the event loop has not turned when memory and the
    // missing file are checked below.
    auto first = store->setString(QStringLiteral("a"), QStringLiteral("1"));
    auto second = store->setString(QStringLiteral("b"), QStringLiteral("2"));
    auto third = store->remove(QStringLiteral("a"));
    // In memory at once, before any write.
    EXPECT_FALSE(store->contains(QStringLiteral("a")));
    EXPECT_EQ(store->getString(QStringLiteral("b")), QStringLiteral("2"));
    EXPECT_FALSE(QFile::exists(folder.preferences()));

    EXPECT_TRUE(run(std::move(first)));
    EXPECT_TRUE(run(std::move(second)));
    EXPECT_TRUE(run(std::move(third)));
    EXPECT_EQ(folder.entries(), (QJsonObject{{QStringLiteral("b"), QStringLiteral("2")}}));
    EXPECT_EQ(fileMode(folder.preferences()), 0600u);
}

TEST(PreferencesStore, OneStorePerFileWhileHeld)
{
    StorageFolder folder;
    auto a = PreferencesStore::open(folder.preferences());
    // The extra "/./" spells the same file differently, so the store must be found by the file
    // meant, not by the path text. Two stores on one file would each write their own memory over
    // the other's.
    auto b = PreferencesStore::open(folder.dir.path() + u"/./preferences.json");
    EXPECT_EQ(a.get(), b.get());
}

TEST(PreferencesStore, UnawaitedChangesAreWrittenWhenTheStoreIsLetGoAndReadBack)
{
    StorageFolder folder;
    {
        auto store = PreferencesStore::open(folder.preferences());
        // Nobody waits for these writes, and no event loop turn happens before the store goes.
        store->setString(QStringLiteral("k"), QStringLiteral("first"));
        store->setString(QStringLiteral("k"), QStringLiteral("second"));
        store->setString(QStringLiteral("t"), QStringLiteral("ünïcødé ✓"));
    }
    auto reopened = PreferencesStore::open(folder.preferences());
    EXPECT_EQ(reopened->getString(QStringLiteral("k")), QStringLiteral("second"));
    EXPECT_EQ(reopened->getString(QStringLiteral("t")), QStringLiteral("ünïcødé ✓"));
}

TEST(PreferencesStore, ClearEmptiesTheFile)
{
    StorageFolder folder;
    folder.writeEntries(
        {{QStringLiteral("x"), QStringLiteral("1")}, {QStringLiteral("y"), QStringLiteral("2")}});
    auto store = PreferencesStore::open(folder.preferences());
    EXPECT_EQ(store->keys().size(), 2);
    EXPECT_TRUE(run(store->clear()));
    EXPECT_TRUE(store->keys().isEmpty());
    EXPECT_EQ(folder.entries(), QJsonObject());
}

struct BrokenFile
{
    const char *name;
    QByteArray content;
};
void PrintTo(const BrokenFile &c, std::ostream *os)
{
    *os << c.name;
}

class PreferencesStoreBrokenFile : public testing::TestWithParam<BrokenFile>
{};

TEST_P(PreferencesStoreBrokenFile, IsAFormatError)
{
    StorageFolder folder;
    folder.writePreferences(GetParam().content);
    EXPECT_THROW(PreferencesStore::open(folder.preferences()), PreferencesFormatError);
}

// The array is valid JSON but not an object at the top. The binary case passes its length, because
// its first byte is zero and a plain C string would end there.
INSTANTIATE_TEST_SUITE_P(Files, PreferencesStoreBrokenFile,
                         testing::Values(BrokenFile{"NotJson", "{\"a\": \"1\""},
                                         BrokenFile{"Empty", ""}, BrokenFile{"Array", "[\"a\"]"},
                                         BrokenFile{"Binary", QByteArray("\x00\xff\xfe", 3)}),
                         [](const auto &info) { return std::string(info.param.name); });

// One damaged member does not cost the others: texts load, the rest is left out, and the file as
// it was is kept beside it before anything is written over it.
TEST(PreferencesStore, MembersThatAreNotTextsAreLeftOutAndTheRestKept)
{
    StorageFolder folder;
    const QByteArray original(R"({"ts":"key","bad":1,"user":"sealed","worse":{"x":"y"}})");
    folder.writePreferences(original);
    auto store = PreferencesStore::open(folder.preferences());
    EXPECT_EQ(store->getString(QStringLiteral("ts")), QStringLiteral("key"));
    EXPECT_EQ(store->getString(QStringLiteral("user")), QStringLiteral("sealed"));
    EXPECT_FALSE(store->contains(QStringLiteral("bad")));
    EXPECT_FALSE(store->contains(QStringLiteral("worse")));
    QFile copy(folder.preferences() + u".damaged");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original);
}

TEST(PreferencesStore, AnUnreadableFileIsNotAFormatError)
{
    StorageFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.preferences())); // a folder where the file should be
    // The format error has its own handler ahead of the one for StorageError, so it fails the test
    // even if it is a kind of StorageError. Reaching the empty last handler is the pass.
    try {
        PreferencesStore::open(folder.preferences());
        FAIL() << "opened a folder";
    } catch (const PreferencesFormatError &) {
        FAIL() << "a read failure was taken for a format error";
    } catch (const StorageError &) {
    }
}

TEST(PreferencesStore, AFailedWriteAnswersFalseAndKeepsTheChangeInMemory)
{
    StorageFolder folder;
    // The file's folder cannot be made: a plain file stands in its way.
    QFile blocker(folder.dir.path() + u"/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file that is not there opens without an error; only the write meets the blocker.
    auto store = PreferencesStore::open(folder.dir.path() + u"/blocker/preferences.json");
    EXPECT_FALSE(run(store->setString(QStringLiteral("k"), QStringLiteral("v"))));
    EXPECT_EQ(store->getString(QStringLiteral("k")), QStringLiteral("v"));
}

TEST(PreferencesStore, PendingChangesAreWrittenWhenTheApplicationQuits)
{
    StorageFolder folder;
    auto store = PreferencesStore::open(folder.preferences());
    // The returned task is dropped and the store stays held, so neither an event loop turn nor the
    // store's end can write this: only the quit signal does.
    store->setString(QStringLiteral("width"), QStringLiteral("455.5"));
    ASSERT_FALSE(QFile::exists(folder.preferences()));
    // What QCoreApplication::exit() and the terminate path go through, without ending the tests.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                          Qt::DirectConnection));
    // A direct invocation runs the slots before it returns, so the file can be read at once.
    EXPECT_EQ(folder.entries().value(QStringLiteral("width")).toString(), QStringLiteral("455.5"));
}
