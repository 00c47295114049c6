#pragma once

#include "app_info_data_providers/app_info_data_provider.h"

#include <memory>
#include <optional>

// The stored identity of the version that ran last (start-up compares it with the running one).
class AppInfoRepository final
{
public:
    explicit AppInfoRepository(std::unique_ptr<AppInfoDataProvider> store)
        : m_store(std::move(store))
    {}

    [[nodiscard]] std::optional<AppInfo> getAppInfo() const { return m_store->getAppInfo(); }
    void setAppInfo(const AppInfo &info) { m_store->setAppInfo(info); }

private:
    std::unique_ptr<AppInfoDataProvider> m_store;
};
