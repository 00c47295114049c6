/*
 * Turns power notices into callbacks through one handler installed on systemPowerNotices. The
 * handler holds the callbacks itself, so it keeps working after the helper object is destroyed.
 */
#include "desktop_sleep_helper.h"

#include "desktop/system_power_notices.h"
#include "logging/app_logs.h"

#include <QCoreApplication>

DesktopSleepHelper::DesktopSleepHelper(Callback wokeUp, Callback terminateApp, QObject *owner)
{
    // A QPointer reads as null both when no owner was given and when the owner was deleted; this
    // flag tells the two cases apart.
    const bool owned = owner != nullptr;
    QPointer<QObject> guard(owner);
    systemPowerNotices->setHandler([wokeUp = std::move(wokeUp),
                                    terminateApp = std::move(terminateApp), owned,
                                    guard](const QString &notice) {
        appLogs->d(QStringLiteral("DesktopSleepHelper:onPowerNotice ") + notice);
        if (owned && !guard)
            return;
        try {
            if (notice == u"woke_up") {
                if (wokeUp)
                    wokeUp();
            } else if (notice == u"terminate_app") {
                if (terminateApp)
                    terminateApp();
                else
                    terminateWindow();
            }
        } catch (...) {
            // An exception from a callback ends here, so it cannot unwind into Qt's event
            // handling.
            appLogs->e(QStringLiteral("DesktopSleepHelper:onPowerNotice"), LogError::current());
        }
    });
}

void DesktopSleepHelper::terminateWindow()
{
    appLogs->d(QStringLiteral("DesktopSleepHelper:terminateWindow"));
    QCoreApplication::exit(0);
}
