/*
 * Sends the stored app identity to the update check and hands back its answer.
 */
#include "version_repository.h"

#include "logging/app_error.h"
#include "logging/app_logs.h"

VersionRepository::VersionRepository(std::unique_ptr<AppInfoDataProvider> store,
                                     std::unique_ptr<TPXVersionAPIDataProvider> api)
    : m_store(std::move(store))
    , m_api(std::move(api))
{}

QCoro::Task<QString> VersionRepository::checkVersion()
{
    appLogs->d(QStringLiteral("VersionRepository:checkVersion"));
    const std::optional<AppInfo> info = m_store->getAppInfo();
    if (!info)
        throw AppError(QStringLiteral("VersionRepository:checkVersion no stored app info"));
    // info lives in the coroutine frame, so its fields stay valid while the request is suspended.
    // An exception from the request passes on to the awaiting caller.
    co_return co_await m_api->checkTPXVersion(info->name, info->branch, info->version, info->commit,
                                              info->platform);
}
