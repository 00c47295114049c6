/*
 * Checks how a link is found among the start arguments, how it is parsed, and how it reaches a
 * running instance through a local socket. AppLinksTest points the runtime and temporary folders
 * into a directory of its own, because the channel's location depends on them and on their
 * permissions. ChannelTest builds on it: it starts a primary instance there and connects to it as
 * a plain socket client. The shared appLinks is reset around each test, so the role and channel of
 * one test do not reach the next.
 */
#include "desktop/app_links.h"
#include "desktop_test_util.h"
#include "log_capture.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// One command line, with the program name first as in argv, and the link that must be found in it,
// if any.
struct ArgumentCase
{
    const char *name;
    QStringList arguments;
    std::optional<const char *> link;
};
// Tests are named by their row.
void PrintTo(const ArgumentCase &c, std::ostream *os)
{
    *os << c.name;
}

class LinkArgumentTest : public ::testing::TestWithParam<ArgumentCase>
{};

// The desktop entry starts the application as "calvora-tellafon %u".
TEST_P(LinkArgumentTest, TheLinkIsTheFirstArgumentWithAScheme)
{
    const ArgumentCase &c = GetParam();
    const std::optional<QString> link = AppLinks::linkArgument(c.arguments);
    if (c.link)
        EXPECT_EQ(link, QString::fromUtf8(*c.link));
    else
        EXPECT_EQ(link, std::nullopt);
}

// The first entry is skipped even when it looks like a link, as in ProgramIsNotALink. A colon
// alone is not enough: in /home/a/b:c a slash comes before it, so there is no scheme. Of two links
// the first wins.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, LinkArgumentTest,
    ::testing::Values(
        ArgumentCase{"NoArguments", {QStringLiteral("calvora-tellafon")}, std::nullopt},
        ArgumentCase{
            "OneLink", {QStringLiteral("calvora-tellafon"), QStringLiteral("tel:101")}, "tel:101"},
        ArgumentCase{"AfterOptions",
                     {QStringLiteral("calvora-tellafon"), QStringLiteral("--debug"),
                      QStringLiteral("callto:+380")},
                     "callto:+380"},
        ArgumentCase{"ProgramIsNotALink", {QStringLiteral("tel:101")}, std::nullopt},
        ArgumentCase{"FileNameIsNotALink",
                     {QStringLiteral("calvora-tellafon"), QStringLiteral("notes.txt")},
                     std::nullopt},
        ArgumentCase{"PathIsNotALink",
                     {QStringLiteral("calvora-tellafon"), QStringLiteral("/home/a/b:c")},
                     std::nullopt},
        ArgumentCase{"FirstOfTwo",
                     {QStringLiteral("calvora-tellafon"), QStringLiteral("tpxtel:a"),
                      QStringLiteral("tpxtel:b")},
                     "tpxtel:a"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseLink, AMalformedEscapeIsNoLink)
{
    // An escape needs two hexadecimal digits: %zz has none and the % at the end is cut short. In
    // both cases the whole link is given up instead of keeping the 12.
    EXPECT_TRUE(AppLinks::parseLink(QStringLiteral("tel:12%zz")).isEmpty());
    EXPECT_TRUE(AppLinks::parseLink(QStringLiteral("tel:12%")).isEmpty());
    EXPECT_TRUE(AppLinks::parseLink(QStringLiteral("   ")).isEmpty());
    // Blanks around the link are trimmed, while an encoded one inside it is kept and decoded:
    // 12%2034 gives "12 34".
    EXPECT_EQ(AppLinks::parseLink(QStringLiteral(" tel:12%2034 ")).path(), QStringLiteral("12 34"));
}

class AppLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // Environment variables belong to the whole process, so the old values are kept for
        // TearDown() to put back.
        savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        savedTmp = qgetenv("TMPDIR");
        // QDir::tempPath() follows TMPDIR on Unix, so the fallback folder is created inside this
        // test's own directory.
        qputenv("TMPDIR", QFile::encodeName(tmp.filePath(QStringLiteral("tmp"))));
        QDir().mkpath(tmp.filePath(QStringLiteral("tmp")));
        appLinks.reset();
    }
    void TearDown() override
    {
        appLinks.reset();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTmp);
    }
    // Creates the folder and then sets its mode with chmod(), which the umask does not narrow as
    // it does the mode given at creation. The tests rely on the exact bits.
    QString folder(const QString &name, int mode)
    {
        const QString path = tmp.filePath(name);
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path;
    }

    QTemporaryDir tmp;
    QByteArray savedRuntime;
    QByteArray savedTmp;
    LogCapture logs;
};

TEST_F(AppLinksTest, TheChannelLivesOnlyInAFolderNobodyElseCanEnter)
{
    const QString runtime = folder(QStringLiteral("runtime"), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    EXPECT_EQ(QFileInfo(AppLinks::defaultChannelPath()).path(), runtime);

    // A runtime folder others may enter is not used: a private one in the temporary folder is.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder(QStringLiteral("shared"), 0755)));
    // Mode 0755 lets others enter, so the runtime folder is passed over. The fallback carries the
    // user's id in its name, which gives each user a folder of their own.
    const QString fallback = AppLinks::defaultChannelPath();
    EXPECT_EQ(QFileInfo(fallback).path(),
              tmp.filePath(QStringLiteral("tmp/calvora-tellafon-")) + QString::number(::getuid()));
    EXPECT_EQ(QFileInfo(QFileInfo(fallback).path()).permissions()
                  & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
}

TEST_F(AppLinksTest, WithoutAPrivateFolderTheApplicationRunsOnItsOwn)
{
    // With no runtime folder only the fallback is left, and the entry made below, open to all with
    // mode 0777, rules that out too.
    qunsetenv("XDG_RUNTIME_DIR");
    // Someone made the temporary folder's entry first, open to all.
    folder(QStringLiteral("tmp/calvora-tellafon-") + QString::number(::getuid()), 0777);
    EXPECT_EQ(AppLinks::defaultChannelPath(), QString());
    // Without a channel no other instance can be reached, but the link from the arguments is still
    // kept as the initial one.
    EXPECT_EQ(appLinks->start({QStringLiteral("calvora-tellafon"), QStringLiteral("tel:101")}),
              AppLinks::Role::Standalone);
    EXPECT_EQ(appLinks->initialLink(), QUrl(QStringLiteral("tel:101")));
    EXPECT_TRUE(logs.has(QStringLiteral("AppLinks:start no private folder")));
}

// The socket of an instance that crashed is taken over.
TEST_F(AppLinksTest, AStaleSocketIsReplaced)
{
    const QString path = folder(QStringLiteral("runtime"), 0700) + u"/stale.links";
    // Binding creates the socket file and closing does not remove it. What stays behind is a file
    // nobody listens on, as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds, so the zero from the initializer stays as
    // the terminator.
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(),
                 sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    // The file has to be there still, or start() would have nothing to replace and the test would
    // prove nothing.
    ASSERT_TRUE(QFileInfo::exists(path));

    appLinks->setChannelPath(path);
    appLinks->setTimeout(std::chrono::milliseconds(500));
    EXPECT_EQ(appLinks->start({QStringLiteral("calvora-tellafon")}), AppLinks::Role::Primary);
    EXPECT_EQ(appLinks->initialLink(), std::nullopt);
}

class ChannelTest : public AppLinksTest
{
protected:
    void SetUp() override
    {
        // The override hides the base version, which has to run first: it redirects the
        // environment and resets appLinks before the channel is set.
        AppLinksTest::SetUp();
        path = folder(QStringLiteral("runtime"), 0700) + u"/test.links";
        appLinks->setChannelPath(path);
        // The instance has to be the primary one, as only that one listens on the socket the
        // clients below connect to.
        ASSERT_EQ(appLinks->start({QStringLiteral("calvora-tellafon")}), AppLinks::Role::Primary);
        // connect() needs a plain pointer, which operator->() gives for the holder.
        QObject::connect(appLinks.operator->(), &AppLinks::activated, [this] { ++activations; });
        appLinks->subscribe(&context, [this](const QUrl &link) { received << link.toString(); });
    }
    QString path;
    QObject context;
    QStringList received;
    int activations = 0;
};

// Clients that are not the second start of the application (same user, any program).
TEST_F(ChannelTest, EachLineIsALinkConfirmedOnce)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    // Three lines, the middle one empty. Each gets its "ok", but only the two with text are passed
    // on as links.
    socket.write("tel:101\n\ncallto:202\n");
    QByteArray answers;
    ASSERT_TRUE(waitUntil([&] {
        // The answers may arrive in several pieces, so they are collected until three line ends
        // are there.
        answers += socket.readAll();
        return answers.count('\n') == 3;
    }));
    EXPECT_EQ(answers, "ok\nok\nok\n");
    EXPECT_EQ(received, QStringList({QStringLiteral("tel:101"), QStringLiteral("callto:202")}));
    // The whole exchange activates the application once, not once for each line.
    EXPECT_EQ(activations, 1);
}

TEST_F(ChannelTest, AnOverlongLineIsCutOff)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    // There is no line end in these 20000 bytes. The primary has to close the connection instead
    // of waiting for one, and nothing of it may arrive as a link.
    socket.write(QByteArray(20000, 'a'));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(received.isEmpty());
}

TEST_F(ChannelTest, AConnectionThatSaysNothingIsDropped)
{
    // The channel is already open by now, so the new limit has to apply to connections made after
    // it. Waiting up to 5000 ms leaves plenty of room beyond the 100.
    appLinks->setTimeout(std::chrono::milliseconds(100));
    QLocalSocket socket;
    socket.connectToServer(path);
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5000));
}

TEST_F(ChannelTest, TheSocketAdmitsOnlyItsUser)
{
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, ::getuid());
    // The mask 077 picks the group and other bits. Mode 0600 gives 0 and passes, while 0755 would
    // leave 055 and fail.
    EXPECT_EQ(info.st_mode & 077, 0u);
}

} // namespace
