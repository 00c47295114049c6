/*
 * Checks that NotificationTaskbarRepository logs each call and then passes it to its taskbar
 * object, which picks the badge to show. The fixture points DesktopBus at a connection that isn't
 * open, so the calls have to succeed with no desktop listening.
 */
#include "desktop/app_window_manager.h"
#include "desktop/desktop_bus.h"
#include "log_capture.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "printers.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace {

class NotificationTaskbarRepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No bus: the launcher is not there, which callers never notice.
        DesktopBus::useSession(QDBusConnection(QStringLiteral("no-bus")));
        // Blocks until the window manager is ready; the test body starts only after that.
        QCoro::waitFor(appWindowManager->ensureInitialized());
    }
    void TearDown() override
    {
        // Both are process-wide, so they are reset to keep this setup from leaking into other
        // tests.
        appWindowManager.reset();
        DesktopBus::reset();
    }
    NotificationTaskbarRepository repository;
    LogCapture logs;
};

TEST_F(NotificationTaskbarRepositoryTest, TheRepositoryLogsThenHandsTheCountToTheTaskbar)
{
    repository.setNotificationNumber(12);
    // Counts above nine share one badge, so 12 gives "9+".
    EXPECT_EQ(repository.taskbar().shownStem(), QStringLiteral("9+"));
    repository.clearNotification();
    EXPECT_EQ(repository.taskbar().shownStem(), QString());
    EXPECT_EQ(logs.matching({QStringLiteral("NotificationTaskbarRepository:"),
                             QStringLiteral("WindowsNotificationTaskbar:")}),
              QStringList({QStringLiteral("NotificationTaskbarRepository:setNotificationNumber"),
                           QStringLiteral("WindowsNotificationTaskbar:setNotificationNumber"),
                           QStringLiteral("NotificationTaskbarRepository:clearNotification"),
                           QStringLiteral("WindowsNotificationTaskbar:clearNotification")}));
}

} // namespace
