#pragma once

#include "application_settings/application_settings_state.h"
#include "base/bloc.h"
#include "store_data_providers/settings_data_provider.h"

#include <memory>

// The window and language group of the settings. Every change re-reads the stored settings and
// writes them whole, so two instances never undo each other's changes.
class ApplicationSettingsBloc final : public Bloc<ApplicationSettingsEvent, ApplicationSettingsState>
{
public:
    explicit ApplicationSettingsBloc(std::shared_ptr<SettingsDataProvider> settings);

private:
    QCoro::Task<> _applicationSettingsUpdateAlwaysOnTopEvent(
        ApplicationSettingsUpdateAlwaysOnTopEvent event, Emit emit);
    QCoro::Task<> _applicationSettingsUpdateLangEvent(ApplicationSettingsUpdateLangEvent event,
                                                      Emit emit);
    QCoro::Task<> _applicationSettingsUpdateAppSizeEvent(ApplicationSettingsUpdateAppSizeEvent event,
                                                         Emit emit);
    // Reads the settings afresh, lets change edit the group and stores the whole.
    void update(const QString &where, const std::function<void(ApplicationSettings &)> &change);

    std::shared_ptr<SettingsDataProvider> m_settings;
};
