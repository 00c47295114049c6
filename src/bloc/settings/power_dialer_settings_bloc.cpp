/*
 * Loads the stored power dialer settings into the state and keeps both in step. Each of the three
 * events carries one value: its handler edits that field of the stored settings, then emits a copy
 * of the state with the same value. The handlers await nothing.
 */
#include "settings/power_dialer_settings_bloc.h"

#include "settings/settings_update.h"

// The base reads the stored settings while the parameter still holds the pointer; m_settings takes
// it over afterwards.
PowerDialerSettingsBloc::PowerDialerSettingsBloc(std::shared_ptr<SettingsDataProvider> settings)
    : Bloc(PowerDialerSettingsState::fromSettings(readStoredSettings(*settings).powerDialerSettings))
    , m_settings(std::move(settings))
{
    appLogs->d(QStringLiteral("PowerDialerSettingsBloc:constructor"));
    on<PowerDialerSettingsUpdateisPriorityEvent>(
        &PowerDialerSettingsBloc::_onPowerDialerUpdateisPriorityEvent);
    on<PowerDialerSettingsUpdateDialingDurationEvent>(
        &PowerDialerSettingsBloc::_onPowerDialerUpdateDialingDurationEvent);
    on<PowerDialerSettingsUpdateTimeoutBetweenCallsEvent>(
        &PowerDialerSettingsBloc::_onPowerDialerUpdateTimeoutBetweenCallsEvent);
}

QCoro::Task<> PowerDialerSettingsBloc::_onPowerDialerUpdateisPriorityEvent(
    PowerDialerSettingsUpdateisPriorityEvent e, Emit emit)
{
    // If this throws, nothing is emitted and the state still shows the old flag.
    updateStoredSettings(*m_settings,
                         QStringLiteral("PowerDialerSettingsBloc:_onPowerDialerUpdateisPriorityEvent"),
                         [&](Settings &s) { s.powerDialerSettings.isPriority = e.isPriority; });
    emit(state().copyWith({.isPriority = e.isPriority}));
    // The co_return makes the function a coroutine; with neither it nor a co_await, no task would
    // be created to return.
    co_return;
}

QCoro::Task<> PowerDialerSettingsBloc::_onPowerDialerUpdateDialingDurationEvent(
    PowerDialerSettingsUpdateDialingDurationEvent e, Emit emit)
{
    updateStoredSettings(
        *m_settings, QStringLiteral("PowerDialerSettingsBloc:_onPowerDialerUpdateDialingDurationEvent"),
        [&](Settings &s) { s.powerDialerSettings.dialingDuration = e.dialingDuration; });
    emit(state().copyWith({.dialingDuration = e.dialingDuration}));
    co_return;
}

QCoro::Task<> PowerDialerSettingsBloc::_onPowerDialerUpdateTimeoutBetweenCallsEvent(
    PowerDialerSettingsUpdateTimeoutBetweenCallsEvent e, Emit emit)
{
    // The value goes into the settings as the event brings it, with no conversion here.
    updateStoredSettings(
        *m_settings,
        QStringLiteral("PowerDialerSettingsBloc:_onPowerDialerUpdateTimeoutBetweenCallsEvent"),
        [&](Settings &s) { s.powerDialerSettings.timeoutBetweenCalls = e.timeoutBetweenCalls; });
    emit(state().copyWith({.timeoutBetweenCalls = e.timeoutBetweenCalls}));
    co_return;
}
