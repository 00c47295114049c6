/*
 * Starts an Xvfb server and the helper program's window on it, then reads the window's properties
 * back with xprop and xwininfo. The helper prints its window id first, which ask() needs for its
 * queries; afterwards it takes commands on standard input and confirms them on standard output.
 * Each test gets its own server, and the environment built in SetUp points both the helper and the
 * tools at it.
 */
#include "desktop_test_util.h"
#include "printers.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

// The managed window on a real X server (Xvfb, no window manager): what a window manager reads to
// keep the window on top and within its size limits must reach the server.
namespace {

class WindowX11Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        xvfb.setProgram(QStringLiteral("Xvfb"));
        // -displayfd: the server takes a free display number and writes it when it is ready.
        xvfb.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1024x900x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
        xvfb.setStandardErrorFile(QProcess::nullDevice());
        endsWithTest(xvfb);
        xvfb.start();
        ASSERT_TRUE(xvfb.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return xvfb.canReadLine(); }, 20000));
        // The line holds the bare number, so "99" becomes the display name ":99".
        display = u':' + QString::fromUtf8(xvfb.readLine().trimmed());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        // Overrides an inherited platform choice such as offscreen, under which no X window would
        // exist to inspect.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    void TearDown() override
    {
        // The application goes first, while its server still runs; the other way round it would
        // lose its display connection before being asked to end.
        for (QProcess *p : {&app, &xvfb}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    QByteArray appLine()
    {
        if (!waitUntil([&] { return app.canReadLine(); }, 20000))
            return "(nothing)";
        return app.readLine().trimmed();
    }
    // The output of an X client tool about the window.
    QString ask(const QString &tool, const QStringList &arguments)
    {
        // Naming the window with -id keeps the tools from waiting for a mouse click to select one.
        // A timeout gives an empty string, in which no expected property is found.
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(tool, QStringList{QStringLiteral("-id"), windowId} + arguments);
        if (!p.waitForFinished(20000))
            return {};
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QProcess xvfb;
    QProcess app;
    QString display;
    QString windowId;
    QProcessEnvironment env;
};

TEST_F(WindowX11Test, TheWindowSystemSeesTitleLimitsAndStayingOnTop)
{
    app.setProcessEnvironment(env);
    endsWithTest(app);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(QStringLiteral(DESKTOP_TEST_HELPER), {QStringLiteral("window")});
    ASSERT_TRUE(app.waitForStarted(5000));
    const QByteArray line = appLine();
    ASSERT_TRUE(line.startsWith("window ")) << line.toStdString();
    // Skips the seven characters of "window " and keeps the id. It must be set before the first
    // ask().
    windowId = QString::fromUtf8(line.mid(7));

    const QString properties = ask(QStringLiteral("xprop"), {});
    EXPECT_TRUE(properties.contains(u"_NET_WM_NAME(UTF8_STRING) = \"Calvora Tellafon\""))
        << properties.toStdString();
    EXPECT_TRUE(properties.contains(u"program specified minimum size: 320 by 568"));
    EXPECT_TRUE(properties.contains(u"program specified maximum size: 600 by 800"));
    EXPECT_TRUE(properties.contains(u"_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(properties.contains(u"WM_DELETE_WINDOW"))
        << "the close button reaches the application";

    const QString info = ask(QStringLiteral("xwininfo"), {});
    // The size lies within both limits: 400 between 320 and 600, 710 between 568 and 800.
    EXPECT_TRUE(info.contains(u"Width: 400")) << info.toStdString();
    EXPECT_TRUE(info.contains(u"Height: 710"));
    EXPECT_TRUE(info.contains(u"Map State: IsViewable"));

    // Switching "always on top" keeps the same window on screen (no new window, no unmapping).
    app.write("ontop 0\n");
    // Waiting for the confirmation keeps the query below from running before the command has been
    // handled.
    EXPECT_EQ(appLine(), "done ontop 0");
    EXPECT_TRUE(ask(QStringLiteral("xwininfo"), {}).contains(u"Map State: IsViewable"));
    app.write("ontop 1\n");
    EXPECT_EQ(appLine(), "done ontop 1");
    EXPECT_TRUE(ask(QStringLiteral("xwininfo"), {}).contains(u"Map State: IsViewable"));

    app.write("quit\n");
    // A normal end is checked here, because TearDown would otherwise terminate the process and
    // hide a quit that does nothing.
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
