/*
 * Puts a message into green snack-bar content and hands it to the nearest host, or logs a warning
 * when there is none.
 */
#include "snack_bar_info.h"

#include "kit/notices/snack_bar_host.h"
#include "kit/painting/app_colors.h"
#include "logging/app_logs.h"

SnackBarInfo::SnackBarInfo(QWidget *context, const QString &message)
{
    SnackBarHost *host = SnackBarHost::of(context);
    if (!host) {
        appLogs->w(QStringLiteral("SnackBarInfo: no snack-bar host above the context"));
        return;
    }
    SnackBarContent content;
    content.message = message;
    content.background = QColor::fromRgba(AppColors::paleGreen);
    content.textColor = QColor::fromRgba(AppColors::paleGreenText);
    // With no actionColor set there is no button, so the bar goes by its timer or by being
    // replaced.
    content.duration = duration;
    host->showSnackBar(content);
}
