#pragma once

#include "api_data_providers/tpx_version_api_data_provider.h"
#include "app_info_data_providers/app_info_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// How urgently the version that ran last should be replaced, by the service's update check.
class VersionRepository final
{
public:
    VersionRepository(std::unique_ptr<AppInfoDataProvider> store,
                      std::unique_ptr<TPXVersionAPIDataProvider> api);

    // "none" or the service's severity text for the stored identity. Fails at once when no
    // identity is stored; request failures arrive as API exceptions.
    QCoro::Task<QString> checkVersion();

private:
    std::unique_ptr<AppInfoDataProvider> m_store;
    std::unique_ptr<TPXVersionAPIDataProvider> m_api;
};
