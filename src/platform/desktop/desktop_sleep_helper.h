#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

// Connects the system's sleep, wake and terminate notices to the state holder that creates it.
// Constructing one installs the process-wide handler at once, replacing the one before; there is
// no removal. "woke_up" calls wokeUp; "terminate_app" calls terminateApp, or without one ends the
// application; "sleep" and anything else do nothing. Given an owner, the handler does nothing once
// the owner is gone.
class DesktopSleepHelper final
{
public:
    using Callback = std::function<void()>;

    explicit DesktopSleepHelper(Callback wokeUp = {}, Callback terminateApp = {},
                                QObject *owner = nullptr);

    // Ends the application through the platform (the event loop ends, so quit-time work runs).
    static void terminateWindow();
};
