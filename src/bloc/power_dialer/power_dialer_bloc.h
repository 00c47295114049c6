#pragma once

#include "base/abstract_events_bloc.h"
#include "power_dialer/power_dialer_event.h"
#include "power_dialer/power_dialer_state.h"
#include "telephony/power_dialer_link.h"

#include <QPointer>
#include <memory>
#include <optional>

class PowerDialerRepository;
class SettingsRepository;
class TelephonyDataStoreRepository;
class UserRepository;
class VoIPBloc;
class VoIPTimer;
class VoIPTimers;

// The power dialer of the signed-in period: it fetches the person's next campaign row, has the
// call state machine call it, counts down between calls and follows the service's three
// power-dialer events for the signed-in SIP login. The call state machine drives it through
// PowerDialerLink.
//
// A row the service handed out is never dropped without a call: the dialer checks that a call
// can be placed before it asks for a row; a row that cannot be called after all (the call limit
// was reached or the line dropped meanwhile) is kept and called by the next start, and a row
// without a number counts as a failed call.
class PowerDialerBloc final : public AbstractEventsBloc<PowerDialerEvent, PowerDialerState>,
                              public PowerDialerLink
{
public:
    static constexpr int restartAfterFailedRowMs = 1500;

    // Every collaborator must outlive the state holder. timers: the countdown's clock.
    PowerDialerBloc(PowerDialerRepository &repository, UserRepository &users,
                    TelephonyDataStoreRepository &telephonyData, SettingsRepository &settings,
                    EventsRepository &events, VoIPTimers &timers);
    ~PowerDialerBloc() override;

    // The call state machine the link's start and call-ended notices go to; the signed-in period
    // creates the dialer first and hands it the call state machine once that exists.
    void setVoIPBloc(VoIPBloc *voIPBloc);
    [[nodiscard]] VoIPBloc *voIPBloc() const;

    // PowerDialerLink.
    [[nodiscard]] bool isPowerDialerStarted() const override;
    [[nodiscard]] std::optional<Status> status() const override;
    void setPause(bool paused) override;
    void callEnded() override;
    void start() override;
    [[nodiscard]] std::optional<bool> currentRowIsLastNumber() const override;

    void onInternetOnline() override;
    void onStaffWasRemovedFromPowerDialer(const QString &sipname) override;
    void onStaffWasAddedToPowerDialer(const QString &sipname) override;
    void onPowerDialerHasNewNumbers(const QString &sipname) override;

    QCoro::Task<> close() override;

    // Tests: whether the countdown runs, and the row kept for the next start.
    [[nodiscard]] bool isCountdownRunning() const { return bool(m_countdown); }
    [[nodiscard]] const std::optional<PowerDialer> &pendingRow() const { return m_pendingRow; }

private:
    QCoro::Task<> _onPowerDialerLoadEvent(PowerDialerLoadEvent e, Emit emit);
    QCoro::Task<> _onPowerDialerStartEvent(PowerDialerStartEvent e, Emit emit);
    QCoro::Task<> _onPowerPowerDialerHasNewNumbersEvent(PowerPowerDialerHasNewNumbersEvent e,
                                                        Emit emit);
    QCoro::Task<> _onPowerDialerStaffWasAddedToPowerDialerEvent(
        PowerDialerStaffWasAddedToPowerDialerEvent e, Emit emit);
    QCoro::Task<> _onPowerDialerCallEndedEvent(PowerDialerCallEndedEvent e, Emit emit);
    QCoro::Task<> _onPowerDialerSetTimeForTimerEvent(PowerDialerSetTimeForTimerEvent e, Emit emit);
    QCoro::Task<> _onPowerDialerSetTimerValueEvent(PowerDialerSetTimerValueEvent e, Emit emit);
    QCoro::Task<> _onPowerDialerSetPauseEvent(PowerDialerSetPauseEvent e, Emit emit);

    // The stored user of a callback, when the frame is for the signed-in SIP login.
    [[nodiscard]] std::optional<User> userForFrame(const QString &where, const QString &sipname);
    // A frame's callback: for the signed-in SIP login, stores the user with changes and adds next.
    void onFrame(const QString &where, const QString &sipname, const User::Changes &changes,
                 PowerDialerEvent next);
    // The idle loaded state with access and the given numbers flag, written to the stored user.
    void becomeIdle(const QString &where, bool hasNumbers, const Emit &emit);
    void storeUser(const User &user);
    // Why no call can be placed now (empty: one can).
    [[nodiscard]] static QString whyNoCall(const VoIPBloc *voIPBloc);
    // The state after a start: the current loaded state (or a new one with the stored flags and
    // the seconds shown before the fetch) with the row, started, no countdown.
    [[nodiscard]] PowerDialerLoadedState startedState(const PowerDialer &row, bool paused,
                                                      int secondsShown) const;
    void startCountdown(int seconds, QPointer<VoIPBloc> voIPBloc);
    void stopTimers();

    PowerDialerRepository &m_repository;
    UserRepository &m_users;
    TelephonyDataStoreRepository &m_telephonyData;
    SettingsRepository &m_settings;
    VoIPTimers &m_timers;
    QPointer<VoIPBloc> m_voIPBloc;
    std::unique_ptr<VoIPTimer> m_countdown;
    std::unique_ptr<VoIPTimer> m_restart;
    std::optional<PowerDialer> m_pendingRow;
    // Cleared when the state holder goes, so a late timer does nothing.
    std::shared_ptr<PowerDialerBloc *> m_self;
};
