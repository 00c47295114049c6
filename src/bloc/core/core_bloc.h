#pragma once

#include "base/abstract_events_bloc.h"
#include "core/core_event.h"
#include "core/core_state.h"
#include "system_data_providers/audio_devices_change_listener.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ApplicationSettingsBloc;
class AuthenticationRepository;
class CallHistoryRepository;
class CallStatisticRepository;
class CallerCrmLookup;
class CheckProjectStatusAndIsKmoEnabledRepository;
class CoreAudioDevices;
class CoreClock;
class CoreDesktop;
class CoreTimer;
class MessengerAPIRepository;
class NotificationTaskbarRepository;
class SettingsRepository;
class User;
class UserRepository;
class VersionRepository;
class VoIPBloc;

// The state holder of the signed-in period: the main window's state, the event channel and its
// reactions, connectivity, the messenger badge, the periodic checks and their timers, the
// availability status, the window's size and language, and the audio devices of the calls.
class CoreBloc final : public AbstractEventsBloc<CoreEvent, CoreState>
{
public:
    // A result cache that the online sequence fills and close() drops.
    struct Cache
    {
        QString name; // for the log
        std::function<QCoro::Task<>()> warmUp;
        std::function<QCoro::Task<>()> dispose;
    };

    // The collaborators; each must outlive the state holder (shared references, none owned).
    struct Deps
    {
        UserRepository &users;
        NotificationTaskbarRepository &taskbar;
        VoIPBloc &voip;
        ApplicationSettingsBloc &applicationSettings;
        AuthenticationRepository &authentication;
        MessengerAPIRepository &messenger;
        SettingsRepository &settings;
        // Warmed one after the other at every return of connectivity, each on its own (a failing
        // one does not stop the next), disposed at close.
        std::vector<Cache> caches;
        CoreAudioDevices &audioDevices;
        CallerCrmLookup &crm;
        // Loads the power dialer's state (the online sequence's last step).
        std::function<void()> loadPowerDialer;
        VersionRepository &version;
        CheckProjectStatusAndIsKmoEnabledRepository &projectStatus;
        CallStatisticRepository &callStatistic;
        EventsRepository &events;
        CoreDesktop &desktop;
        CoreClock &clock;
    };

    static constexpr int kVersionCheckPeriodSeconds = 14400;
    static constexpr int kVersionCheckDelayMs = 1000;
    static constexpr int kProjectStatusPeriodSeconds = 86400;
    // After a failed daily check the next one comes this much later.
    static constexpr int kProjectStatusRetrySeconds = 3600;
    static constexpr int kSettingsUploadDelaySeconds = 300;

    // A stored user must exist. Call init() (createBloc does) before use.
    explicit CoreBloc(Deps deps);
    ~CoreBloc() override;

    void init() override;
    void addListeners() override;
    void removeListeners() override;
    QCoro::Task<> close() override;

    // The call-history cache as a Cache entry.
    static Cache callHistoryCache(CallHistoryRepository &repository);

    // The dialog the user has open in the messenger ("" = none); its messages raise no notice.
    QString openedDialogId;

    // Connectivity.
    void onInternetOnline() override;
    void onInternetOffline() override;

    // Event channel.
    void onNewDialogEvent() override;
    void onDialogTakenEvent() override;
    void onDialogClosedEvent() override;
    void onCallEvent(const QString &clientId, const QString &caller, const QString &to) override;
    void onOutBoundCallEvent(const QString &to, const QString &from) override;
    void onCrmData(const QString &caller, const nlohmann::ordered_json &data) override;
    void onTransferCall(const QString &originClid, const QString &caller) override;
    void onContactsSyncedMiniCrm() override;
    void onChatMessage(const MessengerWSSDialogChat &chat) override;

    // Window.
    void onWindowResized();
    void onWindowClose();
    // The navigator's history changed; topRouteName is empty for an unnamed top route.
    void onNavigationChanged(const QString &topRouteName);

    // Tests: which timers are armed and when.
    [[nodiscard]] std::optional<QDateTime> dndDeadline() const { return m_dndDeadline; }
    [[nodiscard]] std::optional<QDateTime> projectStatusDeadline() const
    {
        return m_projectStatusDeadline;
    }
    [[nodiscard]] bool isVersionTimerArmed() const { return bool(m_versionTimer); }
    [[nodiscard]] bool isSettingsUploadPending() const { return m_settingsUploadPending; }

private:
    static CoreState initialState(const Deps &deps);

    // Handlers, in registration order.
    QCoro::Task<> _navigatePageCoreEvent(NavigatePageCoreEvent e, Emit emit);
    QCoro::Task<> _internetConnected(InternetAvailableEvent e, Emit emit);
    QCoro::Task<> _internetNotConnected(InternetNotAvailableEvent e, Emit emit);
    QCoro::Task<> _showVersionNotification(NewerVersionIsAvailableEvent e, Emit emit);
    QCoro::Task<> _userSetAppStatusCoreEvent(UserSetAppStatusCoreEvent e, Emit emit);
    QCoro::Task<> _dialogsWSSCoreEvent(DialogsWSSCoreEvent e, Emit emit);
    QCoro::Task<> _closeAppEvent(CloseAppEvent e, Emit emit);
    QCoro::Task<> _cancelCloseAppEvent(CancelCloseAppEvent e, Emit emit);
    QCoro::Task<> _confirmCloseAppEvent(ConfirmCloseAppEvent e, Emit emit);
    QCoro::Task<> _checkProjectStatusEvent(CheckProjectStatusEvent e, Emit emit);
    QCoro::Task<> _setTPXCallStatisticRedisEvent(SetTPXCallStatisticRedisEvent e, Emit emit);
    QCoro::Task<> _applyAppSettingsHandler(ApplyAppSettingsEvent e, Emit emit);
    QCoro::Task<> _checkVersionHandler(CheckVersionEvent e, Emit emit);
    QCoro::Task<> _coreSaveSettingsToCloud(CoreSaveSettingsToCloudEvent e, Emit emit);
    QCoro::Task<> _coreResetSaveSettingsToCloudSuccessEvent(
        CoreResetSaveSettingsToCloudSuccessEvent e, Emit emit);
    QCoro::Task<> _coreChangeCurrentPageEvent(CoreChangeCurrentPageEvent e, Emit emit);
    QCoro::Task<> _coreChangeAudioDeviceEvent(CoreChangeAudioDeviceEvent e, Emit emit);
    QCoro::Task<> _coreInitAudioDeviceEvent(CoreInitAudioDeviceEvent e, Emit emit);
    QCoro::Task<> _coreUpdateAudioInputEvent(CoreUpdateAudioInputEvent e, Emit emit);
    QCoro::Task<> _coreUpdateAudioOutputEvent(CoreUpdateAudioOutputEvent e, Emit emit);
    QCoro::Task<> _coreSelectAudioDeviceErrorEvent(CoreSelectAudioDeviceErrorEvent e, Emit emit);
    QCoro::Task<> _coreScreenSizeChangedEvent(CoreScreenSizeChangedEvent e, Emit emit);
    QCoro::Task<> _coreCheckInternetConnectionEvent(CoreCheckInternetConnectionEvent e,
                                                    Emit emit);

    // Timers.
    void armDndTimer(const QDateTime &until);
    void onDndTimer();
    void armProjectStatusTimer(const QDateTime &at);
    void armVersionTimer();
    void onWokeUp();
    void onTerminateApp();
    QCoro::Task<> resizeAsync();
    // Suspends the calling handler for delay; close() resumes it early (the handler then finds
    // its emitter done).
    struct DelayAwaiter;
    DelayAwaiter delay(std::chrono::milliseconds delay);
    void wakeDelays();
    QCoro::Task<> lookUpContactsSynced(QString number);
    [[nodiscard]] std::optional<User> storedUser() const;

    Deps m_deps;
    AudioDevicesChangeListenerPtr m_audioDevicesListener;
    std::unique_ptr<CoreTimer> m_dndTimer;
    std::unique_ptr<CoreTimer> m_projectStatusTimer;
    std::unique_ptr<CoreTimer> m_versionTimer;
    std::unique_ptr<CoreTimer> m_settingsUploadTimer;
    std::optional<QDateTime> m_dndDeadline;
    std::optional<QDateTime> m_projectStatusDeadline;
    bool m_settingsUploadPending = false;
    bool m_closing = false;
    bool m_closeDone = false;
    struct PendingDelay
    {
        std::unique_ptr<CoreTimer> timer;
        std::coroutine_handle<> handle;
    };
    std::vector<std::shared_ptr<PendingDelay>> m_delays;
    // Only the newest recount may change the badges.
    quint64 m_recountSerial = 0;
};
