/*
 * Stores the inbound decline rule and the user's STUN server, and reports the outcome of the STUN
 * form. A decline change is stored and then emitted; a STUN text is checked first and reaches the
 * store only when valid. A reset discards the form and rebuilds the state from what is stored.
 */
#include "settings/voip_settings_bloc.h"

#include "logging/log_error.h"
#include "settings/settings_update.h"

VoIPSettingsBloc::VoIPSettingsBloc(std::shared_ptr<SettingsDataProvider> settings)
    : Bloc(VoIPSettingsState::fromSettings(readStoredSettings(*settings).voIPSettings))
    , m_settings(std::move(settings))
{
    appLogs->d(QStringLiteral("VoIPSettingsBloc:constructor"));
    on<VoIPSettingsUpdateDeclineInboundEvent>(
        &VoIPSettingsBloc::_voIPSettingsUpdateDeclineInboundEvent);
    on<VoIPSettingsUpdateUserSTUNServerEvent>(
        &VoIPSettingsBloc::_voIPSettingsUpdateUserSTUNServerEvent);
    on<ResetUserSTUNServerFormEvent>(&VoIPSettingsBloc::_resetUserSTUNServerFormEvent);
}

QCoro::Task<> VoIPSettingsBloc::_voIPSettingsUpdateDeclineInboundEvent(
    VoIPSettingsUpdateDeclineInboundEvent e, Emit emit)
{
    // Storing and emitting share one try block: if storing throws, the emission is skipped, the
    // state keeps the old rule and the error goes to the log.
    try {
        updateStoredSettings(*m_settings,
                             QStringLiteral("VoIPSettingsBloc:_voIPSettingsUpdateDeclineInboundEvent"),
                             [&](Settings &s) { s.voIPSettings.declineInbound = e.declineInbound; });
        emit(state().copyWith({.declineInbound = e.declineInbound}));
    } catch (...) {
        appLogs->e(QStringLiteral("VoIPSettingsBloc:_voIPSettingsUpdateDeclineInboundEvent"),
                   LogError::current());
    }
    co_return;
}

QCoro::Task<> VoIPSettingsBloc::_voIPSettingsUpdateUserSTUNServerEvent(
    VoIPSettingsUpdateUserSTUNServerEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPSettingsBloc:_VoIPSettingsUpdateUserSTUNServerEvent"));
    const STUNServer input = STUNServer::dirty(e.stunServer);
    // Stays canceled for an invalid text. The store is then untouched, but the rejected input is
    // still emitted, so the form can go on showing what was typed.
    FormSubmissionStatus status = FormSubmissionStatus::canceled;
    if (input.isValid()) {
        status = FormSubmissionStatus::success;
        // Empty removes the user's server; otherwise only the address itself is kept.
        const QString stored =
            e.stunServer.isEmpty() ? QString() : VoIPSettings::stunAddressOf(e.stunServer).value_or(QString());
        Settings settings = readStoredSettings(*m_settings);
        settings.voIPSettings.userSTUNServer = stored;
        m_settings->setSettings(settings);
    }
    emit(state().copyWith({.stunServer = input, .formStatus = status}));
    co_return;
}

QCoro::Task<> VoIPSettingsBloc::_resetUserSTUNServerFormEvent(ResetUserSTUNServerFormEvent, Emit emit)
{
    // Reading afresh also replaces the typed text by the stored address and puts the form status
    // back to initial.
    emit(VoIPSettingsState::fromSettings(readStoredSettings(*m_settings).voIPSettings));
    co_return;
}
