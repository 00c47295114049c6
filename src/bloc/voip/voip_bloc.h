#pragma once

#include "base/abstract_listeners_bloc.h"
#include "call/voip_state.h"
#include "telephony/voip_line_listener.h"
#include "voip/voip_event.h"

#include <QSet>
#include <memory>
#include <vector>

class CallHistoryRefresher;
class CallSoundPlayer;
class CallerCrmLookup;
class PowerDialerLink;
class SettingsDataProvider;
class TelephonyDataStoreRepository;
class UserDataProvider;
class VoIPAuthentication;
class VoIPDesktop;
class VoIPLine;
class VoIPTimer;
class VoIPTimers;

// The call state machine of the signed-in period: the one listener of the SIP line, the decline
// rules and the call limit, the call ticker and the timers, and the handlers of every call event.
class VoIPBloc final : public AbstractListenersBloc<VoIPEvent, VoIPState>, public VoIPLineListener
{
public:
    // The collaborators; each must outlive the state holder.
    struct Deps
    {
        VoIPLine &line;
        std::shared_ptr<UserDataProvider> users;
        std::shared_ptr<SettingsDataProvider> settings;
        VoIPAuthentication &authentication;
        TelephonyDataStoreRepository &telephonyData;
        CallHistoryRefresher &callHistory;
        CallerCrmLookup &crm;
        PowerDialerLink &powerDialer;
        CallSoundPlayer &player;
        VoIPDesktop &desktop;
        VoIPTimers &timers;
    };

    // A stored user must exist.
    explicit VoIPBloc(Deps deps);
    ~VoIPBloc() override;

    void addListeners() override;
    void removeListeners() override;

    // A call may be placed soon (a widget that starts one is pointed at): the line readies the
    // call's media ahead. A hint; nothing is dialled.
    void callIsNear();

    // The SIP line's notifications.
    void callStateChanged(const std::shared_ptr<VoIPCall> &call,
                          const SipCallState &state) override;
    void registrationStateChanged(SipRegistrationState state,
                                  const std::optional<SipRegistrationCause> &cause) override;
    void transportStateChanged(SipTransportState state, const SipTransportCause &cause) override;
    void onNewMessage(const QString &message) override;

    // Tests: whether the ticker runs, how many registration retries are pending.
    [[nodiscard]] bool isTickerRunning() const { return bool(m_ticker); }
    [[nodiscard]] int pendingRetries() const;

private:
    // SIP callbacks.
    QString _getCallId(const std::shared_ptr<VoIPCall> &call) const;
    static QString _getCallRemoteNumber(const VoIPCall &call);
    void _incomingCall(const QString &id, const QString &number, const SipCallState &state);
    void _outgoingCall(const QString &id, const QString &number, const SipCallState &state);
    bool _isDeclineCall();
    void _decline(const QString &id, const QString &logLine);
    void _startTicker();
    void _onTick();
    void _stopTicker();
    void _powerDialerCallEndedEvent(const std::shared_ptr<ExtendedCall> &call, CallSipState state);
    void _stopRingtoneLater(const QString &endedId);
    void _scheduleRetry();
    void _connect();
    void _failure(const QString &handler, const QString &id);
    [[nodiscard]] std::optional<User> storedUser() const;
    [[nodiscard]] Settings storedSettings() const;
    [[nodiscard]] QString storedClientId(const QString &number) const;
    [[nodiscard]] qint64 now() const;

    // Handlers.
    QCoro::Task<> _tickCallVoipEvent(TickCallVoipEvent e, Emit emit);
    QCoro::Task<> _reconnectVoIPEvent(ReconnectVoIPEvent e, Emit emit);
    QCoro::Task<> _closeCallViewVoIPEvent(CloseCallViewVoIPEvent e, Emit emit);
    QCoro::Task<> _incomeCallVoIPEvent(IncomeCallVoIPEvent e, Emit emit);
    QCoro::Task<> _connectingCallVoIPEvent(ConnectingCallVoIPEvent e, Emit emit);
    QCoro::Task<> _progressCallVoIPEvent(ProgressCallVoIPEvent e, Emit emit);
    QCoro::Task<> _endCallVoIPEvent(EndCallVoIPEvent e, Emit emit);
    QCoro::Task<> _muteCallVoipEvent(MuteCallVoipEvent e, Emit emit);
    QCoro::Task<> _unmuteCallVoipEvent(UnmuteCallVoipEvent e, Emit emit);
    QCoro::Task<> _acceptCallControlVoIPEvent(AcceptCallControlVoIPEvent e, Emit emit);
    QCoro::Task<> _declineCallControlVoIPEvent(DeclineCallControlVoIPEvent e, Emit emit);
    QCoro::Task<> _endCallControlVoIPEvent(EndCallControlVoIPEvent e, Emit emit);
    QCoro::Task<> _muteCallControlVoipEvent(MuteCallControlVoipEvent e, Emit emit);
    QCoro::Task<> _unmuteCallControlVoipEvent(UnmuteCallControlVoipEvent e, Emit emit);
    QCoro::Task<> _holdCallControlVoipEvent(HoldCallControlVoipEvent e, Emit emit);
    QCoro::Task<> _unholdCallControlVoipEvent(UnholdCallControlVoipEvent e, Emit emit);
    QCoro::Task<> _changeActiveControlVoipEvent(ChangeActiveControlVoipEvent e, Emit emit);
    QCoro::Task<> _busyCallControlVoipEvent(BusyCallControlVoipEvent e, Emit emit);
    QCoro::Task<> _outgoingCallVoIPEvent(OutgoingCallVoIPEvent e, Emit emit);
    QCoro::Task<> _callTheNumberVoipEvent(CallTheNumberVoipEvent e, Emit emit);
    QCoro::Task<> _spyCallTheNumberVoipEvent(SpyCallTheNumberVoipEvent e, Emit emit);
    QCoro::Task<> _blindTransferVoipEvent(BlindTransferVoipEvent e, Emit emit);
    QCoro::Task<> _attendedTransferTheNumberVoipEvent(AttendedTransferTheNumberVoipEvent e,
                                                      Emit emit);
    QCoro::Task<> _transportConnectedEvent(TransportConnectedEvent e, Emit emit);
    QCoro::Task<> _transportDisconnectedEvent(TransportDisconnectedEvent e, Emit emit);
    QCoro::Task<> _transportConnectingEvent(TransportConnectingEvent e, Emit emit);
    QCoro::Task<> _registeredVoIPEvent(RegisteredVoIPEvent e, Emit emit);
    QCoro::Task<> _setClientDataFromTelephonyEvent(SetClientDataFromTelephonyEvent e, Emit emit);
    QCoro::Task<> _getCrmDataByNumberVoIPEvent(GetCrmDataByNumberVoIPEvent e, Emit emit);
    QCoro::Task<> _setCrmDataToCallVoIPEvent(SetCrmDataToCallVoIPEvent e, Emit emit);
    QCoro::Task<> _setClientNameToCallVoIPEvent(SetClientNameToCallVoIPEvent e, Emit emit);
    QCoro::Task<> _setActiveCallNumberAfterTransferEvent(SetActiveCallNumberAfterTransferEvent e,
                                                         Emit emit);
    QCoro::Task<> _sendDTMFVoipEvent(SendDTMFVoipEvent e, Emit emit);
    QCoro::Task<> _setVoIPErrorEvent(SetVoIPErrorEvent e, Emit emit);
    QCoro::Task<> _endAllCalls(EndAllCallsVoIPEvent e, Emit emit);
    QCoro::Task<> _endSpyCallEvent(EndSpyCallEvent e, Emit emit);
    QCoro::Task<> _isDeppLinkCallEventHandler(IsDeepLinkCallEvent e, Emit emit);

    Deps m_deps;
    bool m_initialNumberDialled = false;
    // What the player plays, so a delayed ringtone stop leaves the other sounds alone.
    enum class Sound { none, ringtone, ringback, busy };
    Sound m_sound = Sound::none;
    void _stopSound();
    // Calls end-all has already reported to the power dialer.
    QSet<QString> m_dialerToldOfEnd;
    std::unique_ptr<VoIPTimer> m_ticker;
    int m_tick = 0;
    int m_ringDeadline = 0;
    int m_dialingDuration = 0;
    std::unique_ptr<VoIPTimer> closeCallViewTimer;
    std::unique_ptr<VoIPTimer> powerDialerRestartTimer;
    // One-shot timers that may be pending several at once; fired ones are dropped later (never
    // inside their own callback).
    struct Pending
    {
        std::unique_ptr<VoIPTimer> timer;
        std::shared_ptr<bool> fired;
    };
    void schedule(std::vector<Pending> &list, int ms, std::function<void()> fn);
    std::vector<Pending> m_retries;
    std::vector<Pending> m_ringtoneStops;
    // Cleared when the state holder goes, so late callbacks of the links and the line do nothing.
    std::shared_ptr<VoIPBloc *> m_self;
};
