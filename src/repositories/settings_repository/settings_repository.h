#pragma once

#include "api_data_providers/cloud_settings_data_provider.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// The settings: the shared store and, in the application's instance, the uploaded copy. The
// short-lived instance of the start-up has the store alone.
class SettingsRepository final
{
public:
    explicit SettingsRepository(std::shared_ptr<SettingsDataProvider> settings,
                                std::shared_ptr<UserDataProvider> users = nullptr,
                                std::unique_ptr<CloudSettingsDataProvider> cloud = nullptr);

    // A fresh copy of the stored settings, or the defaults (not stored) when there are none or
    // they cannot be read.
    [[nodiscard]] Settings getSettings() const;
    // Stores the settings; completes without waiting for the disk. Uploads nothing.
    QCoro::Task<> setSettings(Settings settings);
    // Uploads the stored settings under the stored user's sign-in name and answers the service's
    // flag; nothing when this instance has no upload. Fails at once without a stored user.
    QCoro::Task<std::optional<bool>> saveSettingsToCloud();

private:
    std::shared_ptr<SettingsDataProvider> m_settings;
    std::shared_ptr<UserDataProvider> m_users;
    std::unique_ptr<CloudSettingsDataProvider> m_cloud;
};
