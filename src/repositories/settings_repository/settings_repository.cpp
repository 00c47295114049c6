#include "settings_repository.h"

#include "logging/app_error.h"

SettingsRepository::SettingsRepository(std::shared_ptr<SettingsDataProvider> settings,
                                       std::shared_ptr<UserDataProvider> users,
                                       std::unique_ptr<CloudSettingsDataProvider> cloud)
    : m_settings(std::move(settings))
    , m_users(std::move(users))
    , m_cloud(std::move(cloud))
{}

Settings SettingsRepository::getSettings() const
{
    return m_settings->getSettings().value_or(Settings::defaultState());
}

QCoro::Task<> SettingsRepository::setSettings(Settings settings)
{
    m_settings->setSettings(settings);
    co_return;
}

QCoro::Task<std::optional<bool>> SettingsRepository::saveSettingsToCloud()
{
    if (!m_cloud)
        co_return std::nullopt;
    const std::optional<User> user = m_users ? m_users->getUser() : std::nullopt;
    if (!user)
        throw AppError(QStringLiteral("SettingsRepository:saveSettingsToCloud no stored user"));
    // The service keeps the copy and hands it back at sign-in, where the accounts come fresh
    // anyway: their keys and tokens stay on this machine.
    Settings copy = getSettings();
    for (Account &account : copy.accountsSettings.accounts) {
        account.kongAuthKey.clear();
        account.apiToken.reset();
    }
    co_return co_await m_cloud->saveSettingsToCloud(user->username, copy);
}
