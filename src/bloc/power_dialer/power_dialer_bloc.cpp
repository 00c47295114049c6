/*
 * Dials a list of numbers one after another. A start event takes a row from the service, or one
 * kept from before, and passes its number to the VoIPBloc; when the call ends, a countdown runs
 * and its end queues the next start. After the last row, or on a frame about new numbers or added
 * staff, the dialer goes idle instead. setVoIPBloc() has to come before start(), which otherwise
 * ends in the error state. Timer callbacks reach the bloc only through a weak reference to m_self.
 */
#include "power_dialer/power_dialer_bloc.h"

#include "async/detach.h"
#include "logging/app_error.h"
#include "power_dialer_repository/power_dialer_repository.h"
#include "settings_repository/settings_repository.h"
#include "telephony/telephony_data_store_repository.h"
#include "telephony/voip_timers.h"
#include "user_repository/user_repository.h"
#include "voip/voip_bloc.h"

#include <QRegularExpression>
#include <QTimer>

namespace {
constexpr int tickMs = 1000;

const QString kPrefix = QStringLiteral("PowerDialerBloc:");

// The pause between calls as the settings write it: a whole number of seconds.
int wholeSeconds(const QString &text)
{
    // At most six digits, so toInt() cannot overflow. "5" and "+5" give 5 and "-3" gives -3, while
    // an empty text, "1.5" or "5s" throws.
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?[0-9]{1,6}$)"));
    if (!pattern.match(text).hasMatch())
        throw AppError(u"timeoutBetweenCalls is not a whole number: " + text);
    return text.toInt();
}

// Drops a timer on the next loop turn: this may run inside the timer's own callback.
void dropLater(std::unique_ptr<VoIPTimer> &timer)
{
    if (!timer)
        return;
    timer->cancel();
    // The move leaves the caller's pointer null, which the pause handler reads as no countdown
    // running. The shared_ptr keeps the lambda copyable, and the timer is destroyed with the
    // lambda.
    QTimer::singleShot(0, [t = std::shared_ptr<VoIPTimer>(std::move(timer))] {});
}
} // namespace

// The first state is a default loaded one; the stored user's flags are read into it by a load
// event. m_self holds this object's address for the timer callbacks.
PowerDialerBloc::PowerDialerBloc(PowerDialerRepository &repository, UserRepository &users,
                                 TelephonyDataStoreRepository &telephonyData,
                                 SettingsRepository &settings, EventsRepository &events,
                                 VoIPTimers &timers)
    : AbstractEventsBloc(PowerDialerLoadedState{}, events)
    , m_repository(repository)
    , m_users(users)
    , m_telephonyData(telephonyData)
    , m_settings(settings)
    , m_timers(timers)
    , m_self(std::make_shared<PowerDialerBloc *>(this))
{
    on<PowerDialerLoadEvent>(&PowerDialerBloc::_onPowerDialerLoadEvent);
    on<PowerDialerStartEvent>(&PowerDialerBloc::_onPowerDialerStartEvent);
    on<PowerPowerDialerHasNewNumbersEvent>(
        &PowerDialerBloc::_onPowerPowerDialerHasNewNumbersEvent);
    on<PowerDialerStaffWasAddedToPowerDialerEvent>(
        &PowerDialerBloc::_onPowerDialerStaffWasAddedToPowerDialerEvent);
    on<PowerDialerCallEndedEvent>(&PowerDialerBloc::_onPowerDialerCallEndedEvent);
    on<PowerDialerSetTimeForTimerEvent>(&PowerDialerBloc::_onPowerDialerSetTimeForTimerEvent);
    on<PowerDialerSetTimerValueEvent>(&PowerDialerBloc::_onPowerDialerSetTimerValueEvent);
    on<PowerDialerSetPauseEvent>(&PowerDialerBloc::_onPowerDialerSetPauseEvent);
}

// A callback that has already locked m_self keeps the holder alive but not the bloc; the null
// tells it that the bloc is gone.
PowerDialerBloc::~PowerDialerBloc()
{
    *m_self = nullptr;
}

void PowerDialerBloc::setVoIPBloc(VoIPBloc *voIPBloc)
{
    m_voIPBloc = voIPBloc;
}

VoIPBloc *PowerDialerBloc::voIPBloc() const
{
    return m_voIPBloc.data();
}

// ---- the call state machine's link ----

bool PowerDialerBloc::isPowerDialerStarted() const
{
    if (std::holds_alternative<PowerDialerErrorState>(state()))
        return false;
    // A row is being fetched: this counts as started, although the loaded state that says so comes
    // only later.
    if (std::holds_alternative<PowerDialerLoadingState>(state()))
        return true;
    // std::get throws for any other alternative, so a new state type needs its own branch above.
    const auto &s = std::get<PowerDialerLoadedState>(state());
    return s.isOffered() && s.isStarted && !s.isPaused;
}

std::optional<PowerDialerLink::Status> PowerDialerBloc::status() const
{
    const auto *s = std::get_if<PowerDialerLoadedState>(&state());
    if (!s)
        return std::nullopt;
    return Status{s->hasAccessToPowerDialer, s->campaignsHasNumbersForPowerDialer, s->isStarted,
                  s->isPaused};
}

// Can only pause: the argument is not read. A later start that gets its row dialled clears the
// pause.
void PowerDialerBloc::setPause(bool)
{
    add(PowerDialerSetPauseEvent{true});
}

void PowerDialerBloc::callEnded()
{
    add(PowerDialerCallEndedEvent{m_voIPBloc});
}

void PowerDialerBloc::start()
{
    add(PowerDialerStartEvent{m_voIPBloc});
}

// None means that no row is known, as during a fetch; it is not the same as false.
std::optional<bool> PowerDialerBloc::currentRowIsLastNumber() const
{
    const auto *s = std::get_if<PowerDialerLoadedState>(&state());
    if (!s || !s->powerDialerData)
        return std::nullopt;
    return s->powerDialerData->isLastNumber;
}

// ---- outside callbacks ----

void PowerDialerBloc::onInternetOnline()
{
    AbstractEventsBloc::onInternetOnline();
    add(PowerDialerLoadEvent{});
}

// Gate for the frames: a user comes back only if one is stored and the frame names that user's
// tpxSip. A missing user is logged as an error, another login is not.
std::optional<User> PowerDialerBloc::userForFrame(const QString &where, const QString &sipname)
{
    appLogs->d(kPrefix + where);
    const std::optional<User> user = m_users.getUser();
    if (!user) {
        appLogs->e(kPrefix + where, LogError(AppError(QStringLiteral("no stored user"))));
        return std::nullopt;
    }
    // Frames for the person's other SIP logins change nothing here.
    if (sipname != user->tpxSip) {
        appLogs->d(kPrefix + where + u": not this SIP login");
        return std::nullopt;
    }
    return user;
}

void PowerDialerBloc::onFrame(const QString &where, const QString &sipname,
                              const User::Changes &changes, PowerDialerEvent next)
{
    const std::optional<User> user = userForFrame(where, sipname);
    if (!user)
        return;
    // Handed to storage before the event is queued, since the load handler reads the flags back
    // from m_users.
    storeUser(user->copyWith(changes));
    add(std::move(next));
}

// Goes to the load handler, which keeps the row in the state and stops the timers once the dialer
// is no longer offered; the two frames below reset to idle instead.
void PowerDialerBloc::onStaffWasRemovedFromPowerDialer(const QString &sipname)
{
    onFrame(QStringLiteral("_onStaffWasRemovedFromPowerDialer"), sipname,
            {.hasAccessToPowerDialer = false}, PowerDialerLoadEvent{});
}

void PowerDialerBloc::onStaffWasAddedToPowerDialer(const QString &sipname)
{
    onFrame(QStringLiteral("_onStaffWasAddedToPowerDialer"), sipname,
            {.hasAccessToPowerDialer = true}, PowerDialerStaffWasAddedToPowerDialerEvent{});
}

void PowerDialerBloc::onPowerDialerHasNewNumbers(const QString &sipname)
{
    onFrame(QStringLiteral("_onPowerDialerHasNewNumbers"), sipname,
            {.campaignsHasNumbersForPowerDialer = true}, PowerPowerDialerHasNewNumbersEvent{true});
}

QCoro::Task<> PowerDialerBloc::close()
{
    stopTimers();
    return AbstractEventsBloc::close();
}

// ---- helpers ----

void PowerDialerBloc::storeUser(const User &user)
{
    // Not awaited: the callers go on without waiting for the write to finish.
    detach(m_users.setUser(user), kPrefix + u"setUser");
}

void PowerDialerBloc::stopTimers()
{
    dropLater(m_countdown);
    dropLater(m_restart);
}

// An empty string means that a call can be made; any other text is the reason for the log. The
// null check comes first because the later ones read the state. The start handler asks before and
// after the fetch, as the answer can change in between.
QString PowerDialerBloc::whyNoCall(const VoIPBloc *voIPBloc)
{
    if (!voIPBloc || voIPBloc->isClosed())
        return QStringLiteral("no call state machine");
    if (voIPBloc->state().disableOutgoingCall())
        return QStringLiteral("the call limit is reached");
    if (voIPBloc->state().kamailioTransportStatus == KamailioTransportStatus::disconnected)
        return QStringLiteral("the SIP line is down");
    return {};
}

// After the start handler's own loading state there is no loaded state to copy, so a fresh one is
// built with the stored user's flags; if the current state is a loaded one, it is copied instead.
PowerDialerLoadedState PowerDialerBloc::startedState(const PowerDialer &row, bool paused,
                                                     int secondsShown) const
{
    PowerDialerLoadedState::Changes c;
    c.isStarted = true;
    c.isPaused = paused;
    c.isTimer = false;
    c.powerDialerData = row;
    if (const auto *loaded = std::get_if<PowerDialerLoadedState>(&state()))
        return loaded->copyWith(c);
    const std::optional<User> user = m_users.getUser();
    if (!user)
        throw AppError(QStringLiteral("no stored user"));
    // A start made with 7 seconds left keeps timeToCall at 7 with isTimer false; after a full
    // countdown it is 0.
    PowerDialerLoadedState fresh;
    fresh.campaignsHasNumbersForPowerDialer = user->campaignsHasNumbersForPowerDialer;
    fresh.hasAccessToPowerDialer = user->hasAccessToPowerDialer;
    // The seconds the bar showed before the fetch stay (a start that cut a countdown short
    // keeps them), so the bar can tell such a start from the end of a countdown.
    fresh.timeToCall = secondsShown;
    return fresh.copyWith(c);
}

void PowerDialerBloc::startCountdown(int seconds, QPointer<VoIPBloc> voIPBloc)
{
    // A countdown left running beside the new one would queue a start of its own.
    dropLater(m_countdown);
    std::weak_ptr<PowerDialerBloc *> weak = m_self;
    auto tick = std::make_shared<int>(0);
    // With 3 seconds the ticks queue 2, 1 and 0; the third also clears isTimer and queues the
    // start.
    m_countdown = m_timers.periodic(tickMs, [weak, tick, seconds, voIPBloc] {
        // lock() fails once m_self is gone, and the inner pointer is null from the destructor on.
        // A closed bloc must get no further events either.
        const auto self = weak.lock();
        if (!self || !*self || (*self)->isClosed())
            return;
        PowerDialerBloc &bloc = **self;
        const int t = ++*tick;
        bloc.add(PowerDialerSetTimeForTimerEvent{seconds - t});
        // The comparison is >= and not ==, so that a setting of 0 or below ends at the first tick,
        // where t is 1, instead of running on.
        if (t >= seconds) {
            // This runs inside the timer's own callback, and the captured voIPBloc is still read
            // below, so the lambda has to outlive this call.
            dropLater(bloc.m_countdown);
            bloc.add(PowerDialerSetTimerValueEvent{false});
            bloc.add(PowerDialerStartEvent{voIPBloc});
        }
    });
}

// ---- handlers ----

QCoro::Task<> PowerDialerBloc::_onPowerDialerLoadEvent(PowerDialerLoadEvent, Emit emit)
{
    appLogs->d(kPrefix + u"_onPowerDialerLoadEvent");
    const std::optional<User> user = m_users.getUser();
    const auto *loaded = std::get_if<PowerDialerLoadedState>(&state());
    if (!user || !loaded)
        co_return;
    // Designated initialisers must follow the declaration order of the state's Changes;
    // User::Changes has these two the other way round.
    const PowerDialerLoadedState next
        = loaded->copyWith({.campaignsHasNumbersForPowerDialer
                            = user->campaignsHasNumbersForPowerDialer,
                            .hasAccessToPowerDialer = user->hasAccessToPowerDialer});
    // A person taken off the dialer gets no further row from a countdown that still runs.
    if (!next.isOffered())
        stopTimers();
    emit(next);
}

// Takes one row and dials it. It ends without a call when the last row was already used (idle),
// when no call can be made (paused), when the row has no number (next row after a delay) or when
// the line is lost during the fetch (row kept).
QCoro::Task<> PowerDialerBloc::_onPowerDialerStartEvent(PowerDialerStartEvent e, Emit emit)
{
    const QString where = kPrefix + u"_onPowerDialerStartEvent";
    appLogs->d(where);
    try {
        const auto *loaded = std::get_if<PowerDialerLoadedState>(&state());
        // Read out now, because loaded points into the state and must not be used once the loading
        // state below is emitted.
        const bool wasLast
            = loaded && loaded->powerDialerData && loaded->powerDialerData->isLastNumber;
        const int secondsShown = loaded ? loaded->timeToCall : 0;
        if (!e.voIPBloc)
            throw AppError(QStringLiteral("no call state machine"));
        e.voIPBloc->add(EndSpyCallEvent{});
        // A row's call follows the service's answer: its media is readied meanwhile.
        e.voIPBloc->callIsNear();
        // A kept row stands in the state with its isLastNumber although it was not dialled. If it
        // is the last one, wasLast is true, and only the test of m_pendingRow keeps it from being
        // skipped.
        if (wasLast && !m_pendingRow) {
            add(PowerPowerDialerHasNewNumbersEvent{false});
            co_return;
        }
        // Ask the service for a row only when it can be called.
        if (const QString reason = whyNoCall(e.voIPBloc); !reason.isEmpty()) {
            appLogs->w(where + u": no row taken: " + reason);
            stopTimers();
            if (loaded)
                emit(loaded->copyWith({.isPaused = true, .isTimer = false}));
            co_return;
        }
        emit(PowerDialerLoadingState{});
        // A countdown or restart still running would queue a second start during the fetch.
        stopTimers();
        PowerDialer row;
        if (m_pendingRow) {
            // Taken and cleared in one step, so a kept row is not dialled twice.
            row = *std::exchange(m_pendingRow, std::nullopt);
        } else {
            row = co_await m_repository.getPowerDialerData();
            if (emit.isDone()) {
                // Closing: the row goes back to no one; nothing is dialled any more.
                co_return;
            }
        }
        // Stored before the call event is queued, so the name is already there under this number
        // when the call is made.
        if (!row.fio.isEmpty())
            m_telephonyData.setTelephonyData(
                row.phoneNumber, TelephonyData{QString(), QString(), row.phoneNumber, row.fio,
                                               std::nullopt, std::nullopt});
        if (row.phoneNumber.isEmpty()) {
            // Nothing to call: counts as a failed call, the next row follows shortly.
            appLogs->w(where + u": row " + QString::number(row.id) + u" has no number");
            emit(startedState(row, false, secondsShown));
            if (row.isLastNumber) {
                add(PowerPowerDialerHasNewNumbersEvent{false});
            } else {
                std::weak_ptr<PowerDialerBloc *> weak = m_self;
                QPointer<VoIPBloc> voIPBloc = e.voIPBloc;
                // A pause or a return to idle cancels this restart through stopTimers().
                m_restart = m_timers.singleShot(restartAfterFailedRowMs, [weak, voIPBloc] {
                    const auto self = weak.lock();
                    if (self && *self && !(*self)->isClosed())
                        (*self)->add(PowerDialerStartEvent{voIPBloc});
                });
            }
            co_return;
        }
        if (const QString reason = whyNoCall(e.voIPBloc); !reason.isEmpty()) {
            // The limit was reached (or the line dropped) during the fetch: the row waits for
            // the next start.
            appLogs->w(where + u": row " + QString::number(row.id) + u" kept: " + reason);
            // The next start uses this row in place of a fetch; being paused, the dialer does not
            // count as started until then.
            m_pendingRow = row;
            emit(startedState(row, true, secondsShown));
            co_return;
        }
        e.voIPBloc->add(
            CallTheNumberVoipEvent{row.phoneNumber, QString(), ExtendedCallTypes::powerDialer});
        emit(startedState(row, false, secondsShown));
    } catch (...) {
        appLogs->e(where, LogError::fromPointer(std::current_exception()));
        emit(PowerDialerErrorState{});
    }
}

// Shared by the end of the list and the frames. The fresh state carries no row, so the next start
// does not see an old isLastNumber and asks the service again.
void PowerDialerBloc::becomeIdle(const QString &where, bool hasNumbers, const Emit &emit)
{
    appLogs->d(where);
    const std::optional<User> user = m_users.getUser();
    if (!user) {
        appLogs->e(where, LogError(AppError(QStringLiteral("no stored user"))));
        emit(PowerDialerErrorState{});
        return;
    }
    // Access is set to true for either value of hasNumbers: running out of numbers does not take
    // it away.
    storeUser(user->copyWith(
        {.hasAccessToPowerDialer = true, .campaignsHasNumbersForPowerDialer = hasNumbers}));
    // Idle again: a countdown that still ran would start a row the bar does not show.
    stopTimers();
    PowerDialerLoadedState idle;
    idle.campaignsHasNumbersForPowerDialer = hasNumbers;
    idle.hasAccessToPowerDialer = true;
    emit(idle);
}

QCoro::Task<> PowerDialerBloc::_onPowerPowerDialerHasNewNumbersEvent(
    PowerPowerDialerHasNewNumbersEvent e, Emit emit)
{
    becomeIdle(kPrefix + u"_onPowerPowerDialerHasNewNumbersEvent", e.hasNumbers, emit);
    co_return;
}

QCoro::Task<> PowerDialerBloc::_onPowerDialerStaffWasAddedToPowerDialerEvent(
    PowerDialerStaffWasAddedToPowerDialerEvent, Emit emit)
{
    becomeIdle(kPrefix + u"_onPowerDialerStaffWasAddedToPowerDialerEvent", true, emit);
    co_return;
}

// With a setting of "5" this queues isTimer true and 5 seconds, and the ticks follow with 4 down
// to 0 before the next start. After the last row there is no countdown, only the way to idle.
QCoro::Task<> PowerDialerBloc::_onPowerDialerCallEndedEvent(PowerDialerCallEndedEvent e, Emit emit)
{
    const QString where = kPrefix + u"_onPowerDialerCallEndedEvent";
    appLogs->d(where);
    try {
        const auto *loaded = std::get_if<PowerDialerLoadedState>(&state());
        if (!loaded)
            throw AppError(QStringLiteral("the dialer is not loaded"));
        if (loaded->powerDialerData && loaded->powerDialerData->isLastNumber) {
            add(PowerPowerDialerHasNewNumbersEvent{false});
            co_return;
        }
        add(PowerDialerSetTimerValueEvent{true});
        // A setting that is not a whole number throws here and ends in the error state, before a
        // countdown is created.
        const int seconds
            = wholeSeconds(m_settings.getSettings().powerDialerSettings.timeoutBetweenCalls);
        add(PowerDialerSetTimeForTimerEvent{seconds});
        startCountdown(seconds, e.voIPBloc);
    } catch (...) {
        appLogs->e(where, LogError::fromPointer(std::current_exception()));
        emit(PowerDialerErrorState{});
    }
}

// Ticks that arrive while a row is being fetched or after an error are dropped, so they cannot
// replace those states with a loaded one.
QCoro::Task<> PowerDialerBloc::_onPowerDialerSetTimeForTimerEvent(
    PowerDialerSetTimeForTimerEvent e, Emit emit)
{
    appLogs->d(kPrefix + u"_onPowerDialerSetTimeForTimerEvent");
    if (const auto *loaded = std::get_if<PowerDialerLoadedState>(&state()))
        emit(loaded->copyWith({.timeToCall = e.seconds}));
    co_return;
}

QCoro::Task<> PowerDialerBloc::_onPowerDialerSetTimerValueEvent(PowerDialerSetTimerValueEvent e,
                                                                Emit emit)
{
    appLogs->d(kPrefix + u"_onPowerDialerSetTimerValueEvent");
    if (const auto *loaded = std::get_if<PowerDialerLoadedState>(&state()))
        emit(loaded->copyWith({.isTimer = e.value}));
    co_return;
}

QCoro::Task<> PowerDialerBloc::_onPowerDialerSetPauseEvent(PowerDialerSetPauseEvent, Emit emit)
{
    appLogs->d(kPrefix + u"_onPowerDialerSetPauseEvent");
    if (const auto *loaded = std::get_if<PowerDialerLoadedState>(&state())) {
        // m_countdown is non-null only until the countdown is dropped, so it has to be tested
        // before stopTimers() empties it.
        if (m_countdown)
            add(PowerDialerSetTimerValueEvent{false});
        emit(loaded->copyWith({.isPaused = true}));
    }
    // Outside the branch, so the timers stop in the loading and error states too.
    stopTimers();
    co_return;
}
