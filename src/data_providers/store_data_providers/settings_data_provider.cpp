/*
 * Reads and writes the settings as one JSON map in local storage. A record that fails to parse is
 * logged and then reported like an absent one, so the result alone does not tell the two apart.
 */
#include "settings_data_provider.h"

#include "logging/app_logs.h"

std::optional<Settings> SettingsDataProvider::getSettings() const
{
    const std::optional<LocalStorage::Map> record = localStorage->get(key());
    if (!record)
        return std::nullopt;
    try {
        return Settings::fromJson(*record);
    } catch (...) {
        appLogs->e(QStringLiteral("SettingsDataProvider:getSettings"), LogError::current());
        return std::nullopt;
    }
}

void SettingsDataProvider::setSettings(const Settings &settings)
{
    store(key(), settings.toJson(), QStringLiteral("SettingsDataProvider:setSettings"));
}

void SettingsDataProvider::setDefaultSettings()
{
    setSettings(Settings::defaultState());
}

QCoro::Task<> SettingsDataProvider::clear()
{
    return localStorage->remove(key());
}
