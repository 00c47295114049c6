/*
 * Runs the application's central state: connectivity, navigation, availability, unread dialogs,
 * version and project checks, window size and audio devices. Outside signals (event channel,
 * window, sleep, timers, device changes) are mostly turned into events, and the handlers emit
 * changed copies of CoreState. Handlers suspend at awaits and can overlap, so they test
 * emit.isDone() after one and read shared data late. init registers the handlers before it posts
 * the first events; close stops caches, channel and timers before the base closes.
 */
#include "core_bloc.h"

#include "application_settings/application_settings_bloc.h"
#include "async/detach.h"
#include "authentication/authentication_repository.h"
#include "call_history_repository/call_history_repository.h"
#include "call_statistic_repository/call_statistic_repository.h"
#include "core/core_audio_devices.h"
#include "core/core_clock.h"
#include "core/core_crm_data.h"
#include "core/core_desktop.h"
#include "core/core_tabs.h"
#include "helpers/check_helpers.h"
#include "i18n/translator.h"
#include "messenger_api_repository/messenger_api_repository.h"
#include "notification_taskbar/notification_taskbar_repository.h"
#include "project_status_repository/check_project_status_and_is_kmo_enabled_repository.h"
#include "settings_repository/settings_repository.h"
#include "telephony/caller_crm_lookup.h"
#include "user_repository/user_repository.h"
#include "version_repository/version_repository.h"
#include "voip/voip_bloc.h"

#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

const QString kClass = QStringLiteral("CoreBloc");

// Gives log tags of the form CoreBloc:name. The name is read as Latin-1, so pass plain ASCII
// literals.
QString tag(const char *name)
{
    return kClass + u':' + QLatin1String(name);
}

} // namespace

// Suspends a handler for a time measured by the injected clock. Suspended handles are kept in
// m_delays, so that closing can wake them early instead of leaving them to wait out the delay.
struct CoreBloc::DelayAwaiter
{
    CoreBloc *bloc;
    std::chrono::milliseconds ms;
    // On a closed bloc the handler goes straight on, since wakeDelays may already have run and
    // would not wake a new entry.
    bool await_ready() const noexcept { return bloc->isClosed(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto pending = std::make_shared<PendingDelay>();
        pending->handle = h;
        // The entry owns the timer and the timer owns this callback. A strong pointer in the
        // callback would close the circle and keep all of them alive.
        std::weak_ptr<PendingDelay> weak = pending;
        QPointer<CoreBloc> self(bloc);
        pending->timer = bloc->m_deps.clock.after(ms, [self, weak] {
            const auto entry = weak.lock();
            if (!self || !entry)
                return;
            const auto handle = entry->handle;
            // The entry (and this timer) go later, never inside the timer's own callback.
            QTimer::singleShot(0, self, [self, entry] {
                if (self)
                    std::erase(self->m_delays, entry);
            });
            // Cleared before resuming, because the resumed handler may lead to wakeDelays, which
            // must not find the same handle and resume it again.
            entry->handle = {};
            if (handle)
                handle.resume();
        });
        bloc->m_delays.push_back(std::move(pending));
    }
    void await_resume() const noexcept {}
};

CoreBloc::DelayAwaiter CoreBloc::delay(std::chrono::milliseconds ms)
{
    return DelayAwaiter{this, ms};
}

void CoreBloc::wakeDelays()
{
    // The list is emptied first, so entries added while this runs are not mixed with those being
    // woken.
    for (const auto &pending : std::exchange(m_delays, {})) {
        if (pending->timer)
            pending->timer->cancel();
        const auto handle = std::exchange(pending->handle, {});
        // Resumed from the event loop rather than here, so a handler's code does not run in the
        // middle of close().
        if (handle)
            QTimer::singleShot(0, this, [handle] { handle.resume(); });
    }
}

// The base is initialised first and reads deps by reference; only then is deps moved into m_deps.
// initialState takes deps as a parameter because m_deps does not exist yet at that point.
CoreBloc::CoreBloc(Deps deps)
    : AbstractEventsBloc<CoreEvent, CoreState>(initialState(deps), deps.events)
    , m_deps(std::move(deps))
{
    // No dialog counts as open at the start. onChatMessage compares incoming chat ids with this
    // value.
    openedDialogId = QString();
}

// Delays are cancelled but not resumed: a handler resumed here would use a bloc that is being
// destroyed.
CoreBloc::~CoreBloc()
{
    m_dndTimer.reset();
    m_projectStatusTimer.reset();
    m_versionTimer.reset();
    m_settingsUploadTimer.reset();
    for (const auto &pending : m_delays)
        if (pending->timer)
            pending->timer->cancel();
}

CoreState CoreBloc::initialState(const Deps &deps)
{
    const std::optional<User> user = deps.users.getUser();
    const Settings settings = deps.settings.getSettings();
    CoreState state;
    // The title and navigationIndex must name the same tab, here tab 2.
    state.pageTitle = i18n(coreTabTitleKey(2));
    state.navigationIndex = 2;
    // Assumed until the connectivity check posted at the end of init gives the real answer.
    state.isInternetAvailable = true;
    state.appStatus = user ? user->appStatus : AppStatus::online;
    state.profileName = user ? user->username : i18n("Unknown");
    state.lang = settings.applicationSettings.lang;
    // No check has run yet; the start time stands in as the first value.
    state.lastCheckVersionTime = deps.clock.now();
    state.selectedAudioInput = settings.notificationsAndSoundsSettings.audioInput;
    state.selectedAudioOutput = settings.notificationsAndSoundsSettings.audioOutput;
    return state;
}

// Both callbacks keep a reference to the repository, so it must outlive the returned cache entry.
CoreBloc::Cache CoreBloc::callHistoryCache(CallHistoryRepository &repository)
{
    return Cache{
        QStringLiteral("call history"),
        [&repository]() -> QCoro::Task<> { co_await repository.getCachedCallHistoryList(); },
        [&repository]() { return repository.dispose(); },
    };
}

void CoreBloc::init()
{
    // The base logs the constructor line and registers the listeners.
    AbstractEventsBloc<CoreEvent, CoreState>::init();

    if (const auto user = storedUser())
        m_deps.desktop.setReportingUser(QString::number(user->id), user->username, user->tpxSip);

    // Handlers are registered before anything below can post an event, as the timers, callbacks
    // and add calls rely on them.
    on(&CoreBloc::_navigatePageCoreEvent);
    on(&CoreBloc::_internetConnected);
    on(&CoreBloc::_internetNotConnected);
    on(&CoreBloc::_showVersionNotification);
    on(&CoreBloc::_userSetAppStatusCoreEvent);
    on(&CoreBloc::_dialogsWSSCoreEvent);
    on(&CoreBloc::_closeAppEvent);
    on(&CoreBloc::_cancelCloseAppEvent);
    on(&CoreBloc::_confirmCloseAppEvent);
    on(&CoreBloc::_checkProjectStatusEvent);
    on(&CoreBloc::_setTPXCallStatisticRedisEvent);
    on(&CoreBloc::_applyAppSettingsHandler);
    on(&CoreBloc::_checkVersionHandler);
    on(&CoreBloc::_coreSaveSettingsToCloud);
    on(&CoreBloc::_coreResetSaveSettingsToCloudSuccessEvent);
    on(&CoreBloc::_coreChangeCurrentPageEvent);
    on(&CoreBloc::_coreChangeAudioDeviceEvent);
    on(&CoreBloc::_coreInitAudioDeviceEvent);
    on(&CoreBloc::_coreUpdateAudioInputEvent);
    on(&CoreBloc::_coreUpdateAudioOutputEvent);
    on(&CoreBloc::_coreSelectAudioDeviceErrorEvent);
    on(&CoreBloc::_coreScreenSizeChangedEvent);
    on(&CoreBloc::_coreCheckInternetConnectionEvent);

    // This sets the later, periodic check. The first one comes from _internetConnected as soon as
    // the connection is known.
    armProjectStatusTimer(m_deps.clock.now().addSecs(kProjectStatusPeriodSeconds));
    armVersionTimer();

    // Restores a timed do-not-disturb after a restart. With a stored end time the timer is armed
    // for that moment, not for a full new period. Without one the end is unknown, so the status
    // becomes the untimed dnd, which has no timer.
    if (const auto user = storedUser();
        user && (user->appStatus == AppStatus::dnd1h || user->appStatus == AppStatus::dnd1d)) {
        if (user->dndUntil)
            armDndTimer(*user->dndUntil);
        else
            add(UserSetAppStatusCoreEvent{AppStatus::dnd});
    }

    // The window and sleep callbacks are held elsewhere and may be called after this object is
    // gone; the guarded pointer is then null and they do nothing.
    const QPointer<CoreBloc> self(this);
    m_deps.desktop.listenWindow(
        this,
        [self] {
            if (self)
                self->onWindowResized();
        },
        [self] {
            if (self)
                self->onWindowClose();
        });
    // The close request is handled as an event, so the user can still cancel it through
    // CancelCloseAppEvent.
    m_deps.desktop.setPreventClose(true);
    m_deps.desktop.installSleepHandler(
        [self] {
            if (self)
                self->onWokeUp();
        },
        [self] {
            if (self)
                self->onTerminateApp();
        },
        this);

    // Posted last, when handlers, timers and callbacks are all in place.
    add(CoreInitAudioDeviceEvent{});
    add(CoreCheckInternetConnectionEvent{});
}

void CoreBloc::addListeners()
{
    AbstractEventsBloc<CoreEvent, CoreState>::addListeners();
    // Created once and kept, so that adding again after a removal, and the removal itself, use the
    // same pointer.
    if (!m_audioDevicesListener) {
        const QPointer<CoreBloc> self(this);
        m_audioDevicesListener = std::make_shared<AudioDevicesChangeListener>();
        m_audioDevicesListener->onChange = [self] {
            if (self && !self->isClosed())
                self->add(CoreChangeAudioDeviceEvent{});
        };
    }
    m_deps.audioDevices.addListener(m_audioDevicesListener);
}

void CoreBloc::removeListeners()
{
    AbstractEventsBloc<CoreEvent, CoreState>::removeListeners();
    m_deps.audioDevices.removeListener(m_audioDevicesListener);
}

QCoro::Task<> CoreBloc::close()
{
    // A second close completes with the first.
    if (m_closing) {
        // Waits in 10 ms steps, which lets the event loop run the first close on to its end.
        while (!m_closeDone)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        co_return;
    }
    // Set before the first await, so a second call made during that await takes the waiting branch
    // above.
    m_closing = true;
    // Each cache is disposed of under its own try, so one failure is logged and the rest of the
    // shutdown still happens.
    for (const Cache &cache : m_deps.caches) {
        if (!cache.dispose)
            continue;
        try {
            co_await cache.dispose();
        } catch (...) {
            appLogs->e(tag("close") + u" dispose " + cache.name, LogError::current());
        }
    }
    try {
        co_await m_deps.events.destroy();
    } catch (...) {
        appLogs->e(tag("close") + u" events", LogError::current());
    }
    // The timers go before the base closes, so that no deadline posts an event into a closing
    // bloc.
    m_dndTimer.reset();
    m_dndDeadline.reset();
    m_projectStatusTimer.reset();
    m_projectStatusDeadline.reset();
    m_versionTimer.reset();
    m_settingsUploadTimer.reset();
    m_settingsUploadPending = false;
    m_deps.taskbar.clearNotification();
    m_deps.desktop.clearReportingUser();
    // The timers of sleeping handlers are cancelled here, so those handlers have to be resumed or
    // they would never finish. The version check then meets its emit.isDone() test.
    wakeDelays();
    co_await AbstractEventsBloc<CoreEvent, CoreState>::close();
    m_closeDone = true;
}

std::optional<User> CoreBloc::storedUser() const
{
    return m_deps.users.getUser();
}

// Connectivity.

void CoreBloc::onInternetOnline()
{
    appLogs->d(tag("onInternetOnline"));
    // Runs detached, so the event below does not wait for the request.
    detach(m_deps.users.sendKmoSipStatus(), tag("onInternetOnline"));
    add(InternetAvailableEvent{});
}

void CoreBloc::onInternetOffline()
{
    appLogs->d(tag("onInternetOffline"));
    add(InternetNotAvailableEvent{});
}

QCoro::Task<> CoreBloc::_coreCheckInternetConnectionEvent(CoreCheckInternetConnectionEvent,
                                                          Emit emit)
{
    // The answer is posted as the same event the connectivity callbacks use, so the start and
    // later changes share one path.
    const bool online = co_await m_deps.desktop.isOnline();
    if (emit.isDone())
        co_return;
    if (online)
        add(InternetAvailableEvent{});
    else
        add(InternetNotAvailableEvent{});
}

QCoro::Task<> CoreBloc::_internetConnected(InternetAvailableEvent, Emit emit)
{
    // Shown first: the warm-ups below are awaited one after another and may take long.
    emit(state().copyWith({.isInternetAvailable = true}));
    detach(m_deps.events.connect(), tag("_internetConnected"));
    add(DialogsWSSCoreEvent{});
    add(CheckVersionEvent{});
    add(CheckProjectStatusEvent{});
    add(SetTPXCallStatisticRedisEvent{});
    // Each cache on its own: one that fails (an account without a CRM token, a service error)
    // must not keep the others cold or the power dialer unloaded.
    for (const Cache &cache : m_deps.caches) {
        if (!cache.warmUp)
            continue;
        try {
            // With three caches and a failure in the second, the third is still warmed and the
            // power dialer still loads.
            co_await cache.warmUp();
        } catch (...) {
            appLogs->e(tag("_internetConnected") + u" warm-up " + cache.name,
                       LogError::current());
        }
        if (emit.isDone())
            co_return;
    }
    // Comes after all the warm-ups have been tried, and is skipped when the handler was ended
    // during one of them.
    if (m_deps.loadPowerDialer)
        m_deps.loadPowerDialer();
}

QCoro::Task<> CoreBloc::_internetNotConnected(InternetNotAvailableEvent, Emit emit)
{
    try {
        // Uses dispose, not the destroy of close(), because _internetConnected connects the same
        // channel again later.
        co_await m_deps.events.dispose();
    } catch (...) {
        appLogs->e(tag("_internetNotConnected"), LogError::current());
    }
    if (emit.isDone())
        co_return;
    // Emitted once the channel has been disposed of or has failed to be, so a failure there does
    // not hide the offline state.
    emit(state().copyWith({.isInternetAvailable = false}));
}

// Event channel.

void CoreBloc::onCallEvent(const QString &clientId, const QString &caller, const QString &to)
{
    // The first value is the number the data belongs to: the caller here, the called number in
    // onOutBoundCallEvent.
    m_deps.voip.add(SetClientDataFromTelephonyEvent{caller, clientId, QString(), to});
}

void CoreBloc::onOutBoundCallEvent(const QString &to, const QString &from)
{
    m_deps.voip.add(SetClientDataFromTelephonyEvent{to, QString(), from, QString()});
}

void CoreBloc::onTransferCall(const QString &originClid, const QString &caller)
{
    // The order is swapped: the event takes the caller first and the originating id second.
    m_deps.voip.add(SetActiveCallNumberAfterTransferEvent{caller, originClid});
}

void CoreBloc::onCrmData(const QString &caller, const nlohmann::ordered_json &data)
{
    std::optional<CRMCallData> crm;
    // The data comes from outside and may not parse. It is then logged and dropped, and the call
    // keeps what it has.
    try {
        crm = crmCallDataFromJson(data);
    } catch (...) {
        appLogs->e(tag("onCrmData") + u" number: " + caller, LogError::current());
        return;
    }
    const auto name = crm->getClientName();
    // Without a client name neither event is sent, so the CRM data is not passed on alone.
    if (!name || name->isEmpty())
        return;
    m_deps.voip.add(SetClientNameToCallVoIPEvent{caller, *name});
    m_deps.voip.add(SetCrmDataToCallVoIPEvent{caller, *crm});
}

void CoreBloc::onContactsSyncedMiniCrm()
{
    const VoIPState::Record active = m_deps.voip.state().activeCall;
    const std::optional<User> user = storedUser();
    if (!active || !user)
        return;
    const QString number = active->number;
    // Looked up only for longer outside numbers of users without a CRM integration. The length
    // limit is exclusive: "12345" stops here, "123456" goes on.
    if (checkNumberIsSip(number) || number.size() <= 5 || user->crmIntegrationExists)
        return;
    detach(lookUpContactsSynced(number), tag("onContactsSyncedMiniCrm"));
}

// Takes the number by value: the task runs detached and outlives the caller's local variable.
QCoro::Task<> CoreBloc::lookUpContactsSynced(QString number)
{
    const QPointer<CoreBloc> self(this);
    CRMCallData data;
    try {
        data = co_await m_deps.crm.getCallerDataFromCRM(number);
    } catch (...) {
        if (self)
            appLogs->e(tag("onContactsSyncedMiniCrm"), LogError::current());
        co_return;
    }
    // The bloc may have been destroyed or closed during the lookup, so it is tested before m_deps
    // is touched.
    if (!self || self->isClosed())
        co_return;
    // With no name, or an empty one, the number itself is sent as the name, unlike onCrmData,
    // which then sends nothing.
    const auto name = data.getClientName();
    // The number looked up, not whichever call is active by now.
    m_deps.voip.add(SetClientNameToCallVoIPEvent{
        number, name && !name->isEmpty() ? *name : number});
    m_deps.voip.add(SetCrmDataToCallVoIPEvent{number, data});
}

void CoreBloc::onNewDialogEvent()
{
    const auto notices = m_deps.settings.getSettings().notificationsAndSoundsSettings;
    // The setting silences the notification alone; the recount below runs either way.
    if (notices.isMessengerPushNotificationEnabled)
        m_deps.desktop.notify(i18n("Dear Manager"), i18n("You have a new dialog in queue"),
                              notices.isMessengerSoundNotificationOnDialogueEnabled);
    add(DialogsWSSCoreEvent{});
}

void CoreBloc::onDialogTakenEvent()
{
    add(DialogsWSSCoreEvent{});
}

void CoreBloc::onDialogClosedEvent()
{
    add(DialogsWSSCoreEvent{});
}

void CoreBloc::onChatMessage(const MessengerWSSDialogChat &chat)
{
    // Notifies for a dialog that is not open and whose last message came from the client, so the
    // manager's own replies stay quiet. The emptiness test has to come before last().
    if (chat.id != openedDialogId && !chat.messages.isEmpty()
        && chat.messages.last().direction == MessengerDialogChatMessageDirection::fromClient) {
        const auto notices = m_deps.settings.getSettings().notificationsAndSoundsSettings;
        if (notices.isMessengerPushNotificationEnabled)
            m_deps.desktop.notify(i18n("Dear Manager"),
                                  i18n("You have a message from ") + chat.client,
                                  notices.isMessengerSoundNotificationOnMessageEnabled);
    }
    add(DialogsWSSCoreEvent{});
}

QCoro::Task<> CoreBloc::_dialogsWSSCoreEvent(DialogsWSSCoreEvent, Emit emit)
{
    // Taken before the first await. If recount 1 waits while recount 2 starts, the member is 2,
    // and recount 1 finds its own serial outdated below.
    const quint64 serial = ++m_recountSerial;
    int n = 0;
    try {
        const int queue = co_await m_deps.messenger.getDialogsWithoutManager();
        if (emit.isDone())
            co_return;
        const QList<MessengerDialog> opened = co_await m_deps.messenger.getOpenedDialogsByManager();
        if (emit.isDone())
            co_return;
        // Adds the dialogs waiting in the queue to the opened ones marked fromClient. A queue of 3
        // and four opened dialogs, two of them fromClient, give 5.
        n = queue;
        for (const MessengerDialog &dialog : opened)
            if (dialog.direction == MessengerDialogChatMessageDirection::fromClient)
                ++n;
    } catch (...) {
        appLogs->e(tag("_dialogsWSSCoreEvent"), LogError::current());
        // The count is unknown after a failure, so the taskbar and the menu keep their last number
        // instead of falling to zero.
        co_return;
    }
    // Recounts overlap; one started later has seen newer dialogs.
    if (serial != m_recountSerial) {
        appLogs->d(tag("_dialogsWSSCoreEvent") + u" superseded by a newer recount");
        co_return;
    }
    // The taskbar number and the menu mark are set or cleared together, so they show the same
    // count.
    if (n < 1) {
        m_deps.taskbar.clearNotification();
        emit(state().removeNavigationMenuNotifyIndex());
    } else {
        m_deps.taskbar.setNotificationNumber(n);
        emit(state().addNavigationMenuNotifyIndex(n));
    }
}

// Navigation and close flags.

QCoro::Task<> CoreBloc::_navigatePageCoreEvent(NavigatePageCoreEvent e, Emit emit)
{
    // Title and index change in one emit, so no state pairs one tab's title with another's index.
    emit(state().copyWith(
        {.pageTitle = i18n(coreTabTitleKey(e.index)), .navigationIndex = e.index}));
    co_return;
}

// The request, the cancel and the confirmation only set flags in the state. No window is closed by
// these handlers.
QCoro::Task<> CoreBloc::_closeAppEvent(CloseAppEvent, Emit emit)
{
    emit(state().copyWith({.closeWindows = true}));
    co_return;
}

QCoro::Task<> CoreBloc::_cancelCloseAppEvent(CancelCloseAppEvent, Emit emit)
{
    emit(state().copyWith({.closeWindows = false}));
    co_return;
}

QCoro::Task<> CoreBloc::_confirmCloseAppEvent(ConfirmCloseAppEvent, Emit emit)
{
    emit(state().copyWith({.confirmedCloseWindows = true}));
    co_return;
}

QCoro::Task<> CoreBloc::_coreChangeCurrentPageEvent(CoreChangeCurrentPageEvent e, Emit emit)
{
    // An unnamed route (a dialog, a sheet) keeps the name of the page below it.
    if (e.routeName && !e.routeName->isEmpty())
        emit(state().copyWith({.currentPageName = *e.routeName}));
    co_return;
}

void CoreBloc::onNavigationChanged(const QString &topRouteName)
{
    if (isClosed())
        return;
    // An empty route name travels as nullopt, which the handler treats as no change of page.
    add(CoreChangeCurrentPageEvent{topRouteName.isEmpty() ? std::nullopt
                                                          : std::optional(topRouteName)});
}

// Version check.

void CoreBloc::armVersionTimer()
{
    const QPointer<CoreBloc> self(this);
    // The deadline fires once; its callback queues a check and arms the next one. The rhythm
    // therefore does not depend on how the check ends.
    m_versionTimer = m_deps.clock.at(m_deps.clock.now().addSecs(kVersionCheckPeriodSeconds),
                                     [self] {
                                         if (!self || self->isClosed())
                                             return;
                                         self->add(CheckVersionEvent{});
                                         self->armVersionTimer();
                                     });
}

QCoro::Task<> CoreBloc::_checkVersionHandler(CheckVersionEvent, Emit emit)
{
    // The wait ends early when the bloc closes, which is why isDone() is tested straight after it.
    co_await delay(std::chrono::milliseconds(kVersionCheckDelayMs));
    if (emit.isDone())
        co_return;
    // A failure is not caught: it goes to error reporting as an uncaught one.
    const QString answer = co_await m_deps.version.checkVersion();
    if (emit.isDone())
        co_return;
    // Ends without an event, so lastCheckVersionTime keeps its old value after this answer.
    if (answer == u"none")
        co_return;
    std::optional<NewVersionSeverity> severity = newVersionSeverityFromName(answer);
    if (!severity) {
        appLogs->e(tag("_checkVersionHandler"),
                   LogError(QStringLiteral("unknown severity: ") + answer.left(40)));
        // An unknown answer still goes on as an event: the state and the check time are updated,
        // but no notification appears. The log takes at most 40 characters of it.
        severity = NewVersionSeverity::none;
    }
    if (!isClosed())
        add(NewerVersionIsAvailableEvent{*severity});
}

QCoro::Task<> CoreBloc::_showVersionNotification(NewerVersionIsAvailableEvent e, Emit emit)
{
    // A severity of none updates the state silently.
    if (e.severity != NewVersionSeverity::none)
        m_deps.desktop.notify(i18n("Newer version is available"),
                              i18n("There is a newer version available for downloading"), true);
    emit(state().copyWith(
        {.newVersionSeverity = e.severity, .lastCheckVersionTime = m_deps.clock.now()}));
    co_return;
}

// Project status and call statistics.

void CoreBloc::armProjectStatusTimer(const QDateTime &at)
{
    const QPointer<CoreBloc> self(this);
    // Timer and deadline are set together. The deadline is kept so that a failed check can see
    // when the next one is due.
    m_projectStatusDeadline = at;
    m_projectStatusTimer = m_deps.clock.at(at, [self] {
        if (!self || self->isClosed())
            return;
        // Cleared as the timer fires; otherwise a failing check would take the past deadline for
        // one still to come and would not arm a retry.
        self->m_projectStatusDeadline.reset();
        self->add(CheckProjectStatusEvent{});
        self->add(SetTPXCallStatisticRedisEvent{});
    });
}

QCoro::Task<> CoreBloc::_checkProjectStatusEvent(CheckProjectStatusEvent, Emit emit)
{
    bool active = false;
    try {
        active = co_await m_deps.projectStatus.getProjectStatusAndIsKmoEnabled();
    } catch (...) {
        appLogs->e(tag("_checkProjectStatusEvent"), LogError::current());
        // A passing failure must not end the daily cadence: try again within the hour unless a
        // check is due sooner anyway.
        if (!emit.isDone()) {
            const QDateTime retry = m_deps.clock.now().addSecs(kProjectStatusRetrySeconds);
            if (!m_projectStatusDeadline || *m_projectStatusDeadline > retry)
                armProjectStatusTimer(retry);
        }
        co_return;
    }
    appLogs->d(tag("_checkProjectStatusEvent") + u": " + (active ? QStringLiteral("true") : QStringLiteral("false")));
    if (emit.isDone())
        co_return;
    // An inactive project leads to a logout, and no further check is armed here.
    if (!active) {
        detach(m_deps.authentication.logout(false, true), tag("_checkProjectStatusEvent"));
        co_return;
    }
    // Read after the await, so a status the user changed during the request is not overwritten
    // with an older copy.
    std::optional<User> user = storedUser();
    const QDateTime next = m_deps.clock.now().addSecs(kProjectStatusPeriodSeconds);
    if (user) {
        user->projectStatusTime = next;
        detach(m_deps.users.setUser(*user), tag("_checkProjectStatusEvent"));
    }
    // Counted from this check, not from the old deadline, so a check caused by a reconnect moves
    // the next periodic one back.
    armProjectStatusTimer(next);
}

// Changes no state, so the emitter is unused. Both the result and a failure go to the log.
QCoro::Task<> CoreBloc::_setTPXCallStatisticRedisEvent(SetTPXCallStatisticRedisEvent, Emit)
{
    try {
        const bool result = co_await m_deps.callStatistic.setTPXCallStatisticRedis();
        appLogs->d(QStringLiteral("CoreBloc:SetTPXCallStatisticRedisEvent: ")
                   + (result ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        appLogs->e(QStringLiteral("CoreBloc:SetTPXCallStatisticRedisEvent"), LogError::current());
    }
}

// Availability.

void CoreBloc::armDndTimer(const QDateTime &until)
{
    const QPointer<CoreBloc> self(this);
    m_dndDeadline = until;
    // Assigning replaces an earlier timer, so choosing a new period does not leave the old end
    // time active.
    m_dndTimer = m_deps.clock.at(until, [self] {
        if (self && !self->isClosed())
            self->onDndTimer();
    });
}

void CoreBloc::onDndTimer()
{
    m_dndDeadline.reset();
    // Shown as written, in every language.
    m_deps.desktop.notify(QStringLiteral("Dear Manager"),
                          QStringLiteral("You are back to online status now"), true);
    // Uses the same event as a manual change, so the stored user, the sent status and the state
    // all follow.
    add(UserSetAppStatusCoreEvent{AppStatus::online});
}

QCoro::Task<> CoreBloc::_userSetAppStatusCoreEvent(UserSetAppStatusCoreEvent e, Emit emit)
{
    std::optional<User> user = storedUser();
    // The status is stored with the user, so without one there is nothing to change and the shown
    // status stays.
    if (!user) {
        appLogs->e(tag("_userSetAppStatusCoreEvent"), LogError("no stored user"));
        co_return;
    }
    user->appStatus = e.status;
    switch (e.status) {
    case AppStatus::dnd1h:
        // One hour from now: chosen at 14:00, it ends at 15:00. Choosing it again starts a full
        // new hour.
        user->dndUntil = m_deps.clock.now().addSecs(3600);
        armDndTimer(*user->dndUntil);
        break;
    case AppStatus::dnd1d:
        // 24 hours from now, not the end of the calendar day.
        user->dndUntil = m_deps.clock.now().addSecs(86400);
        armDndTimer(*user->dndUntil);
        break;
    case AppStatus::online:
    case AppStatus::dnd:
        // An end time left behind would let the old timer announce a return to online after the
        // user had already chosen another status.
        user->dndUntil.reset();
        m_dndTimer.reset();
        m_dndDeadline.reset();
        break;
    }
    // The save is started before the status is sent, and neither is awaited, so the new status
    // shows at once.
    detach(m_deps.users.setUser(*user), tag("_userSetAppStatusCoreEvent"));
    detach(m_deps.users.sendKmoSipStatus(), tag("_userSetAppStatusCoreEvent"));
    emit(state().copyWith({.appStatus = e.status}));
    co_return;
}

// Window.

QCoro::Task<> CoreBloc::_applyAppSettingsHandler(ApplyAppSettingsEvent, Emit emit)
{
    try {
        const ApplicationSettings settings = m_deps.settings.getSettings().applicationSettings;
        // The language is emitted after the window has been set up; if the setup throws, the shown
        // language stays as it was.
        co_await m_deps.desktop.setupWindowSize(settings);
        if (emit.isDone())
            co_return;
        emit(state().copyWith({.lang = settings.lang}));
    } catch (...) {
        appLogs->e(tag("_applyAppSettingsHandler"), LogError::current());
    }
}

void CoreBloc::onWindowResized()
{
    if (isClosed())
        return;
    detach(resizeAsync(), tag("onWindowResized"));
}

QCoro::Task<> CoreBloc::resizeAsync()
{
    const QPointer<CoreBloc> self(this);
    const std::optional<QSizeF> size = co_await m_deps.desktop.getSize();
    if (!self || self->isClosed())
        co_return;
    // With no size available, nothing is recorded or emitted, but the settings upload below is
    // still scheduled.
    if (size) {
        m_deps.applicationSettings.add(
            ApplicationSettingsUpdateAppSizeEvent{size->width(), size->height()});
        add(CoreScreenSizeChangedEvent{*size});
    }
    // Each resize replaces the running timer, so dragging the window edge ends in one upload, sent
    // after the last change.
    m_settingsUploadPending = true;
    m_settingsUploadTimer = m_deps.clock.after(
        std::chrono::seconds(kSettingsUploadDelaySeconds), [self] {
            if (!self || self->isClosed())
                return;
            self->m_settingsUploadPending = false;
            // The false keeps a successful upload quiet, as the user did not ask for it.
            self->add(CoreSaveSettingsToCloudEvent{false});
        });
}

void CoreBloc::onWindowClose()
{
    if (!isClosed())
        add(CloseAppEvent{});
}

QCoro::Task<> CoreBloc::_coreScreenSizeChangedEvent(CoreScreenSizeChangedEvent e, Emit emit)
{
    emit(state().copyWith({.screenSize = e.size}));
    co_return;
}

QCoro::Task<> CoreBloc::_coreSaveSettingsToCloud(CoreSaveSettingsToCloudEvent e, Emit emit)
{
    bool saved = false;
    try {
        const std::optional<bool> answer = co_await m_deps.settings.saveSettingsToCloud();
        // No answer counts the same as a refusal.
        saved = answer.value_or(false);
        if (!saved)
            appLogs->e(tag("_coreSaveSettingsToCloud"),
                       LogError(QStringLiteral("the service did not take the settings")));
    } catch (...) {
        appLogs->e(tag("_coreSaveSettingsToCloud"), LogError::current());
    }
    if (emit.isDone())
        co_return;
    // A refused upload is a failure and is always shown; a success only when asked for.
    if (!saved)
        emit(state().copyWith({.isSaveSettingsToCloudSuccess = false}));
    else if (e.isNeedShowReport)
        emit(state().copyWith({.isSaveSettingsToCloudSuccess = true}));
}

QCoro::Task<> CoreBloc::_coreResetSaveSettingsToCloudSuccessEvent(
    CoreResetSaveSettingsToCloudSuccessEvent, Emit emit)
{
    emit(state().copyWith({}));
    co_return;
}

// Sleep and wake.

void CoreBloc::onWokeUp()
{
    if (isClosed())
        return;
    appLogs->d(tag("onWokeUp"));
    // Deadlines that passed while the machine slept fire now.
    m_deps.clock.resync();
    // The voip bloc has its own lifetime and may already be closed, so it is tested separately
    // from this one.
    if (!m_deps.voip.isClosed())
        m_deps.voip.add(ReconnectVoIPEvent{});
    detach(m_deps.events.connect(), tag("onWokeUp"));
}

void CoreBloc::onTerminateApp()
{
    // Takes the same path as the window's close button, through the close flags in the state.
    if (!isClosed())
        add(CloseAppEvent{});
}

// Audio devices.

namespace {

// One reading of the audio devices, gathered before any of it is judged or shown.
struct DeviceLoad
{
    QList<AudioDevice> inputs;
    QList<AudioDevice> outputs;
    bool available = false;
    std::optional<AudioDevice> defaultInput;
    std::optional<AudioDevice> defaultOutput;
    [[nodiscard]] bool usable() const
    {
        // All three must hold: two microphones without an output are not usable, and neither are
        // full lists when the availability check fails.
        return !inputs.isEmpty() && !outputs.isEmpty() && available;
    }
};

QCoro::Task<DeviceLoad> loadDevices(CoreAudioDevices &devices)
{
    DeviceLoad load;
    const auto inputs = co_await devices.getInputDevices();
    const auto outputs = co_await devices.getOutputDevices();
    load.available = co_await devices.checkAudioDevicesAreAvailable();
    load.defaultInput = co_await devices.getDefaultInputDevice();
    load.defaultOutput = co_await devices.getDefaultOutputDevice();
    // A missing list means it could not be read, which is an error. An empty list is a valid
    // reading and passes on, to be found unusable by usable().
    if (!inputs || !outputs)
        throw AppError(QStringLiteral("the audio device lists could not be read"));
    load.inputs = *inputs;
    load.outputs = *outputs;
    co_return load;
}

// The device lists for a handler that goes on only with a usable pair of devices. Gives nothing
// when the handler should stop: the lists could not be read (the selection error is reported),
// the handler is done, or the devices are unusable (do-not-disturb and the access error are set).
QCoro::Task<std::optional<DeviceLoad>> loadUsableDevices(CoreBloc &bloc, CoreAudioDevices &devices,
                                                         const QString &where, CoreBloc::Emit &emit)
{
    DeviceLoad load;
    try {
        // The parameters are references held across this await. They stay valid because the
        // calling handlers await this function and keep where and emit in their own frames.
        load = co_await loadDevices(devices);
    } catch (...) {
        appLogs->e(where, LogError::current());
        if (!emit.isDone())
            bloc.add(CoreSelectAudioDeviceErrorEvent{});
        co_return std::nullopt;
    }
    if (emit.isDone())
        co_return std::nullopt;
    if (!load.usable()) {
        // Without working devices a call could not be taken, so the user is set to dnd. The device
        // handlers do not switch the status back later.
        bloc.add(UserSetAppStatusCoreEvent{AppStatus::dnd});
        // The lists are shown even though they are unusable, so the user can see what was found.
        emit(bloc.state().copyWith({.mediaDeviceAccessError = true,
                                    .listAudioOutputDevices = load.outputs,
                                    .listAudioInputDevices = load.inputs,
                                    .selectedAudioInput = load.defaultInput,
                                    .selectedAudioOutput = load.defaultOutput}));
        co_return std::nullopt;
    }
    co_return load;
}

} // namespace

QCoro::Task<> CoreBloc::_coreInitAudioDeviceEvent(CoreInitAudioDeviceEvent, Emit emit)
{
    const QString where = tag("CoreInitAudioDeviceEvent");
    const std::optional<DeviceLoad> loaded
        = co_await loadUsableDevices(*this, m_deps.audioDevices, where, emit);
    if (!loaded)
        co_return;
    const DeviceLoad &load = *loaded;
    const auto stored = m_deps.settings.getSettings().notificationsAndSoundsSettings;
    std::optional<AudioDevice> input = load.defaultInput;
    // The stored choice wins if the device is still present. With inputs A and B, default A and
    // stored B, B is set; if B has been unplugged, A stays. A stored device equal to the default
    // needs no call.
    if (stored.audioInput && load.inputs.contains(*stored.audioInput)
        && stored.audioInput != load.defaultInput) {
        // Not awaited: the state below shows the choice without waiting for the engine to take it.
        detach(m_deps.audioDevices.setInputDevice(*stored.audioInput), where);
        input = stored.audioInput;
    }
    std::optional<AudioDevice> output = load.defaultOutput;
    if (stored.audioOutput && load.outputs.contains(*stored.audioOutput)
        && stored.audioOutput != load.defaultOutput) {
        detach(m_deps.audioDevices.setOutputDevice(*stored.audioOutput), where);
        output = stored.audioOutput;
    }
    emit(state().copyWith({.mediaDeviceAccessError = false,
                           .listAudioOutputDevices = load.outputs,
                           .listAudioInputDevices = load.inputs,
                           .selectedAudioInput = input,
                           .selectedAudioOutput = output}));
}

QCoro::Task<> CoreBloc::_coreChangeAudioDeviceEvent(CoreChangeAudioDeviceEvent, Emit emit)
{
    // The tag is spelled as the log readers know it.
    const QString where = tag("CoreChangeAudiDeviceEvent");
    const std::optional<DeviceLoad> loaded
        = co_await loadUsableDevices(*this, m_deps.audioDevices, where, emit);
    if (!loaded)
        co_return;
    const DeviceLoad &load = *loaded;
    // Unlike the start-up handler, a device change follows the current defaults and overwrites the
    // stored choice with them.
    Settings settings = m_deps.settings.getSettings();
    // Without a default the stored device is kept, though the emitted state then shows none
    // selected.
    if (load.defaultInput) {
        detach(m_deps.audioDevices.setInputDevice(*load.defaultInput), where);
        settings.notificationsAndSoundsSettings.audioInput = load.defaultInput;
    }
    if (load.defaultOutput) {
        detach(m_deps.audioDevices.setOutputDevice(*load.defaultOutput), where);
        settings.notificationsAndSoundsSettings.audioOutput = load.defaultOutput;
    }
    detach(m_deps.settings.setSettings(settings), where);
    emit(state().copyWith({.mediaDeviceAccessError = false,
                           .listAudioOutputDevices = load.outputs,
                           .listAudioInputDevices = load.inputs,
                           .selectedAudioInput = load.defaultInput,
                           .selectedAudioOutput = load.defaultOutput,
                           .isAudioDevicesListChanged = true}));
}

QCoro::Task<> CoreBloc::_coreUpdateAudioInputEvent(CoreUpdateAudioInputEvent e, Emit emit)
{
    const QString where = tag("_coreUpdateAudioInputEvent");
    try {
        // Awaited, unlike in the two handlers above: the choice is stored and shown only after the
        // engine has taken it, so a refused device is not remembered.
        co_await m_deps.audioDevices.setInputDevice(e.device);
        if (emit.isDone())
            co_return;
        // Read after the await, so other settings saved in the meantime are not overwritten with
        // old values.
        Settings settings = m_deps.settings.getSettings();
        settings.notificationsAndSoundsSettings.audioInput = e.device;
        detach(m_deps.settings.setSettings(settings), where);
        emit(state().copyWith({.selectedAudioInput = std::optional(e.device)}));
    } catch (...) {
        appLogs->d(where, LogError::current());
        if (!emit.isDone())
            add(CoreSelectAudioDeviceErrorEvent{});
    }
}

QCoro::Task<> CoreBloc::_coreUpdateAudioOutputEvent(CoreUpdateAudioOutputEvent e, Emit emit)
{
    const QString where = tag("_coreUpdateAudioOutputEvent");
    try {
        // Same order as for the input: set the device, then store it, then show it. A failure
        // leaves the previous output in the settings and the state.
        co_await m_deps.audioDevices.setOutputDevice(e.device);
        if (emit.isDone())
            co_return;
        Settings settings = m_deps.settings.getSettings();
        settings.notificationsAndSoundsSettings.audioOutput = e.device;
        detach(m_deps.settings.setSettings(settings), where);
        emit(state().copyWith({.selectedAudioOutput = std::optional(e.device)}));
    } catch (...) {
        appLogs->d(where, LogError::current());
        if (!emit.isDone())
            add(CoreSelectAudioDeviceErrorEvent{});
    }
}

QCoro::Task<> CoreBloc::_coreSelectAudioDeviceErrorEvent(CoreSelectAudioDeviceErrorEvent,
                                                         Emit emit)
{
    // Failed selections and unreadable device lists both arrive here. Only the error flag is set,
    // so the selected devices are not replaced.
    emit(state().copyWith({.isSelectAudioDeviceError = true}));
    co_return;
}
