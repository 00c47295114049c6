#pragma once

#include "settings/application_settings.h"

#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>
#include <functional>
#include <optional>

class QObject;

// What the main state holder needs of the desktop: the window, the system's sleep notices,
// desktop notices, connectivity and error reporting. Replaceable for tests.
class CoreDesktop
{
public:
    using Callback = std::function<void()>;

    virtual ~CoreDesktop() = default;

    // Window: size, limits, always on top and title from the settings, then shown and focused.
    virtual QCoro::Task<> setupWindowSize(ApplicationSettings settings) = 0;
    // The window's size; none while the window control is not initialised.
    virtual QCoro::Task<std::optional<QSizeF>> getSize() = 0;
    virtual void setPreventClose(bool preventClose) = 0;
    // The window's end-of-resize and close-request notices, until context is destroyed.
    virtual void listenWindow(QObject *context, Callback resized, Callback closeRequested) = 0;

    // Installs the process-wide sleep handler (replacing the one before); nothing runs once
    // owner is gone.
    virtual void installSleepHandler(Callback wokeUp, Callback terminateApp, QObject *owner) = 0;

    // A desktop notice; the body is plain text.
    virtual void notify(const QString &title, const QString &body, bool isSound) = 0;

    // One connectivity probe (false while the watcher has not started).
    virtual QCoro::Task<bool> isOnline() = 0;

    // The user named in error reports.
    virtual void setReportingUser(const QString &id, const QString &username,
                                  const QString &sip)
        = 0;
    virtual void clearReportingUser() = 0;
};

// The application's window manager, sleep helper, notifier, watcher and error reporter.
std::unique_ptr<CoreDesktop> makeAppCoreDesktop();
