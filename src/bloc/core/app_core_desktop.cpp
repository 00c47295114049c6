/*
 * Implements the core's desktop interface by forwarding to process-wide services for the window,
 * notifications, connectivity and error reporting. The class holds no state of its own, so
 * instances share those services. Window signals travel the other way, from the window manager to
 * the callbacks given to listenWindow.
 */
#include "core/core_desktop.h"

#include "desktop/app_notifications_manager.h"
#include "desktop/app_window_manager.h"
#include "desktop/desktop_sleep_helper.h"
#include "net/app_internet_connection_checker.h"
#include "reporting/error_reporter.h"

#include <QObject>

namespace {

// The application's process-wide services.
class AppCoreDesktop final : public CoreDesktop
{
public:
    QCoro::Task<> setupWindowSize(ApplicationSettings settings) override
    {
        co_await appWindowManager->setupWindowSize(settings);
    }

    QCoro::Task<std::optional<QSizeF>> getSize() override
    {
        // The window manager answers at once; the coroutine just fits that answer to the
        // asynchronous interface.
        co_return appWindowManager->getSize();
    }

    void setPreventClose(bool preventClose) override
    {
        appWindowManager->setPreventClose(preventClose);
    }

    void listenWindow(QObject *context, Callback resized, Callback closeRequested) override
    {
        // context bounds the connection: Qt drops it when that object is destroyed, so the
        // callback is not called for a dead listener.
        QObject::connect(&appWindowManager.get(), &AppWindowManager::resized, context,
                         [resized] { resized(); });
        QObject::connect(&appWindowManager.get(), &AppWindowManager::closeRequested, context,
                         [closeRequested] { closeRequested(); });
    }

    void installSleepHandler(Callback wokeUp, Callback terminateApp, QObject *owner) override
    {
        DesktopSleepHelper(std::move(wokeUp), std::move(terminateApp), owner);
    }

    void notify(const QString &title, const QString &body, bool isSound) override
    {
        appNotify->show(title, body, isSound);
    }

    QCoro::Task<bool> isOnline() override
    {
        // The checker may not exist yet or any more. That counts as offline, so callers get an
        // answer instead of a failure.
        if (!appInternetChecker.exists())
            co_return false;
        co_return co_await appInternetChecker->isOnline();
    }

    void setReportingUser(const QString &id, const QString &username, const QString &sip) override
    {
        errorReporter->setUser(ErrorReporter::User{id, username, sip});
    }

    void clearReportingUser() override { errorReporter->clearUser(); }
};

} // namespace

std::unique_ptr<CoreDesktop> makeAppCoreDesktop()
{
    return std::make_unique<AppCoreDesktop>();
}
