/*
 * Turns callbacks of the SIP line and commands of the user into events, and events into one
 * emitted call state. The line's callbacks drive sounds, the ticker and the power dialer directly,
 * then add events whose handlers emit changed copies of the state or act on the call object. Call
 * records sit in state().calls under the call's id and are held by shared pointer. addListeners
 * connects the line and the link handlers, removeListeners releases the line and timers. Timers
 * and link handlers reach back through a weak reference to m_self, which the destructor empties.
 */
#include "voip/voip_bloc.h"

#include "async/detach.h"
#include "helpers/check_helpers.h"
#include "i18n/translator.h"
#include "sip/sip_uri.h"
#include "store_data_providers/settings_data_provider.h"
#include "store_data_providers/user_data_provider.h"
#include "telephony/call_history_refresher.h"
#include "telephony/call_sound_player.h"
#include "telephony/caller_crm_lookup.h"
#include "telephony/power_dialer_link.h"
#include "telephony/telephony_data_store_repository.h"
#include "telephony/voip_authentication.h"
#include "telephony/voip_desktop.h"
#include "telephony/voip_line.h"
#include "telephony/voip_timers.h"

#include <QTimer>
#include <stdexcept>

namespace {
// The ring deadline is counted in ticks, so this period gives the stored dialing duration its
// unit: at 1000 ms a duration of 30 lasts about 30 seconds. Another period would stretch or shrink
// it.
constexpr int tickMs = 1000;
// Delay between the ticker's stop and the closing of the call view. A CloseCallViewVoIPEvent
// handled in the meantime cancels it.
constexpr int closeCallViewMs = 3000;
// Gap between a failed dialer call and the dialer's next start.
constexpr int powerDialerRestartMs = 1500;
constexpr int ringtoneStopMs = 500;
// The gap is the same for each attempt; it does not grow with repeated failures.
constexpr int registrationRetryMs = 60000;
// The check counts the new call too, as its record is inserted first. A fifth call gives 5 > 5,
// which is false, and rings; a sixth gives 6 > 5 and is declined.
constexpr int maxCalls = 5;

QString words(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Looks for ASCII digits alone: digits of other scripts do not count, and an empty text gives
// false.
bool hasDigit(const QString &text)
{
    for (const QChar c : text)
        if (c >= u'0' && c <= u'9')
            return true;
    return false;
}

// A listen-in key goes into a SIP header as it is: nothing that could change the message.
bool isSafeHeaderValue(const QString &text)
{
    // A text of exactly 256 characters passes, one of 257 does not.
    if (text.size() > 256)
        return false;
    // The range below 0x20 includes CR and LF, which end a header line in SIP; 0x7f is DEL. An
    // empty text passes this loop, and it is hasDigit that turns it down in the spy handler.
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}
// There are two ways to be gone: the shared holder is released, or it is still locked by someone
// but its pointer was cleared by the destructor. Both are tested before isClosed may be called.
bool isOpen(const std::weak_ptr<VoIPBloc *> &weak)
{
    const auto self = weak.lock();
    return self && *self && !(*self)->isClosed();
}

// The arguments are taken by value because the coroutine outlives the link handler that starts it.
// The desktop is a plain pointer and must still exist when the coroutine resumes.
QCoro::Task<> dialFromLink(std::weak_ptr<VoIPBloc *> weak, VoIPDesktop *desktop, QString number)
{
    if (!isOpen(weak))
        co_return;
    (*weak.lock())->callIsNear();
    co_await desktop->showWindow();
    // The state holder may have been closed or destroyed while the window was coming up, so the
    // check is repeated and the pointer fetched anew instead of being kept across the wait.
    if (!isOpen(weak))
        co_return;
    VoIPBloc *bloc = *weak.lock();
    bloc->add(CallTheNumberVoipEvent{number, QString(), ExtendedCallTypes::outgoing});
    // Added after the call event, whose handler does not set the link mark in its own emission.
    bloc->add(IsDeepLinkCallEvent{});
}

// Follows the same steps as dialFromLink, but keeps two numbers apart: spyId is what gets dialled,
// while number and clientId describe the client for display.
QCoro::Task<> spyFromLink(std::weak_ptr<VoIPBloc *> weak, VoIPDesktop *desktop, QString number,
                          QString spyId, QString clientId)
{
    if (!isOpen(weak))
        co_return;
    (*weak.lock())->callIsNear();
    co_await desktop->showWindow();
    if (!isOpen(weak))
        co_return;
    VoIPBloc *bloc = *weak.lock();
    bloc->add(SpyCallTheNumberVoipEvent{number, spyId, ExtendedCallTypes::deepLinkSpy, clientId});
    bloc->add(IsDeepLinkCallEvent{});
}
} // namespace

// The base class is initialised first, so the user is read from deps before deps is moved into
// m_deps. Without a stored user the state starts from an empty User. No connection is made here;
// the constructor body just binds each event type to its handler.
VoIPBloc::VoIPBloc(Deps deps)
    : AbstractListenersBloc(VoIPState::initState(deps.users->getUser().value_or(User{})))
    , m_deps(std::move(deps))
    , m_self(std::make_shared<VoIPBloc *>(this))
{
    on<TickCallVoipEvent>(&VoIPBloc::_tickCallVoipEvent);
    on<ReconnectVoIPEvent>(&VoIPBloc::_reconnectVoIPEvent);
    on<CloseCallViewVoIPEvent>(&VoIPBloc::_closeCallViewVoIPEvent);
    on<IncomeCallVoIPEvent>(&VoIPBloc::_incomeCallVoIPEvent);
    on<ConnectingCallVoIPEvent>(&VoIPBloc::_connectingCallVoIPEvent);
    on<ProgressCallVoIPEvent>(&VoIPBloc::_progressCallVoIPEvent);
    on<EndCallVoIPEvent>(&VoIPBloc::_endCallVoIPEvent);
    on<MuteCallVoipEvent>(&VoIPBloc::_muteCallVoipEvent);
    on<UnmuteCallVoipEvent>(&VoIPBloc::_unmuteCallVoipEvent);
    on<AcceptCallControlVoIPEvent>(&VoIPBloc::_acceptCallControlVoIPEvent);
    on<DeclineCallControlVoIPEvent>(&VoIPBloc::_declineCallControlVoIPEvent);
    on<EndCallControlVoIPEvent>(&VoIPBloc::_endCallControlVoIPEvent);
    on<MuteCallControlVoipEvent>(&VoIPBloc::_muteCallControlVoipEvent);
    on<UnmuteCallControlVoipEvent>(&VoIPBloc::_unmuteCallControlVoipEvent);
    on<HoldCallControlVoipEvent>(&VoIPBloc::_holdCallControlVoipEvent);
    on<UnholdCallControlVoipEvent>(&VoIPBloc::_unholdCallControlVoipEvent);
    on<ChangeActiveControlVoipEvent>(&VoIPBloc::_changeActiveControlVoipEvent);
    on<BusyCallControlVoipEvent>(&VoIPBloc::_busyCallControlVoipEvent);
    on<OutgoingCallVoIPEvent>(&VoIPBloc::_outgoingCallVoIPEvent);
    on<CallTheNumberVoipEvent>(&VoIPBloc::_callTheNumberVoipEvent);
    on<SpyCallTheNumberVoipEvent>(&VoIPBloc::_spyCallTheNumberVoipEvent);
    on<BlindTransferVoipEvent>(&VoIPBloc::_blindTransferVoipEvent);
    on<AttendedTransferTheNumberVoipEvent>(&VoIPBloc::_attendedTransferTheNumberVoipEvent);
    on<TransportConnectedEvent>(&VoIPBloc::_transportConnectedEvent);
    on<TransportDisconnectedEvent>(&VoIPBloc::_transportDisconnectedEvent);
    on<SetClientDataFromTelephonyEvent>(&VoIPBloc::_setClientDataFromTelephonyEvent);
    on<GetCrmDataByNumberVoIPEvent>(&VoIPBloc::_getCrmDataByNumberVoIPEvent);
    on<SetCrmDataToCallVoIPEvent>(&VoIPBloc::_setCrmDataToCallVoIPEvent);
    on<SetClientNameToCallVoIPEvent>(&VoIPBloc::_setClientNameToCallVoIPEvent);
    on<SetActiveCallNumberAfterTransferEvent>(&VoIPBloc::_setActiveCallNumberAfterTransferEvent);
    on<SendDTMFVoipEvent>(&VoIPBloc::_sendDTMFVoipEvent);
    on<SetVoIPErrorEvent>(&VoIPBloc::_setVoIPErrorEvent);
    on<EndAllCallsVoIPEvent>(&VoIPBloc::_endAllCalls);
    on<EndSpyCallEvent>(&VoIPBloc::_endSpyCallEvent);
    on<IsDeepLinkCallEvent>(&VoIPBloc::_isDeppLinkCallEventHandler);
    on<TransportConnectingEvent>(&VoIPBloc::_transportConnectingEvent);
    on<RegisteredVoIPEvent>(&VoIPBloc::_registeredVoIPEvent);
}

// Clearing the pointer matters even though m_self is about to be released: a callback that has
// already locked the weak reference would otherwise keep reading the address of a destroyed
// object.
VoIPBloc::~VoIPBloc()
{
    *m_self = nullptr;
}

void VoIPBloc::addListeners()
{
    _connect();
    // The link handlers stay registered for the process's life; they act only while this state
    // holder lives and is open.
    std::weak_ptr<VoIPBloc *> weak = m_self;
    // The lambda holds the desktop by reference, so the desktop must live as long as its handlers
    // can be called. Calling addListeners twice would register a second handler, and one link
    // would then dial twice.
    m_deps.desktop.addDialHandler([weak, &desktop = m_deps.desktop](const QString &number) {
        detach(dialFromLink(weak, &desktop, number), QStringLiteral("VoIPBloc:addVoIPHandler"));
    });
    m_deps.desktop.addSpyHandler(
        [weak, &desktop = m_deps.desktop](const QString &number, const QString &spyId,
                                          const std::optional<QString> &clientId) {
            detach(spyFromLink(weak, &desktop, number, spyId, clientId.value_or(QString())),
                   QStringLiteral("VoIPBloc:addVoIPSpyCallHandler"));
        });
}

// Undoes the connection and drops the timers, pending retries and the caller data collected so
// far. The link handlers are left registered and turn themselves off through isOpen.
void VoIPBloc::removeListeners()
{
    m_deps.line.dispose();
    m_ticker.reset();
    powerDialerRestartTimer.reset();
    closeCallViewTimer.reset();
    m_retries.clear();
    m_deps.telephonyData.clear();
}

// Entries that have fired stay in the list until the next schedule call, so the list size would be
// too high. With three entries of which one has fired, the result is 2.
int VoIPBloc::pendingRetries() const
{
    int n = 0;
    for (const auto &pending : m_retries)
        n += *pending.fired ? 0 : 1;
    return n;
}

// Keeps the timer object alive in the list until it has fired, since nothing else owns it. The
// flag is shared between the entry and the callback, so it stays valid even if the entry moves
// inside the vector.
void VoIPBloc::schedule(std::vector<Pending> &list, int ms, std::function<void()> fn)
{
    // Fired timers are cleared out here and not in their own callback, which would destroy the
    // function while it runs.
    std::erase_if(list, [](const Pending &p) { return *p.fired; });
    auto fired = std::make_shared<bool>(false);
    // The flag is set before fn runs, so a retry in progress no longer counts as pending.
    list.push_back(Pending{m_deps.timers.singleShot(ms,
                                                    [fired, fn = std::move(fn)] {
                                                        *fired = true;
                                                        fn();
                                                    }),
                           fired});
}

// A std::exception from the line is logged and goes no further, so callers carry on normally. No
// retry is scheduled from here; retries start from a reported registration failure.
void VoIPBloc::_connect()
{
    try {
        m_deps.line.connect(this);
    } catch (const std::exception &error) {
        appLogs->e(QStringLiteral("VoIPBloc:connect"), LogError(error));
    }
}

void VoIPBloc::_failure(const QString &handler, const QString &id)
{
    appLogs->e(u"VoIPBloc:" + handler + u": id:" + id + u" calls:"
               + QString::number(state().calls->size()));
}

std::optional<User> VoIPBloc::storedUser() const
{
    return m_deps.users->getUser();
}

Settings VoIPBloc::storedSettings() const
{
    // Falls back to the defaults when nothing is stored, so callers can use the fields without a
    // check. Each call reads again and therefore sees changes made on the settings screens.
    return m_deps.settings->getSettings().value_or(Settings::defaultState());
}

QString VoIPBloc::storedClientId(const QString &number) const
{
    return m_deps.telephonyData.getTelephonyData(number)->clientId;
}

qint64 VoIPBloc::now() const
{
    return m_deps.timers.nowMs();
}

// ---- SIP callbacks ----

QString VoIPBloc::_getCallId(const std::shared_ptr<VoIPCall> &call) const
{
    const QString id = call->id();
    if (!id.isEmpty())
        return id;
    // A call without an id is known by its object's address in decimal. That works as a key while
    // the same object reports the call, and lets later callbacks find the record made at
    // Initiation.
    return QString::number(quintptr(call.get()));
}

QString VoIPBloc::_getCallRemoteNumber(const VoIPCall &call)
{
    // The user part of the remote address wins; the display name is used when that part is empty.
    const QString user = call.remoteUser();
    return user.isEmpty() ? call.remoteDisplayName() : user;
}

// Entry point for each state change of a call. It updates or creates the record, adds the events
// common to both directions, and then hands over to _incomingCall or _outgoingCall. Muted and
// Unmuted return early because they do not depend on the direction.
void VoIPBloc::callStateChanged(const std::shared_ptr<VoIPCall> &call, const SipCallState &sipState)
{
    appLogs->d(u"VoIPBloc:callStateChanged: calls:" + QString::number(state().calls->size())
               + u" state:" + toString(sipState));
    if (isClosed())
        return;
    const QString id = _getCallId(call);
    const auto known = state().calls->get(id);
    // A known record's number wins over what the call reports, because it may have been changed on
    // purpose, as after a transfer.
    const QString number = known ? known->number : _getCallRemoteNumber(*call);

    switch (sipState.kind) {
    case SipCallStateKind::Initiation: {
        add(SetClientDataFromTelephonyEvent{number, QString(), QString(), QString()});
        // The record goes straight into the shared collection instead of through an event. The
        // direction methods called below, and the handlers they trigger, look the call up by id
        // and need it there already.
        auto record = std::make_shared<ExtendedCall>();
        record->extendedStatus = ExtendedCallStatuses::progress;
        // An outgoing call takes the type that was put into the state just before dialling. The
        // dialling handlers must therefore emit extendedType before they ask the line to call.
        record->extendedType
            = call->direction() == u"INCOMING" ? ExtendedCallTypes::incoming : state().extendedType;
        record->id = id;
        record->number = number;
        record->call = call;
        record->callStart = now();
        state().calls->insert(id, record);
        break;
    }
    case SipCallStateKind::Progress:
        // Written on the record at once, so that code running before the connecting event is
        // handled already sees the new status.
        if (known)
            known->extendedStatus = ExtendedCallStatuses::connecting;
        add(ConnectingCallVoIPEvent{id, number});
        break;
    case SipCallStateKind::Muted: add(MuteCallVoipEvent{id, number}); return;
    case SipCallStateKind::Unmuted: add(UnmuteCallVoipEvent{id, number}); return;
    default: break;
    }

    const QString direction = call->direction();
    if (direction == u"INCOMING")
        _incomingCall(id, number, sipState);
    else if (direction == u"OUTGOING")
        _outgoingCall(id, number, sipState);
    else
        appLogs->d(u"VoIPBloc:callStateChanged: Unknown direction:" + direction);
}

void VoIPBloc::_decline(const QString &id, const QString &logLine)
{
    appLogs->d(logLine);
    add(DeclineCallControlVoIPEvent{id});
}

// At Initiation the call passes three tests in turn: user online, number of calls, decline rules.
// The first that fails declines it and returns before the dialer is paused or a sound starts, so a
// refused call disturbs nothing.
void VoIPBloc::_incomingCall(const QString &id, const QString &number, const SipCallState &sipState)
{
    appLogs->d(u"VoIPBloc:_incomingCall: id:" + id + u" state:" + toString(sipState.kind));
    switch (sipState.kind) {
    case SipCallStateKind::Initiation: {
        const std::optional<User> user = storedUser();
        // A missing user counts as offline, and so does any status other than online.
        if (!user || user->appStatus != AppStatus::online) {
            _decline(id, QStringLiteral("VoIPBloc:DeclineCallControlVoIPEvent: offline user"));
            return;
        }
        if (state().calls->size() > maxCalls) {
            _decline(id, QStringLiteral(
                             "VoIPBloc:DeclineCallControlVoIPEvent: count off calls more than 5"));
            return;
        }
        if (_isDeclineCall()) {
            _decline(id, QStringLiteral("VoIPBloc:DeclineCallControlVoIPEvent:settings decline "
                                        "inbound is true or power dialer is a priority"));
            return;
        }
        // Paused once the call is certain to ring, so that the dialer does not place its next call
        // during this one.
        if (m_deps.powerDialer.isPowerDialerStarted())
            m_deps.powerDialer.setPause(true);
        const Settings settings = storedSettings();
        m_deps.player.setVolume(settings.notificationsAndSoundsSettings.ringtoneVolumeLevel);
        m_deps.player.play(settings.notificationsAndSoundsSettings.ringtoneFileName);
        // Recorded so that the delayed stop can tell the ringtone from other sounds that may have
        // replaced it by then.
        m_sound = Sound::ringtone;
        _startTicker();
        add(IncomeCallVoIPEvent{id, number});
        return;
    }
    case SipCallStateKind::Ended:
    case SipCallStateKind::Failed:
        // Delayed, unlike the immediate stop on Confirmed, because another incoming call may still
        // need the ringtone.
        _stopRingtoneLater(id);
        add(EndCallVoIPEvent{id, number});
        return;
    case SipCallStateKind::Confirmed:
        // Answering ends the sound at once, even if a second call is still ringing.
        _stopSound();
        add(ProgressCallVoIPEvent{id, number});
        return;
    default: return;
    }
}

void VoIPBloc::_stopSound()
{
    m_deps.player.stop();
    m_sound = Sound::none;
}

// The ringtone goes on while another incoming call still rings (a declined sixth call or a caller
// who hung up must not silence it).
void VoIPBloc::_stopRingtoneLater(const QString &endedId)
{
    std::weak_ptr<VoIPBloc *> weak = m_self;
    schedule(m_ringtoneStops, ringtoneStopMs, [weak, endedId] {
        const auto self = weak.lock();
        if (!self || !*self)
            return;
        VoIPBloc &bloc = **self;
        // The ended call is skipped by id, since its record may still be present with a ringing
        // status. With calls A and B ringing and A ended, B is found and the sound goes on;
        // without B the loop finds nothing.
        for (const auto &call : bloc.state().calls->values()) {
            const bool ringing = call->extendedType == ExtendedCallTypes::incoming
                                 && (call->extendedStatus == ExtendedCallStatuses::incoming
                                     || call->extendedStatus == ExtendedCallStatuses::connecting);
            if (ringing && call->id != endedId)
                return;
        }
        // Only the ringtone: the ringback of a call being dialled and the busy tone play on.
        if (bloc.m_sound != Sound::ringtone)
            return;
        bloc._stopSound();
    });
}

// Handles the states of a call placed from here: a manual call, a dialer call or a spy call. The
// record is looked up first, because its type decides whether the dialer has to pause.
void VoIPBloc::_outgoingCall(const QString &id, const QString &number, const SipCallState &sipState)
{
    appLogs->d(u"VoIPBloc:_outgoingCall: id:" + id + u" state:" + toString(sipState.kind));
    const auto record = state().calls->get(id);
    // A manual call pauses a running dialer. The dialer's own calls have the powerDialer type and
    // must not, or it would stop itself at its first call.
    if (m_deps.powerDialer.isPowerDialerStarted() && record
        && record->extendedType == ExtendedCallTypes::outgoing)
        m_deps.powerDialer.setPause(true);
    m_deps.player.setVolume(storedSettings().notificationsAndSoundsSettings.ringtoneVolumeLevel);

    switch (sipState.kind) {
    case SipCallStateKind::Initiation:
        _startTicker();
        add(OutgoingCallVoIPEvent{id, number});
        return;
    case SipCallStateKind::Ended:
    case SipCallStateKind::Failed: {
        _stopSound();
        // Without a cause the code becomes 0, which matches none of the special cases and leads to
        // a plain end.
        const int code = sipState.cause ? sipState.cause->statusCode : 0;
        const bool remote = sipState.cause && sipState.cause->originator == SipOriginator::Remote;
        // 486 is SIP's Busy Here. It counts as busy only when the far end sent it, because this
        // class also ends calls with terminate(486); such a local end takes the last branch.
        if (code == 486 && remote) {
            add(BusyCallControlVoipEvent{id});
        } else if (code == 404 || code == 603) {
            // The error is added before the end event, because the end handler copies the error
            // found in the state into both of its emissions.
            add(SetVoIPErrorEvent{VoIPError::connectToSpyError});
            add(EndCallVoIPEvent{id, number});
        } else {
            add(EndCallVoIPEvent{id, number});
        }
        return;
    }
    case SipCallStateKind::Progress:
        // 180 means the far phone rings, so the ringback is played here. After 183 the network may
        // send its own tones as early media, and a local sound would cover them. Other codes leave
        // the sound as it is.
        if (sipState.responseCode == 180) {
            m_deps.player.playAsset(QStringLiteral("ringing.mp3"));
            m_sound = Sound::ringback;
        } else if (sipState.responseCode == 183)
            _stopSound();
        return;
    case SipCallStateKind::Connecting: add(ConnectingCallVoIPEvent{id, number}); return;
    case SipCallStateKind::Confirmed:
        _stopSound();
        // A restart sets the tick count back to zero and reads the dialing duration again.
        _startTicker();
        add(ProgressCallVoIPEvent{id, number});
        return;
    default: return;
    }
}

// Combines two settings. With isPriority a started dialer is a reason to decline; with
// declineInbound a busy active call is one; with both set, either reason is enough; with neither,
// the call rings. For example, declineInbound alone and an active call that is connecting gives
// true, whether the dialer runs or not.
bool VoIPBloc::_isDeclineCall()
{
    const auto &active = state().activeCall;
    const QString prefix = QStringLiteral("VoIPBloc:_isDeclineCall: ");
    appLogs->d(prefix + u"id:" + (active ? active->id : QString()));
    try {
        const Settings settings = storedSettings();
        const bool declineInbound = settings.voIPSettings.declineInbound;
        const bool isPriority = settings.powerDialerSettings.isPriority;
        // The call being judged is not the active one yet, so it does not make the line busy by
        // itself.
        const bool busy = active
                          && (active->extendedStatus == ExtendedCallStatuses::progress
                              || active->extendedStatus == ExtendedCallStatuses::outgoing
                              || active->extendedStatus == ExtendedCallStatuses::connecting);
        const bool dialerStarted = m_deps.powerDialer.isPowerDialerStarted();
        if (declineInbound && isPriority) {
            appLogs->d(prefix + u"declineInboundVoip && declineInboundPowerDialer");
            return dialerStarted || busy;
        }
        if (isPriority) {
            appLogs->d(prefix + u"declineInboundPowerDialer");
            return dialerStarted;
        }
        if (declineInbound) {
            appLogs->d(prefix + u"declineInboundVoip");
            return busy;
        }
        return false;
    } catch (const std::exception &error) {
        appLogs->e(prefix + u"id:" + (active ? active->id : QString()), LogError(error));
        // When the rules cannot be read the call is let through, so an error does not cost the
        // user a call.
        return false;
    }
}

void VoIPBloc::registrationStateChanged(SipRegistrationState regState,
                                        const std::optional<SipRegistrationCause> &cause)
{
    appLogs->d(u"VoIPBloc:registrationStateChanged: state:" + toString(regState));
    if (isClosed())
        return;
    if (regState == SipRegistrationState::Registered) {
        add(RegisteredVoIPEvent{});
        return;
    }
    if (regState != SipRegistrationState::RegistrationFailed)
        return;
    // A 409 answer leads to a logout instead of a retry. Any other failure, including one without
    // a cause, is tried again later.
    if (cause && cause->statusCode == 409) {
        detach(m_deps.authentication.logout(true),
               QStringLiteral("VoIPBloc:registrationStateChanged"));
        return;
    }
    _scheduleRetry();
}

// The callback checks the state holder again when it fires, since a minute is long enough for it
// to be closed. With no calls open, or when registering again is refused, the line is disposed of
// and connected anew.
void VoIPBloc::_scheduleRetry()
{
    std::weak_ptr<VoIPBloc *> weak = m_self;
    schedule(m_retries, registrationRetryMs, [weak] {
        const auto self = weak.lock();
        if (!self || !*self || (*self)->isClosed())
            return;
        VoIPBloc &bloc = **self;
        // A new user agent would end the calls in progress: while there are any, the same one
        // registers again.
        if (!bloc.state().calls->isEmpty() && bloc.m_deps.line.registerAgain())
            return;
        bloc.m_deps.line.dispose();
        bloc._connect();
    });
}

void VoIPBloc::transportStateChanged(SipTransportState transportState,
                                     const SipTransportCause &cause)
{
    appLogs->d(u"VoIPBloc:transportStateChanged:state:" + toString(transportState) + u", cause:"
               + cause.reasonPhrase);
    if (isClosed())
        return;
    switch (transportState) {
    case SipTransportState::Connecting: add(TransportConnectingEvent{}); return;
    case SipTransportState::Connected: add(TransportConnectedEvent{}); return;
    case SipTransportState::Disconnected:
        // The comparison is with the exact phrase. A disconnect that carries it adds no event, so
        // the transport status in the state stays as it was.
        if (cause.reasonPhrase != u"close by local")
            add(TransportDisconnectedEvent{});
        return;
    }
}

void VoIPBloc::onNewMessage(const QString &message)
{
    appLogs->d(u"VoIPBloc:onNewMessage: msg:" + message);
}

// ---- timers ----

void VoIPBloc::_startTicker()
{
    appLogs->d(QStringLiteral("VoIPBloc:_startTicker"));
    m_ticker.reset();
    // Read once per start, so a changed setting takes effect with the next call. A text that is
    // not a number gives 0, which puts the deadline at the current tick.
    m_dialingDuration = storedSettings().powerDialerSettings.dialingDuration.toInt();
    m_ringDeadline = m_dialingDuration;
    m_tick = 0;
    std::weak_ptr<VoIPBloc *> weak = m_self;
    m_ticker = m_deps.timers.periodic(tickMs, [weak] {
        const auto self = weak.lock();
        if (self && *self)
            (*self)->_onTick();
    });
}

void VoIPBloc::_onTick()
{
    const int p = m_tick++;
    const auto &active = state().activeCall;
    const bool dialerStarted = m_deps.powerDialer.isPowerDialerStarted();
    // While the call is still outgoing the deadline moves along with each tick, so the limit
    // counts from the last outgoing tick. With a duration of 30 and tick 4 as the last one, the
    // deadline is 34.
    if (dialerStarted && active && active->extendedStatus == ExtendedCallStatuses::outgoing)
        m_ringDeadline = p + m_dialingDuration;
    // Continues the example: a call still connecting at tick 34 is ended. A call that reached
    // progress no longer matches, so an answered call is not cut off. Without a started dialer
    // there is no limit.
    if (dialerStarted && active && active->extendedStatus == ExtendedCallStatuses::connecting
        && p >= m_ringDeadline) {
        // The id is copied before the ticker is stopped and the event added, so it does not depend
        // on the active record afterwards.
        const QString id = active->id;
        _stopTicker();
        add(EndCallControlVoIPEvent{id});
        return;
    }
    if (!isClosed())
        add(TickCallVoipEvent{});
}

// Stops the clock and starts the countdown that closes the call view. The countdown starts even if
// no ticker was running.
void VoIPBloc::_stopTicker()
{
    appLogs->d(QStringLiteral("VoIPBloc:_stopTicker"));
    // Dropped on the next loop turn: this may run inside the ticker's own callback.
    if (m_ticker) {
        // Cancelling prevents further ticks at once, while the timer object itself is moved into
        // the queued lambda and destroyed there. m_ticker is empty after the move, so _startTicker
        // can set a new one straight away.
        m_ticker->cancel();
        QTimer::singleShot(0, [t = std::shared_ptr<VoIPTimer>(std::move(m_ticker))] {});
    }
    if (closeCallViewTimer)
        closeCallViewTimer->cancel();
    std::weak_ptr<VoIPBloc *> weak = m_self;
    closeCallViewTimer = m_deps.timers.singleShot(closeCallViewMs, [weak] {
        const auto self = weak.lock();
        if (self && *self && !(*self)->isClosed())
            (*self)->add(CloseCallViewVoIPEvent{true});
    });
}

// Tells the dialer that one of its calls is over. Calls of another type are ignored, and so is a
// dialer that is not started, is paused, has no access or has no numbers left. A failed call
// starts the dialer again after a delay; any other end is passed on through callEnded.
void VoIPBloc::_powerDialerCallEndedEvent(const std::shared_ptr<ExtendedCall> &call,
                                          CallSipState sipState)
{
    appLogs->d(u"VoIPBloc:_powerDialerCallEndedEvent call: " + call->toString() + u", "
               + toString(sipState));
    if (call->extendedType != ExtendedCallTypes::powerDialer)
        return;
    const std::optional<PowerDialerLink::Status> status = m_deps.powerDialer.status();
    if (!status) {
        appLogs->e(u"VoIPBloc:_powerDialerCallEndedEvent: id:" + call->id);
        return;
    }
    if (!status->hasAccessToPowerDialer || !status->campaignsHasNumbersForPowerDialer
        || !status->isStarted || status->isPaused)
        return;
    if (sipState == CallSipState::failed) {
        // A second failure within the delay replaces the first timer, so the dialer is started
        // once and not twice.
        if (powerDialerRestartTimer)
            powerDialerRestartTimer->cancel();
        std::weak_ptr<VoIPBloc *> weak = m_self;
        powerDialerRestartTimer = m_deps.timers.singleShot(powerDialerRestartMs, [weak] {
            const auto self = weak.lock();
            if (!self || !*self || (*self)->isClosed())
                return;
            VoIPBloc &bloc = **self;
            bloc.m_deps.powerDialer.start();
            // Asked after start, so the answer concerns the row the dialer has moved to. The view
            // closes on the last number and stays open otherwise; without an answer it is left
            // alone.
            if (const std::optional<bool> isLast = bloc.m_deps.powerDialer.currentRowIsLastNumber())
                bloc.add(CloseCallViewVoIPEvent{*isLast});
        });
        return;
    }
    m_deps.powerDialer.callEnded();
}

// ---- handlers ----

QCoro::Task<> VoIPBloc::_tickCallVoipEvent(TickCallVoipEvent, Emit emit)
{
    VoIPState::Changes c;
    // Emitting the current time each second is what lets the displayed call durations advance.
    c.activeCallsSessionTime = now();
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_reconnectVoIPEvent(ReconnectVoIPEvent, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_reconnectVoIPEvent"));
    // The old connection is released before a new one is made, so that two do not run side by
    // side.
    m_deps.line.dispose();
    _connect();
    co_return;
}

QCoro::Task<> VoIPBloc::_closeCallViewVoIPEvent(CloseCallViewVoIPEvent e, Emit emit)
{
    appLogs->d(u"VoIPBloc:_closeCallViewVoIPEvent:" + words(e.isCloseCallView));
    // This is how a new call keeps the view open: it adds this event with false, which also
    // cancels a closing timer left by the call before. A call that comes two seconds after the
    // last one ended is thus not hidden a second later.
    if (closeCallViewTimer)
        closeCallViewTimer->cancel();
    VoIPState::Changes c;
    c.isCloseCallView = e.isCloseCallView;
    // The link mark is set explicitly from the current state, so that opening or closing the view
    // does not lose it.
    c.isDeepLinkCall = state().isDeepLinkCall;
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_incomeCallVoIPEvent(IncomeCallVoIPEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_incomeCallVoIPEvent"));
    m_deps.desktop.notify(i18n(QStringLiteral("Dear Manager")),
                          i18n(QStringLiteral("You have an incoming call from ")) + e.number);
    co_await m_deps.desktop.showWindow();
    // The state may have been closed during the wait, after which nothing may be emitted.
    if (emit.isDone())
        co_return;
    // The caller may have hung up while the window came up: the record is gone then.
    if (!state().calls->contains(e.id))
        co_return;
    add(CloseCallViewVoIPEvent{false});
    // Read after the wait, because the active call may have changed while the window came up.
    const auto active = state().activeCall;
    // An active call that is already over gives its focus to the new one. A live call keeps it
    // until the user decides.
    if (active
        && (active->extendedStatus == ExtendedCallStatuses::ended
            || active->extendedStatus == ExtendedCallStatuses::busy))
        add(ChangeActiveControlVoipEvent{e.id});
    VoIPState::Changes c;
    c.id = e.id;
    c.callingCallId = e.id;
    if (active)
        c.previousActiveCallId = active->id;
    c.number = e.number;
    c.clientId = storedClientId(e.number);
    c.extendedStatus = ExtendedCallStatuses::incoming;
    c.user = storedUser();
    emit(state().copyWith(c));
    // Comes after the emission, so a slow look-up does not delay showing the call; name and CRM
    // data follow in events of their own.
    add(GetCrmDataByNumberVoIPEvent{e.number});
}

QCoro::Task<> VoIPBloc::_connectingCallVoIPEvent(ConnectingCallVoIPEvent, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_connectingCallVoIPEvent"));
    VoIPState::Changes c;
    c.extendedStatus = ExtendedCallStatuses::connecting;
    c.isDeepLinkCall = state().isDeepLinkCall;
    emit(state().copyWith(c));
    co_return;
}

// Runs when a call is answered, in either direction. The call becomes the active one, and a
// different active call is put on hold first so that two do not talk at once.
QCoro::Task<> VoIPBloc::_progressCallVoIPEvent(ProgressCallVoIPEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_progressCallVoIPEvent"));
    const auto active = state().activeCall;
    if (active && active->id != e.id)
        add(HoldCallControlVoipEvent{active->id});
    add(UnmuteCallControlVoipEvent{e.id});
    VoIPState::Changes c;
    c.id = e.id;
    c.activeCallId = e.id;
    c.endedCallingCallId = e.id;
    c.clientId = storedClientId(e.number);
    // Set to the moment of the answer, so the talk time leaves out the ringing that the record's
    // first callStart included.
    c.callStart = now();
    c.number = e.number;
    c.extendedStatus = ExtendedCallStatuses::progress;
    emit(state().copyWith(c));
    // With the decline rule on, calls that were already ringing are turned away now that the user
    // is talking; the check in _isDeclineCall covers just those that arrive later.
    if (storedSettings().voIPSettings.declineInbound) {
        for (const auto &call : state().calls->values())
            if (call->extendedStatus == ExtendedCallStatuses::incoming)
                add(DeclineCallControlVoIPEvent{call->id});
    }
    co_return;
}

// Ends a call in two emissions: the first marks it as ended, the second names it as endedCallId.
// Then the focus, the ticker and the dialer are settled by what remains in the collection, and the
// call history is refreshed.
QCoro::Task<> VoIPBloc::_endCallVoIPEvent(EndCallVoIPEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_endCallVoIPEvent"));
    VoIPState::Changes first;
    first.id = e.id;
    first.number = e.number;
    first.extendedStatus = ExtendedCallStatuses::ended;
    first.activeCallsSessionTime = now();
    first.voIPError = state().voIPError;
    emit(state().copyWith(first));
    // Fetched between the two emissions, as the record is still needed below to tell the dialer,
    // after the call has left the collection.
    const auto record = state().calls->get(e.id);
    VoIPState::Changes second;
    second.endedCallId = e.id;
    second.voIPError = state().voIPError;
    emit(state().copyWith(second));
    // A second end of the same call (end-all, then the line's own notice) finds no record.
    const bool dialerTold = m_dialerToldOfEnd.remove(e.id);
    // The mark is used up when read, so it silences one notice. A call that ended during end-all
    // was reported there and is not reported again.
    const bool tellDialer = record && record->call && !dialerTold;
    if (state().calls->isEmpty()) {
        _stopTicker();
        // The last SIP state decides what the dialer does: failed leads to a delayed restart,
        // anything else to callEnded.
        if (tellDialer)
            _powerDialerCallEndedEvent(record, record->call->lastState());
    } else if (state().activeCall && state().activeCall->id == e.id) {
        // The focus moves to the first remaining call. If the ended call was not the active one,
        // neither the focus nor the dialer is touched.
        add(ChangeActiveControlVoipEvent{state().calls->first()->id});
        if (tellDialer)
            _powerDialerCallEndedEvent(record, record->call->lastState());
    }
    m_deps.callHistory.refreshCallHistory();
    co_return;
}

QCoro::Task<> VoIPBloc::_muteCallVoipEvent(MuteCallVoipEvent, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_muteCallVoipEvent"));
    if (const auto active = state().activeCall; active && active->call)
        active->call->mute(true, true);
    co_return;
}

QCoro::Task<> VoIPBloc::_unmuteCallVoipEvent(UnmuteCallVoipEvent, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_unmuteCallVoipEvent"));
    co_return;
}

// Answers a ringing call. The previous active call is held, this one unmuted and a listen-in call
// ended, so that the user hears one conversation.
QCoro::Task<> VoIPBloc::_acceptCallControlVoIPEvent(AcceptCallControlVoIPEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_acceptCallControlVoIPEvent"));
    add(HoldCallControlVoipEvent{state().previousActiveCallId.value_or(QString())});
    add(UnmuteCallControlVoipEvent{e.id});
    add(EndSpyCallEvent{});
    const auto record = state().calls->get(e.id);
    if (!record || !record->call)
        co_return;
    record->call->answer();
    VoIPState::Changes c;
    c.callingCallId = e.id;
    emit(state().copyWith(c));
    // The dialer may have been started after the call began to ring, so it is paused here as well.
    if (m_deps.powerDialer.isPowerDialerStarted())
        m_deps.powerDialer.setPause(true);
}

// Refuses the call with 486, Busy Here. The emission that takes it out of the ringing role is made
// even when the record is already gone.
QCoro::Task<> VoIPBloc::_declineCallControlVoIPEvent(DeclineCallControlVoIPEvent e, Emit emit)
{
    appLogs->d(u"VoIPBloc:_declineCallControlVoIPEvent id:" + e.id);
    if (const auto record = state().calls->get(e.id); record && record->call)
        record->call->terminate(486);
    VoIPState::Changes c;
    c.endedCallingCallId = e.id;
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_endCallControlVoIPEvent(EndCallControlVoIPEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_endCallControlVoIPEvent"));
    const auto record = state().calls->get(e.id);
    // The call may have ended between the add and this handler. That is logged with the id and the
    // number of calls, and nothing else happens; the mute, hold and unhold handlers do the same.
    if (!record || !record->call) {
        _failure(QStringLiteral("_endCallControlVoIPEvent"), e.id);
        co_return;
    }
    const auto active = state().activeCall;
    if (active && active->sipState() == CallSipState::confirmed)
        record->call->hangup();
    else
        record->call->terminate(486);
}

QCoro::Task<> VoIPBloc::_muteCallControlVoipEvent(MuteCallControlVoipEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_muteCallControlVoipEvent"));
    const auto record = state().calls->get(e.id);
    if (!record || !record->call)
        _failure(QStringLiteral("_muteCallControlVoipEvent"), e.id);
    else
        record->call->mute(true, false);
    co_return;
}

QCoro::Task<> VoIPBloc::_unmuteCallControlVoipEvent(UnmuteCallControlVoipEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_unmuteCallControlVoipEvent"));
    const auto record = state().calls->get(e.id);
    if (!record || !record->call)
        _failure(QStringLiteral("_unmuteCallControlVoipEvent"), e.id);
    else
        record->call->unmute();
    co_return;
}

QCoro::Task<> VoIPBloc::_holdCallControlVoipEvent(HoldCallControlVoipEvent e, Emit)
{
    appLogs->d(u"VoIPBloc:_holdCallControlVoipEvent id:" + e.id);
    const auto record = state().calls->get(e.id);
    if (!record || !record->call)
        _failure(QStringLiteral("_holdCallControlVoipEvent"), e.id);
    else
        record->call->hold();
    co_return;
}

QCoro::Task<> VoIPBloc::_unholdCallControlVoipEvent(UnholdCallControlVoipEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_unholdCallControlVoipEvent"));
    const auto record = state().calls->get(e.id);
    if (!record || !record->call)
        _failure(QStringLiteral("_unholdCallControlVoipEvent"), e.id);
    else
        record->call->unhold();
    co_return;
}

// Moves the focus to another call by adding hold and unhold events and then emitting the new
// active id. With calls A (active) and B, choosing B holds A and unholds B; choosing A again just
// unholds A.
QCoro::Task<> VoIPBloc::_changeActiveControlVoipEvent(ChangeActiveControlVoipEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_changeActiveControlVoipEvent"));
    const int count = state().calls->size();
    if (count == 0)
        co_return;
    const auto active = state().activeCall;
    if (count > 1 && active) {
        // Choosing the call already in focus must not put it on hold.
        if (active->id != e.id)
            add(HoldCallControlVoipEvent{active->id});
        add(UnholdCallControlVoipEvent{e.id});
    } else if (count == 1) {
        add(UnholdCallControlVoipEvent{e.id});
    }
    // An id without a record is logged and leaves the focus where it was.
    if (!state().calls->contains(e.id)) {
        _failure(QStringLiteral("_changeActiveControlVoipEvent"), e.id);
        co_return;
    }
    VoIPState::Changes c;
    c.activeCallId = e.id;
    if (active)
        c.previousActiveCallId = active->id;
    emit(state().copyWith(c));
}

QCoro::Task<> VoIPBloc::_busyCallControlVoipEvent(BusyCallControlVoipEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_busyCallControlVoipEvent"));
    m_deps.player.playAsset(QStringLiteral("busy.wav"));
    // Marking the sound as busy keeps a pending ringtone stop from cutting the tone short.
    m_sound = Sound::busy;
    VoIPState::Changes first;
    first.id = e.id;
    first.extendedStatus = ExtendedCallStatuses::busy;
    first.activeCallsSessionTime = now();
    emit(state().copyWith(first));
    // Taken before the call leaves the collection with the second emission, because the dialer is
    // told about it afterwards.
    const auto record = state().calls->get(e.id);
    VoIPState::Changes second;
    second.endedCallId = e.id;
    emit(state().copyWith(second));
    if (state().calls->isEmpty())
        _stopTicker();
    else
        add(ChangeActiveControlVoipEvent{state().calls->first()->id});
    // A busy number is reported as failed, so that the dialer goes on after its delay instead of
    // treating the call as completed.
    if (record)
        _powerDialerCallEndedEvent(record, CallSipState::failed);
    m_deps.callHistory.refreshCallHistory();
    co_return;
}

QCoro::Task<> VoIPBloc::_outgoingCallVoIPEvent(OutgoingCallVoIPEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_outgoingCallVoIPEvent"));
    const auto active = state().activeCall;
    // Only a call in conversation is held; one that is still ringing or being set up is left
    // alone.
    if (active && active->extendedStatus == ExtendedCallStatuses::progress)
        add(HoldCallControlVoipEvent{active->id});
    VoIPState::Changes c;
    // For a listen-in call the number on the line is the spy key, so the client's id and number
    // kept by the spy handler are shown instead.
    if (state().extendedType == ExtendedCallTypes::deepLinkSpy) {
        c.clientId = state().spyClientId;
        c.number = state().spyClientNumber;
    } else {
        c.clientId = storedClientId(e.number);
        c.number = e.number;
    }
    add(CloseCallViewVoIPEvent{false});
    c.id = e.id;
    c.activeCallId = e.id;
    c.callingCallId = e.id;
    if (active)
        c.previousActiveCallId = active->id;
    c.extendedStatus = ExtendedCallStatuses::outgoing;
    c.isDeepLinkCall = state().isDeepLinkCall;
    c.user = storedUser();
    emit(state().copyWith(c));
    co_return;
}

// Lets the line know that a call will follow soon. The link handlers call it before the window is
// shown, so that the line can use that time.
void VoIPBloc::callIsNear()
{
    if (!isClosed())
        m_deps.line.callIsNear();
}

// Stores the caller data, opens the call view, ends a listen-in call and then dials.
QCoro::Task<> VoIPBloc::_callTheNumberVoipEvent(CallTheNumberVoipEvent e, Emit emit)
{
    appLogs->d(u"VoIPBloc:_callTheNumberVoipEvent " + toString(e.type));
    add(SetClientDataFromTelephonyEvent{e.number, e.clientId, QString(), QString()});
    add(CloseCallViewVoIPEvent{false});
    add(EndSpyCallEvent{});
    VoIPState::Changes c;
    c.extendedType = e.type;
    // Must come before callTo: the record made at Initiation takes its type from the state, and a
    // late emission would give the call the type of the one before.
    emit(state().copyWith(c));
    m_deps.line.callTo(e.number);
    co_return;
}

QCoro::Task<> VoIPBloc::_spyCallTheNumberVoipEvent(SpyCallTheNumberVoipEvent e, Emit emit)
{
    appLogs->d(u"VoIPBloc:_spyCallTheNumberVoipEvent " + toString(e.type));
    // The key goes into a SIP header as it is: one that could change the message is refused
    // like a key without a digit.
    if (!hasDigit(e.spyId) || !isSafeHeaderValue(e.spyId)) {
        add(SetVoIPErrorEvent{VoIPError::connectToSpyError});
        co_return;
    }
    // One listen-in call at a time: a second is refused with an error and the first goes on.
    if (state().getSpyCall()) {
        add(SetVoIPErrorEvent{VoIPError::spyCallExistError});
        co_return;
    }
    VoIPState::Changes c;
    // The client's data and the type are emitted before the line dials, because both the new
    // record and _outgoingCallVoIPEvent read them from the state.
    c.extendedType = ExtendedCallTypes::deepLinkSpy;
    c.spyClientId = e.clientId;
    c.spyClientNumber = e.number;
    c.isDeepLinkCall = state().isDeepLinkCall;
    emit(state().copyWith(c));
    add(CloseCallViewVoIPEvent{false});
    m_deps.line.callToSpy(e.spyId);
}

QCoro::Task<> VoIPBloc::_blindTransferVoipEvent(BlindTransferVoipEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_blindTransferVoipEvent"));
    const auto active = state().activeCall;
    if (!active || !active->call)
        co_return;
    // A false result means the transfer was not sent, so the dialer hears nothing. Otherwise it is
    // told at once, without waiting for the far end's answer, unlike in the attended transfer.
    if (!active->call->refer(e.number, std::nullopt, {}, {}))
        co_return;
    _powerDialerCallEndedEvent(active, CallSipState::ended);
}

// Joins the other parties of two calls with a REFER that names the dialog to replace. It picks
// which call carries the REFER and which is replaced, builds the header values, and leaves ending
// both calls to the callback.
QCoro::Task<> VoIPBloc::_attendedTransferTheNumberVoipEvent(AttendedTransferTheNumberVoipEvent e,
                                                            Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_attendedTransferTheNumberVoipEvent"));
    const auto other = state().calls->get(e.otherId);
    const auto active = state().activeCall;
    if (!other || !other->call || !active || !active->call)
        co_return;
    const VoIPSessionInfo a = active->call->session();
    const VoIPSessionInfo o = other->call->session();
    const bool aOut = a.direction == u"outgoing";
    const bool oOut = o.direction == u"outgoing";
    // R: the dialog replaced at the target; D: the dialog that carries the REFER.
    std::shared_ptr<ExtendedCall> dCall;
    VoIPSessionInfo r;
    VoIPSessionInfo d;
    // With one outgoing and one incoming call, the outgoing one is replaced and the incoming one
    // carries the REFER, whichever is active. With two outgoing calls the active one is replaced;
    // with two incoming calls the other one is.
    if (aOut != oOut) {
        r = aOut ? a : o;
        d = aOut ? o : a;
        dCall = aOut ? other : active;
    } else if (aOut) {
        r = a;
        d = o;
        dCall = other;
    } else {
        r = o;
        d = a;
        dCall = active;
    }
    const bool rOut = r.direction == u"outgoing";
    // In SIP the From tag belongs to the side that placed the call. Swapping the tags by direction
    // puts this line's own tag first in both cases: fromTag for an outgoing call, toTag for an
    // incoming one.
    const CallTagReplaces replaces{r.callId, rOut ? r.fromTag : r.toTag,
                                   rOut ? r.toTag : r.fromTag};
    // The referrer is this line (RFC 3892); the target checks it against the replaced call's
    // party. Built as a URI, so the login is escaped and nothing from the peers goes in.
    const QString referredBy = u"Referred-By:<"
                               + SipUri(m_deps.line.localUser(), m_deps.line.sipDomain()).toString()
                               + u'>';
    // Both calls end only once the far end reports the transfer done: ending them at once would
    // remove the replaced dialog before the target sees the INVITE with Replaces.
    std::weak_ptr<VoIPBloc *> weak = m_self;
    const QString activeId = active->id;
    const QString otherId = e.otherId;
    // Captures ids and a weak reference instead of records, since the answer can come much later,
    // when either call or the whole state holder may be gone.
    auto done = [weak, activeId, otherId](bool succeeded, int statusCode) {
        const auto self = weak.lock();
        if (!self || !*self || (*self)->isClosed())
            return;
        VoIPBloc &bloc = **self;
        // After a failure both calls stay as they are and an error is shown, so the user can go on
        // talking or try again.
        if (!succeeded) {
            appLogs->w(u"VoIPBloc:_attendedTransferTheNumberVoipEvent: transfer failed: "
                       + QString::number(statusCode));
            bloc.add(SetVoIPErrorEvent{VoIPError::transferError});
            return;
        }
        bloc.add(EndCallControlVoIPEvent{activeId});
        bloc.add(EndCallControlVoIPEvent{otherId});
        if (const auto ended = bloc.state().calls->get(activeId))
            bloc._powerDialerCallEndedEvent(ended, CallSipState::ended);
    };
    // A false return means that the REFER was refused locally. The same error is then shown from
    // here.
    if (!dCall->call->refer(r.remoteUser, replaces, {referredBy}, done)) {
        appLogs->w(QStringLiteral("VoIPBloc:_attendedTransferTheNumberVoipEvent: REFER refused"));
        add(SetVoIPErrorEvent{VoIPError::transferError});
    }
}

QCoro::Task<> VoIPBloc::_transportConnectedEvent(TransportConnectedEvent, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_transportConnectedEvent"));
    VoIPState::Changes c;
    c.kamailioTransportStatus = KamailioTransportStatus::connected;
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_transportConnectingEvent(TransportConnectingEvent, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_transportConnectingEvent"));
    VoIPState::Changes c;
    c.kamailioTransportStatus = KamailioTransportStatus::connecting;
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_registeredVoIPEvent(RegisteredVoIPEvent, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_registeredVoIPEvent"));
    // The start-up number waits for the registration: the user agent refuses a call before it.
    if (!m_initialNumberDialled) {
        // Set before the number is taken, and also when there is none, so a later registration,
        // for example after a reconnect, does not dial again.
        m_initialNumberDialled = true;
        if (const std::optional<QString> number = m_deps.desktop.takeInitialNumber())
            add(CallTheNumberVoipEvent{*number, QString(), ExtendedCallTypes::outgoing});
    }
    co_return;
}

QCoro::Task<> VoIPBloc::_transportDisconnectedEvent(TransportDisconnectedEvent, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_transportDisconnectedEvent"));
    VoIPState::Changes c;
    c.kamailioTransportStatus = KamailioTransportStatus::disconnected;
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_setClientDataFromTelephonyEvent(SetClientDataFromTelephonyEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_setClientDataFromTelephonyEvent"));
    // Replaces the whole entry for the number. Until the CRM look-up supplies a name, the number
    // itself stands in its place, and organizations and contact id are blank.
    m_deps.telephonyData.setTelephonyData(
        e.number, TelephonyData{e.clientId, e.from, e.to, e.number, {}, {}});
    co_return;
}

QCoro::Task<> VoIPBloc::_getCrmDataByNumberVoIPEvent(GetCrmDataByNumberVoIPEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_getCrmDataByNumberVoIPEvent"));
    // Numbers of up to five characters and SIP-style numbers are not looked up: "12345" is
    // skipped, "123456" is asked for.
    if (e.number.size() <= 5 || checkNumberIsSip(e.number))
        co_return;
    std::optional<CRMCallData> data;
    try {
        data = co_await m_deps.crm.getCallerDataFromCRM(e.number);
    } catch (const std::exception &error) {
        // The error is logged and data stays empty, so the call simply goes on without CRM
        // details.
        appLogs->e(u"VoIPBloc:_getCrmDataByNumberVoIPEvent: number:" + e.number, LogError(error));
    }
    // Checked after the wait, because the state may have closed in the meantime.
    if (emit.isDone() || !data)
        co_return;
    if (const std::optional<QString> name = data->getClientName()) {
        // The caller data carries the contact to the call screen's contact key. The CRM card's own
        // look-up stores it too, but the service's pushed CRM data, which comes as the call rings,
        // cancels that look-up; and the card exists only while the call screen is open.
        const auto known = m_deps.telephonyData.getTelephonyData(e.number);
        const QString organizations = data->getOrganizationsNamesText();
        // Merges instead of replacing: client id, from and to are kept from the entry read after
        // the wait, while organizations and contact id change only if the CRM delivered them.
        m_deps.telephonyData.setTelephonyData(
            e.number, TelephonyData{known->clientId, known->from, known->to, *name,
                                    organizations.isEmpty() ? known->organizations
                                                            : std::optional(organizations),
                                    data->id ? data->id : known->crmContactId});
        // The data goes first, because the name handler passes the record's CRM data on together
        // with the name.
        add(SetCrmDataToCallVoIPEvent{e.number, *data});
        add(SetClientNameToCallVoIPEvent{e.number, *name});
    }
}

QCoro::Task<> VoIPBloc::_setCrmDataToCallVoIPEvent(SetCrmDataToCallVoIPEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_setCrmDataToCallVoIPEvent"));
    // The call is found by number, as the look-up knows no call id; if it has ended, the data is
    // dropped. The new state is discarded and nothing is emitted, so listeners get no notice from
    // this handler.
    if (const auto record = state().getCallByNumber(e.number)) {
        VoIPState::Changes c;
        c.id = record->id;
        c.crmCallData = e.crmCallData;
        (void)state().copyWith(c);
    }
    co_return;
}

QCoro::Task<> VoIPBloc::_setClientNameToCallVoIPEvent(SetClientNameToCallVoIPEvent e, Emit)
{
    appLogs->d(u"VoIPBloc:_setClientNameToCallVoIPEvent: number: " + e.number + u", clientName: "
               + e.clientName);
    if (const auto record = state().getCallByNumber(e.number)) {
        VoIPState::Changes c;
        c.id = record->id;
        c.clientName = e.clientName;
        // Hands the data already on the record along with the name, so that setting the name does
        // not leave it out.
        c.crmCallData = record->crmCallData;
        (void)state().copyWith(c);
    }
    co_return;
}

QCoro::Task<>
VoIPBloc::_setActiveCallNumberAfterTransferEvent(SetActiveCallNumberAfterTransferEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_setActiveCallNumberAfterTransferEvent"));
    // Writes into the shared record without an emission. The number must still match, so a notice
    // about another call changes nothing. Later callbacks keep the new number, because
    // callStateChanged prefers the record's own.
    if (const auto active = state().activeCall; active && active->number == e.number)
        active->number = e.originClid;
    co_return;
}

QCoro::Task<> VoIPBloc::_sendDTMFVoipEvent(SendDTMFVoipEvent e, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_sendDTMFVoipEvent"));
    const auto active = state().activeCall;
    // Tones are sent only during a conversation; a key pressed while the call is ringing or being
    // set up is ignored.
    if (active && active->call && active->extendedStatus == ExtendedCallStatuses::progress)
        active->call->sendDtmf(e.value);
    co_return;
}

QCoro::Task<> VoIPBloc::_setVoIPErrorEvent(SetVoIPErrorEvent e, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_setVoIPErrorEvent"));
    VoIPState::Changes c;
    c.voIPError = e.error;
    emit(state().copyWith(c));
    co_return;
}

QCoro::Task<> VoIPBloc::_endAllCalls(EndAllCallsVoIPEvent, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_endAllCalls"));
    // Each call gets both a command to hang up and its own end event, so the state is cleaned up
    // without waiting for the line's notice.
    for (const auto &call : state().calls->values()) {
        _powerDialerCallEndedEvent(call, CallSipState::ended);
        // The dialer has heard of this end: the end notice that follows does not tell it again.
        m_dialerToldOfEnd.insert(call->id);
        add(EndCallControlVoIPEvent{call->id});
        add(EndCallVoIPEvent{call->id, call->number});
    }
    co_return;
}

QCoro::Task<> VoIPBloc::_endSpyCallEvent(EndSpyCallEvent, Emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_endSpyCallEvent"));
    // Without a listen-in call this does nothing, so the dialling and answering handlers can add
    // the event unconditionally.
    if (const auto spy = state().getSpyCall())
        add(EndCallControlVoIPEvent{spy->id});
    co_return;
}

QCoro::Task<> VoIPBloc::_isDeppLinkCallEventHandler(IsDeepLinkCallEvent, Emit emit)
{
    appLogs->d(QStringLiteral("VoIPBloc:_isDeppLinkCallEventHandler"));
    VoIPState::Changes c;
    // Handlers that emit afterwards copy this mark on where they set up or show a call, so it
    // lasts through the call's first steps.
    c.isDeepLinkCall = true;
    emit(state().copyWith(c));
    co_return;
}
