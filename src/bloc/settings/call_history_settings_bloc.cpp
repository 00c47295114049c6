/*
 * Keeps two call history values, a period and a limit, in step between the stored settings and the
 * state. The state starts from the stored values; each event then edits one stored field and emits
 * a copy of the state with the same value.
 */
#include "settings/call_history_settings_bloc.h"

#include "settings/settings_update.h"

// The base is built first, so it reads through settings before the member initializer moves the
// pointer away.
CallHistorySettingsBloc::CallHistorySettingsBloc(std::shared_ptr<SettingsDataProvider> settings)
    : Bloc(CallHistorySettingsState::fromSettings(readStoredSettings(*settings).callHistorySettings))
    , m_settings(std::move(settings))
{
    appLogs->d(QStringLiteral("CallHistorySettingsBloc:constructor"));
    on<CallHistorySettingsUpdatePeriodInDaysEvent>(
        &CallHistorySettingsBloc::_callHistorySettingsUpdatePeriodInDaysEvent);
    on<CallHistorySettingsUpdateCallsLimitEvent>(
        &CallHistorySettingsBloc::_callHistorySettingsUpdateCallsLimitEvent);
}

QCoro::Task<> CallHistorySettingsBloc::_callHistorySettingsUpdatePeriodInDaysEvent(
    CallHistorySettingsUpdatePeriodInDaysEvent event, Emit emit)
{
    // The store comes before the emit, so an exception here leaves the state at the old value.
    updateStoredSettings(
        *m_settings,
        QStringLiteral("CallHistorySettingsBloc:_callHistorySettingsUpdatePeriodInDaysEvent"),
        [&](Settings &s) { s.callHistorySettings.periodInDays = event.periodInDays; });
    emit(state().copyWith({.periodInDays = event.periodInDays}));
    co_return;
}

QCoro::Task<> CallHistorySettingsBloc::_callHistorySettingsUpdateCallsLimitEvent(
    CallHistorySettingsUpdateCallsLimitEvent event, Emit emit)
{
    updateStoredSettings(
        *m_settings, QStringLiteral("CallHistorySettingsBloc:_callHistorySettingsUpdateCallsLimitEvent"),
        [&](Settings &s) { s.callHistorySettings.callsLimit = event.callsLimit; });
    emit(state().copyWith({.callsLimit = event.callsLimit}));
    co_return;
}
