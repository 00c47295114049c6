#pragma once

#include "logging/app_logs.h"
#include "store_data_providers/settings_data_provider.h"

#include <QString>

// The one way a settings screen writes: read the whole settings afresh (never a copy taken
// earlier, since other holders write meanwhile), change one field, store the whole without
// waiting for the disk.
template <typename Change>
void updateStoredSettings(SettingsDataProvider &provider, const QString &where, Change change)
{
    appLogs->d(where);
    Settings settings = provider.getSettings().value_or(Settings::defaultState());
    change(settings);
    provider.setSettings(settings);
}

inline Settings readStoredSettings(const SettingsDataProvider &provider)
{
    return provider.getSettings().value_or(Settings::defaultState());
}
