#pragma once

#include "settings/settings.h"
#include "store_data_providers/store_data_provider.h"

#include <QCoro/QCoroTask>
#include <optional>

// The settings under "settings". One instance is shared by all repositories; every reader takes
// a fresh copy (there is no cached copy and no change notice).
class SettingsDataProvider final : public StoreDataProvider
{
public:
    static QString key() { return QStringLiteral("settings"); }

    using StoreDataProvider::StoreDataProvider;

    // The stored settings, at once; nothing when none are stored or they cannot be read (logged
    // at error level; the entry stays until the next setSettings).
    [[nodiscard]] std::optional<Settings> getSettings() const;
    // Stores settings.toJson() without waiting for the write.
    void setSettings(const Settings &settings);
    void setDefaultSettings();
    QCoro::Task<> clear();
};
