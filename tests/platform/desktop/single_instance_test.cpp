#include "desktop_test_util.h"
#include "printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Two real starts of the application's link handling: the first serves, later ones (started with
// a link, as a desktop entry starts them) hand their link over and end.
namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        env = QProcessEnvironment::systemEnvironment();
        // The channel's folder: the user's runtime folder of this test (0700).
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    void TearDown() override
    {
        if (primary.state() != QProcess::NotRunning) {
            primary.terminate();
            if (!primary.waitForFinished(5000)) {
                primary.kill();
                primary.waitForFinished(5000);
            }
        }
    }

    void startPrimary(const QStringList &arguments, const QByteArray &expectedReady)
    {
        primary.setProcessEnvironment(env);
        endsWithTest(primary);
        primary.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        primary.start(QStringLiteral(DESKTOP_TEST_HELPER),
                      QStringList{QStringLiteral("links")} + arguments);
        ASSERT_TRUE(primary.waitForStarted(5000));
        ASSERT_EQ(nextLine(), expectedReady);
    }
    // The next line the primary prints, within 20 s.
    QByteArray nextLine()
    {
        if (!waitUntil([&] { return primary.canReadLine(); }, 20000))
            return "(nothing)";
        return primary.readLine().trimmed();
    }
    // A second start with the given arguments; answers what it printed.
    QByteArray secondStart(const QStringList &arguments)
    {
        QProcess second;
        second.setProcessEnvironment(env);
        endsWithTest(second);
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(QStringLiteral(DESKTOP_TEST_HELPER),
                     QStringList{QStringLiteral("links")} + arguments);
        // The primary answers on the event loop, which the waits below keep running.
        if (!waitUntil([&] { return second.state() == QProcess::NotRunning; }, 20000)) {
            second.kill();
            second.waitForFinished(5000);
            return "(still running)";
        }
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        return second.readAllStandardOutput().trimmed();
    }

    QTemporaryDir tmp;
    QProcessEnvironment env;
    QProcess primary;
};

TEST_F(SingleInstanceTest, LinksOfLaterStartsReachTheRunningInstancesHandlers)
{
    startPrimary({QStringLiteral("tel:+380441234567")}, "ready initial=+380441234567");

    EXPECT_EQ(secondStart({QStringLiteral("tel:+1%20(2)%203-4")}), "forwarded");
    EXPECT_EQ(nextLine(), "dial +1234");

    EXPECT_EQ(secondStart({QStringLiteral("tpxspy:?number=101&spyId=abc&clientId=7")}),
              "forwarded");
    EXPECT_EQ(nextLine(), "spy 101 abc 7");

    EXPECT_EQ(secondStart({QStringLiteral("calvora-oauth:?code=4%2F0Ab")}), "forwarded");
    EXPECT_EQ(nextLine(), "oauth 4/0Ab");

    EXPECT_EQ(secondStart({}), "forwarded");
    EXPECT_EQ(nextLine(), "activated");
}

TEST_F(SingleInstanceTest, AfterTheRunningInstanceEndsTheNextStartServes)
{
    startPrimary({}, "ready initial=-");
    primary.kill();
    ASSERT_TRUE(primary.waitForFinished(5000));
    // Killed: its socket is left behind.
    startPrimary({QStringLiteral("callto:555")}, "ready initial=555");
    EXPECT_EQ(secondStart({QStringLiteral("callto:556")}), "forwarded");
    EXPECT_EQ(nextLine(), "dial 556");
}

// The desktop entry as installed, found through its MIME types by xdg-open, starts a second
// instance with the link, which reaches the handler of the running one.
TEST_F(SingleInstanceTest, XdgOpenOfATelephoneLinkReachesTheRunningApplication)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString updateDatabase
        = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    const QString validate
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(xdgOpen.isEmpty()) << "xdg-utils is one of the project's packages";
    ASSERT_FALSE(updateDatabase.isEmpty()) << "desktop-file-utils is one of the project's packages";

    QProcess check;
    check.start(validate, {QStringLiteral(DESKTOP_ENTRY_FILE)});
    ASSERT_TRUE(check.waitForFinished(20000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();

    const QString applications = tmp.filePath(QStringLiteral("data/applications"));
    const QString bin = tmp.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(applications));
    ASSERT_TRUE(QDir().mkpath(bin));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(QStringLiteral("config"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(DESKTOP_ENTRY_FILE),
                            applications + u"/calvora-tellafon.desktop"));
    // The application's command, as the desktop entry names it.
    ASSERT_TRUE(QFile::link(QStringLiteral(DESKTOP_TEST_HELPER), bin + u"/calvora-tellafon"));

    QProcess database;
    database.start(updateDatabase, {applications});
    ASSERT_TRUE(database.waitForFinished(20000));
    ASSERT_EQ(database.exitCode(), 0);

    startPrimary({}, "ready initial=-");

    QProcessEnvironment desktop = env;
    desktop.insert(QStringLiteral("PATH"), bin + u':' + env.value(QStringLiteral("PATH")));
    desktop.insert(QStringLiteral("XDG_DATA_HOME"), tmp.filePath(QStringLiteral("data")));
    desktop.insert(QStringLiteral("XDG_DATA_DIRS"), tmp.filePath(QStringLiteral("data")));
    desktop.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    desktop.insert(QStringLiteral("XDG_CONFIG_DIRS"), tmp.filePath(QStringLiteral("config")));
    desktop.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    // xdg-open looks for scheme handlers only on a graphical session; nothing connects to it.
    desktop.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9999"));
    desktop.remove(QStringLiteral("BROWSER"));

    for (const QString &link :
         {QStringLiteral("callto:555%2012"), QStringLiteral("tpxtel:john.doe")}) {
        QProcess open;
        open.setProcessEnvironment(desktop);
        open.setProcessChannelMode(QProcess::MergedChannels);
        open.start(xdgOpen, {link});
        ASSERT_TRUE(waitUntil([&] { return open.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(open.exitCode(), 0) << open.readAll().toStdString();
    }
    EXPECT_EQ(nextLine(), "dial 55512");
    EXPECT_EQ(nextLine(), "dial johndoe");
}

} // namespace
