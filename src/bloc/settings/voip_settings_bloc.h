/*
 * Models the call settings form: the decline rule, the STUN input and the outcome of its last
 * submission. fromSettings gives a fresh form, and copyWith carries each later change. The STUN
 * text is held as a STUNServer input, so its validity travels with the state.
 */
#pragma once

#include "base/bloc.h"
#include "login/form_inputs/stun_server.h"
#include "settings/voip_settings.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

class SettingsDataProvider;

// The handlers of this state holder use three of these values: initial after loading or a reset,
// success for a stored STUN text and canceled for an invalid one.
enum class FormSubmissionStatus { initial, inProgress, success, failure, canceled };

struct VoIPSettingsState
{
    STUNServer stunServer;
    FormSubmissionStatus formStatus = FormSubmissionStatus::initial;
    bool declineInbound = true;

    // The stored address is loaded as a dirty input, the same way as a typed one, and the status
    // starts again at initial whatever the previous submission gave.
    static VoIPSettingsState fromSettings(const VoIPSettings &g)
    {
        return {STUNServer::dirty(g.userSTUNServer), FormSubmissionStatus::initial,
                g.declineInbound};
    }
    // Empty optionals keep the current values. A decline change therefore leaves the STUN input
    // and its form status as they were.
    struct Changes
    {
        std::optional<STUNServer> stunServer = std::nullopt;
        std::optional<FormSubmissionStatus> formStatus = std::nullopt;
        std::optional<bool> declineInbound = std::nullopt;
    };
    [[nodiscard]] VoIPSettingsState copyWith(const Changes &c) const
    {
        return {c.stunServer.value_or(stunServer), c.formStatus.value_or(formStatus),
                c.declineInbound.value_or(declineInbound)};
    }
    bool operator==(const VoIPSettingsState &) const = default;
};

struct VoIPSettingsUpdateDeclineInboundEvent
{
    bool declineInbound;
};
struct VoIPSettingsUpdateUserSTUNServerEvent
{
    QString stunServer;
};
// Carries no data, because the handler takes everything it needs from the stored settings.
struct ResetUserSTUNServerFormEvent
{};
using VoIPSettingsEvent = std::variant<VoIPSettingsUpdateDeclineInboundEvent,
                                       VoIPSettingsUpdateUserSTUNServerEvent,
                                       ResetUserSTUNServerFormEvent>;

// The decline rule for incoming calls and the user's own STUN server. A STUN text is stored only
// while valid, and then only the "host:port" it holds: a remark around it would break every call.
class VoIPSettingsBloc final : public Bloc<VoIPSettingsEvent, VoIPSettingsState>
{
public:
    explicit VoIPSettingsBloc(std::shared_ptr<SettingsDataProvider> settings);

private:
    QCoro::Task<> _voIPSettingsUpdateDeclineInboundEvent(VoIPSettingsUpdateDeclineInboundEvent e,
                                                         Emit emit);
    QCoro::Task<> _voIPSettingsUpdateUserSTUNServerEvent(VoIPSettingsUpdateUserSTUNServerEvent e,
                                                         Emit emit);
    QCoro::Task<> _resetUserSTUNServerFormEvent(ResetUserSTUNServerFormEvent e, Emit emit);

    std::shared_ptr<SettingsDataProvider> m_settings;
};
