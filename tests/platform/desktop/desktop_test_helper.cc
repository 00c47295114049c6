// A second process for the desktop tests. Modes (first argument):
//   links <command line...>  the start of the application as far as links go: hand the link to a
//                            running instance, or serve and print every link the handlers get
//                            (also the mode when started under another name, as a desktop entry
//                            would start it)
//   sleep                    a sleep helper without callbacks: a terminate notice ends the loop
//   window                   the managed window on the platform given by the environment; reads
//                            commands ("ontop 0", "ontop 1", "quit") on standard input
#include "desktop/app_deep_linking.h"
#include "desktop/app_links.h"
#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "desktop/desktop_sleep_helper.h"
#include "desktop/system_power_notices.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {
void say(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int links(QCoreApplication &app, QStringList arguments)
{
    switch (appLinks->start(arguments)) {
    case AppLinks::Role::Forwarded: say(QStringLiteral("forwarded")); return 0;
    case AppLinks::Role::Standalone: say(QStringLiteral("standalone")); break;
    case AppLinks::Role::Primary: break;
    }
    QObject::connect(appLinks.operator->(), &AppLinks::activated,
                     [] { say(QStringLiteral("activated")); });
    QCoro::waitFor(appDeepLinking->ensureInitialized());
    appDeepLinking->addVoIPHandler(std::make_shared<const AppDeepLinking::VoIPCallback>(
        [](const QString &number) { say(u"dial " + number); }));
    appDeepLinking->addVoIPSpyCallHandler(
        std::make_shared<const AppDeepLinking::VoIPSpyCallCallback>(
            [](const QString &number, const QString &spyId,
               const std::optional<QString> &clientId) {
                say(u"spy " + number + u' ' + spyId + u' '
                    + clientId.value_or(QStringLiteral("-")));
            }));
    appDeepLinking->addOauthHandler(std::make_shared<const AppDeepLinking::OauthCallback>(
        [](const QString &code) { say(u"oauth " + code); }));
    say(u"ready initial=" + appDeepLinking->getInitialNumber().value_or(QStringLiteral("-")));
    return app.exec();
}

int sleep(QCoreApplication &app)
{
    DesktopSleepHelper helper;
    // Everything sent so far (the subscription to logind) has reached the bus.
    if (systemPowerNotices->isWatchingLogind())
        DesktopBus::system().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    say(systemPowerNotices->isWatchingLogind() ? QStringLiteral("ready logind")
                                               : QStringLiteral("ready"));
    const int code = app.exec();
    say(QStringLiteral("loop ended ") + QString::number(code));
    return code;
}

int window(QApplication &app)
{
    QCoro::waitFor(appWindowManager->ensureInitialized());
    QCoro::waitFor(appWindowManager->setupWindowSize(WindowOptions{}));
    say(u"window " + QString::number(appWindowManager->window()->windowHandle()->winId()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&app] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        const QStringList commands = QString::fromUtf8(buffer, n).split(u'\n', Qt::SkipEmptyParts);
        for (const QString &command : commands) {
            if (command == u"quit") {
                app.quit();
                return;
            }
            if (command.startsWith(u"ontop "))
                appWindowManager->setAlwaysOnTop(command.endsWith(u'1'));
            // Let the window system see the change before answering.
            app.processEvents();
            say(u"done " + command);
        }
    });
    return app.exec();
}
} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == u"window") {
        QApplication app(argc, argv);
        return window(app);
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("calvora-tests-links"));
    if (mode == u"sleep")
        return sleep(app);
    QStringList arguments = app.arguments();
    if (mode == u"links")
        arguments.removeAt(1);
    return links(app, arguments);
}
