/*
 * Turns a message and an optional link into red snack-bar content and hands it to the nearest
 * host; with no host it logs a warning and shows nothing.
 */
#include "snack_bar_alert.h"

#include "kit/notices/snack_bar_host.h"
#include "kit/painting/app_colors.h"
#include "logging/app_logs.h"

SnackBarAlert::SnackBarAlert(QWidget *context, const QString &message, bool autoHide,
                             const QString &link, const QString &linkText)
{
    SnackBarHost *host = SnackBarHost::of(context);
    if (!host) {
        appLogs->w(QStringLiteral("SnackBarAlert: no snack-bar host above the context"));
        return;
    }
    SnackBarContent content;
    content.message = message;
    content.link = link;
    content.linkText = linkText;
    content.background = QColor::fromRgba(AppColors::alertRed);
    content.textColor = Qt::white;
    // Setting this colour is what makes the bar build its "Dismiss" button.
    content.actionColor = QColor(Qt::white);
    content.duration = autoHide ? duration : untilDismissed;
    host->showSnackBar(content);
}
