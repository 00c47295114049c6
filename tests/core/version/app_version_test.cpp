/*
 * Checks the version service: the JSON form of its info record, the texts built from it and the
 * loading of branch and commit from two asset files. Name and version come from the build macros,
 * while most tests write the assets into a temporary directory and run initialization() to its end
 * through resultNow. The info is absent after a failed run, and a later run does not replace what
 * a successful one loaded.
 */
#include "../cache/task_result.h"
#include "logging/app_error.h"
#include "printers.h"
#include "version/app_version.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

AppInfo sample()
{
    return AppInfo{QStringLiteral("Calvora"), QStringLiteral("1.2.3"), QStringLiteral("main"),
                   QStringLiteral("0123456789abcdef0123456789abcdef01234567"),
                   QStringLiteral("linux")};
}

TEST(AppInfo, WritesItsMembersInOrderAndReadsThemBack)
{
    const AppInfo info = sample();
    // The dump is compared as text because that also pins the member order; comparing parsed
    // objects would say less about what is written.
    EXPECT_EQ(info.toJson().dump(),
              R"({"name":"Calvora","version":"1.2.3","branch":"main",)"
              R"("commit":"0123456789abcdef0123456789abcdef01234567","platform":"linux"})");
    EXPECT_EQ(AppInfo::fromJson(info.toJson()), info);
    AppInfo other = info;
    other.branch = QStringLiteral("release");
    EXPECT_FALSE(other == info);
}

struct BadJsonCase
{
    const char *name;
    const char *json;
};
void PrintTo(const BadJsonCase &c, std::ostream *os)
{
    *os << c.name;
}
class AppInfoBadJson : public ::testing::TestWithParam<BadJsonCase>
{};

TEST_P(AppInfoBadJson, IsRefused)
{
    const auto json = nlohmann::ordered_json::parse(GetParam().json);
    // A missing key and a wrong type raise different nlohmann exceptions; their common base class
    // covers both.
    EXPECT_THROW(AppInfo::fromJson(json), nlohmann::json::exception);
}

// The first three rows each spoil one member of an otherwise valid object. The last has the right
// values in the right order but no keys, so reading by position is ruled out.
INSTANTIATE_TEST_SUITE_P(
    Version, AppInfoBadJson,
    ::testing::Values(
        BadJsonCase{"MissingPlatform", R"({"name":"a","version":"1","branch":"b","commit":"c"})"},
        BadJsonCase{"NumberAsVersion",
                    R"({"name":"a","version":1,"branch":"b","commit":"c","platform":"linux"})"},
        BadJsonCase{"NullCommit",
                    R"({"name":"a","version":"1","branch":"b","commit":null,"platform":"linux"})"},
        BadJsonCase{"NotAnObject", R"(["a","1","b","c","linux"])"}),
    [](const auto &info) { return std::string(info.param.name); });

// The version service over asset files written by the test.
class AppVersionTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    // WriteOnly truncates, so a second write replaces the old content. The file is closed when f
    // goes out of scope, before any reader opens it. A failed ASSERT leaves only this helper, not
    // the calling test.
    void write(const char *name, const QByteArray &content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    AppVersion versionWith(const QByteArray &branch, const QByteArray &commit) const
    {
        write("git.branch", branch);
        write("git.commit", commit);
        AppVersion v(path("git.branch"), path("git.commit"));
        // A failure during loading is rethrown here, so a returned object has its info.
        resultNow(v.initialization());
        return v;
    }
};

struct NameCase
{
    const char *name;
    QByteArray commit;
    QString sipFullName;
    QString fullName;
};
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << c.name;
}
class AppVersionNames : public AppVersionTest, public ::testing::WithParamInterface<NameCase>
{};

TEST_P(AppVersionNames, BuildsTheUserAgentTexts)
{
    const NameCase &c = GetParam();
    // The newline after the branch must not show up in the texts: the expected prefix goes
    // straight from "feature/x" to a space.
    const AppVersion v = versionWith("feature/x\n", c.commit);
    EXPECT_EQ(v.sipFullName(), c.sipFullName);
    EXPECT_EQ(v.fullName(), c.fullName);
    EXPECT_EQ(v.sipUserAgent(), u"JsSIP " + c.sipFullName);
}

// The macros must be string literals, since they are joined with their neighbours at compile time.
// The branch here has to match the one the test writes.
const QString kPrefix = QStringLiteral(TPX_APP_NAME " " TPX_APP_VERSION " feature/x ");

// The SIP text shortens the commit to seven characters, the full text keeps it whole:
// "0123456789ab..." gives "0123456". A commit of five or seven characters is used unchanged in
// both, after trimming, so "  abcde  " gives "abcde".
INSTANTIATE_TEST_SUITE_P(
    Version, AppVersionNames,
    ::testing::Values(NameCase{"FortyCharacterCommit", "0123456789abcdef0123456789abcdef01234567\n",
                               u"L " + kPrefix + u"0123456",
                               u"linux " + kPrefix + u"0123456789abcdef0123456789abcdef01234567"},
                      NameCase{"FiveCharacterCommit", "  abcde  ", u"L " + kPrefix + u"abcde",
                               u"linux " + kPrefix + u"abcde"},
                      NameCase{"SevenCharacterCommit", "abcdefg", u"L " + kPrefix + u"abcdefg",
                               u"linux " + kPrefix + u"abcdefg"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppVersionTest, HoldsTheTrimmedAssetsAndKeepsThemOnASecondRun)
{
    AppVersion v = versionWith("\n main \r\n", "abc123\n");
    const AppInfo expected{QStringLiteral(TPX_APP_NAME), QStringLiteral(TPX_APP_VERSION),
                           QStringLiteral("main"), QStringLiteral("abc123"),
                           QStringLiteral("linux")};
    // info() is an optional; an empty one compares unequal, so this also proves that loading took
    // place.
    EXPECT_EQ(v.info(), expected);
    EXPECT_EQ(v.asJson(), expected.toJson());

    // The file now says def456, yet the second run reports success and the first commit stays.
    write("git.commit", "def456");
    EXPECT_TRUE(resultNow(v.initialization()));
    EXPECT_EQ(v.info()->commit, u"abc123");
}

TEST_F(AppVersionTest, AMissingAssetFailsTheInitialisation)
{
    write("git.branch", "main");
    AppVersion v(path("git.branch"), path("missing.commit"));
    EXPECT_THROW(resultNow(v.initialization()), AppError);
    // The branch file was readable, but a half-filled record must not be left behind.
    EXPECT_FALSE(v.info());
}

// Uses the default asset locations. Branch and commit differ from build to build, so only their
// form is checked: not empty, trimmed, and the whole commit at the end of the full name.
TEST(AppVersion, ReadsTheAssetsTheBuildGenerated)
{
    AppVersion v;
    resultNow(v.initialization());
    ASSERT_TRUE(v.info());
    EXPECT_EQ(v.info()->name, QStringLiteral(TPX_APP_NAME));
    EXPECT_FALSE(v.info()->branch.isEmpty());
    EXPECT_FALSE(v.info()->commit.isEmpty());
    EXPECT_EQ(v.info()->commit, v.info()->commit.trimmed());
    EXPECT_TRUE(v.sipFullName().startsWith(u"L "));
    EXPECT_TRUE(v.fullName().endsWith(u' ' + v.info()->commit));
}

} // namespace
