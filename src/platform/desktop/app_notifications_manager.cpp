/*
 * Passes notification requests to the platform's notifier without waiting for the outcome.
 * initialization() must run first, because it fetches the notifier that the other methods share.
 * Before that, show() logs and reports an error, while clear() and requestPermissions() only log
 * their call. Each notifier task goes to detach() with a label naming the operation.
 */
#include "app_notifications_manager.h"

#include "async/detach.h"
#include "desktop/notifier.h"
#include "desktop/unimplemented_error.h"
#include "logging/app_logs.h"
#include "reporting/error_reporter.h"

Lazy<AppNotificationsManager> appNotify;

bool AppNotificationsManager::isPlatformCompliant()
{
    appLogs->d(QStringLiteral("AppNotificationsManager:isPlatformCompliant"));
    return true;
}

QCoro::Task<bool> AppNotificationsManager::initialization()
{
    appLogs->d(QStringLiteral("AppNotify:initialization"));
    appLogs->d(QStringLiteral("AppNotificationsManager:complianceCheck"));
    if (!isPlatformCompliant())
        throw UnimplementedError(
            QStringLiteral("AppNotificationsManager: is not current platform (") + currentPlatform()
            + u") compliant");
    // A borrowed pointer: create() returns a reference to the process's one notifier, so nothing
    // here deletes it. It has to be set before the calls below, which skip their work while it is
    // null.
    m_notifier = &Notifier::create();
    // The facility sets itself up in the background; notifications asked for meanwhile wait.
    detach(m_notifier->init(), QStringLiteral("AppNotify:initialization"));
    requestPermissions();
    clear();
    // None of the tasks above is awaited, so true means that set-up was started, not that it
    // succeeded.
    co_return true;
}

void AppNotificationsManager::show(const QString &title, const QString &body, bool isSound)
{
    appLogs->d(QStringLiteral("AppNotify:show"));
    if (!m_notifier) {
        // Start-up initialises the manager before any caller exists; a caller that comes earlier
        // gets a reported error instead of a crash.
        const LogError error(QStringLiteral("StateError"),
                             QStringLiteral("AppNotify: show before initialization"));
        appLogs->e(QStringLiteral("AppNotify:show"), error);
        errorReporter->captureError(error);
        return;
    }
    detach(m_notifier->show(title, body, isSound), QStringLiteral("AppNotify:show"));
}

void AppNotificationsManager::clear()
{
    appLogs->d(QStringLiteral("AppNotify:clear"));
    if (m_notifier)
        detach(m_notifier->clear(), QStringLiteral("AppNotify:clear"));
}

void AppNotificationsManager::requestPermissions()
{
    appLogs->d(QStringLiteral("AppNotify:requestPermissions"));
    if (m_notifier)
        detach(m_notifier->requestPermissions(), QStringLiteral("AppNotify:requestPermissions"));
}
