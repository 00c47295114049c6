/*
 * Unregisters the SIP line within a time limit, writes the preferences and closes the window. A
 * missing answer or a failed write is logged and does not stop the close.
 */
#include "core_final_close.h"

#include "async/signal_awaiter.h"
#include "desktop/app_window_manager.h"
#include "desktop/desktop_sleep_helper.h"
#include "logging/app_logs.h"
#include "storage/preferences_store.h"
#include "telephony/sip_ua_repository.h"

#include <QElapsedTimer>
#include <QPointer>
#include <algorithm>

QCoro::Task<> runFinalClose(SIPUARepository *line, std::chrono::milliseconds bound)
{
    appLogs->d(QStringLiteral("CoreCloseAppDialogView:finalClose"));
    appWindowManager->setPreventClose(false);
    QElapsedTimer elapsed;
    elapsed.start();
    // Fetched before dispose(), and held in a QPointer because the agent may be deleted during
    // dispose() or the wait.
    QPointer<SipUserAgent> ua = line ? line->userAgent() : nullptr;
    // A user agent stopped earlier has nothing left to unregister.
    const bool running = ua && !ua->isStopped();
    if (line)
        line->dispose();
    if (running && ua) {
        // Time spent in dispose() counts: of 2000 ms with 300 used, 1700 remain, and an overrun
        // gives 0 instead of a negative wait.
        const auto left = std::max<std::chrono::milliseconds>(
            std::chrono::milliseconds(0), bound - std::chrono::milliseconds(elapsed.elapsed()));
        const auto closed = co_await waitForSignal(ua.data(), &SipUserAgent::closed, left);
        if (!closed && ua)
            appLogs->w(QStringLiteral("CoreCloseAppDialogView:finalClose unregister not answered "
                                      "in time"));
    }
    if (!PreferencesStore::open()->flush())
        appLogs->w(QStringLiteral("CoreCloseAppDialogView:finalClose preferences not written"));
    DesktopSleepHelper::terminateWindow();
    appWindowManager->close();
}
