/*
 * Gives each availability its translated text and turns stored indexes back into statuses.
 */
#include "app_status.h"

#include "i18n/translator.h"

QString AppStatusExtension::text(AppStatus status)
{
    switch (status) {
    case AppStatus::online: return i18n("Online");
    case AppStatus::dnd1h: return i18n("Do not disturb 1h");
    case AppStatus::dnd1d: return i18n("Do not disturb all day");
    case AppStatus::dnd: return i18n("Do not disturb");
    }
    return {};
}

std::optional<AppStatus> AppStatusExtension::fromIndex(qint64 index)
{
    // The upper bound is the last enumerator, so a status added after dnd must replace it here.
    if (index < 0 || index > qint64(AppStatus::dnd))
        return std::nullopt;
    return AppStatus(index);
}
