#pragma once

#include "store_data_providers/store_data_provider.h"
#include "version/app_info.h"

#include <optional>

// The identity of the version that ran last, under "app_info".
class AppInfoDataProvider final : public StoreDataProvider
{
public:
    static QString key() { return QStringLiteral("app_info"); }

    using StoreDataProvider::StoreDataProvider;

    // The stored identity, at once; nothing when none is stored or it cannot be read (logged at
    // error level).
    [[nodiscard]] std::optional<AppInfo> getAppInfo() const;
    // Stores info.toJson() without waiting for the write.
    void setAppInfo(const AppInfo &info);
};
