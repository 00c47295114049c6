/*
 * Reads and writes one record in local storage; a record that fails to parse is logged and read as
 * absent, so callers treat damaged and missing data alike.
 */
#include "app_info_data_provider.h"

#include "logging/app_logs.h"

std::optional<AppInfo> AppInfoDataProvider::getAppInfo() const
{
    const std::optional<LocalStorage::Map> record = localStorage->get(key());
    if (!record)
        return std::nullopt;
    try {
        return AppInfo::fromJson(*record);
    } catch (...) {
        appLogs->e(QStringLiteral("AppInfoDataProvider:getAppInfo"), LogError::current());
        return std::nullopt;
    }
}

void AppInfoDataProvider::setAppInfo(const AppInfo &info)
{
    store(key(), info.toJson(), QStringLiteral("AppInfoDataProvider:setAppInfo"));
}
