#pragma once

#include "desktop/windows_notification_taskbar.h"

// The counter badge on the taskbar entry: the number of messenger dialogs that wait.
class NotificationTaskbarRepository final
{
public:
    void setNotificationNumber(int n);
    void clearNotification();

    [[nodiscard]] const WindowsNotificationTaskbar &taskbar() const { return m_taskbar; }

private:
    WindowsNotificationTaskbar m_taskbar;
};
