/*
 * Logs each badge change and forwards it to the taskbar object it owns, passing the number on
 * unchecked, zero and negatives included.
 */
#include "notification_taskbar_repository.h"

#include "logging/app_logs.h"

void NotificationTaskbarRepository::setNotificationNumber(int n)
{
    appLogs->d(QStringLiteral("NotificationTaskbarRepository:setNotificationNumber"));
    m_taskbar.setNotificationNumber(n);
}

void NotificationTaskbarRepository::clearNotification()
{
    appLogs->d(QStringLiteral("NotificationTaskbarRepository:clearNotification"));
    m_taskbar.clearNotification();
}
