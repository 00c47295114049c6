#pragma once

#include "base/bloc.h"
#include "core/core_event.h"
#include "core/core_state.h"
#include "media/general_player.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class SettingsDataProvider;

struct NotificationsAndSoundsSettingsState
{
    double ringtoneVolumeLevel = 100.0;
    bool isMessengerPushNotificationEnabled = true;
    QString ringtoneFileName;
    QString errorMessage;
    // Grows at every change of the selected devices, so the screen rebuilds (a counter never
    // collides as a hash may).
    int coreStateHash = 0;

    bool operator==(const NotificationsAndSoundsSettingsState &) const = default;
};

struct ChangeRingtoneVolumeLevelEvent
{
    double level;
};
struct PlayRingtoneEvent
{};
struct UploadRingtoneEvent
{
    std::optional<QString> pickedFile; // none: the picker was cancelled
};
struct UseDefaultRingtoneEvent
{};
struct ChangeMessengerPushNotificationEvent
{
    bool enabled;
};
struct NotificationsAndSoundsSettingsCoreChangedEvent
{
    int hash;
};
using NotificationsAndSoundsSettingsEvent =
    std::variant<ChangeRingtoneVolumeLevelEvent, PlayRingtoneEvent, UploadRingtoneEvent,
                 UseDefaultRingtoneEvent, ChangeMessengerPushNotificationEvent,
                 NotificationsAndSoundsSettingsCoreChangedEvent>;

// Ringtone volume and file, messenger notices; follows the main state holder's selected audio
// devices. The ringtone copies live in the application's own folder: a file of the user's is
// never overwritten or removed, and a name is stored only once its copy is in place.
class NotificationsAndSoundsSettingsBloc final
    : public Bloc<NotificationsAndSoundsSettingsEvent, NotificationsAndSoundsSettingsState>
{
public:
    using CoreHolder = Bloc<CoreEvent, CoreState>;
    using PlayerFactory = std::function<std::unique_ptr<GeneralPlayer>(double level)>;

    NotificationsAndSoundsSettingsBloc(std::shared_ptr<SettingsDataProvider> settings,
                                       CoreHolder *core,
                                       GeneralPlayer::FolderLocator folder = {},
                                       PlayerFactory players = {});

    // How long a preview plays at most.
    static constexpr int previewMs = 5000;
    // The name a picked file named like the built-in ringtone is kept under, so it stays resettable.
    static QString customNameFor(const QString &pickedName);

private:
    QCoro::Task<> _changeCallVolumeLevelEvent(ChangeRingtoneVolumeLevelEvent e, Emit emit);
    QCoro::Task<> _playRingtoneEvent(PlayRingtoneEvent e, Emit emit);
    QCoro::Task<> _uploadRingtoneEvent(UploadRingtoneEvent e, Emit emit);
    QCoro::Task<> _useDefaultRingtoneEvent(UseDefaultRingtoneEvent e, Emit emit);
    QCoro::Task<> _changeMessengerPushNotificationEvent(ChangeMessengerPushNotificationEvent e,
                                                        Emit emit);
    QCoro::Task<> _notificationsAndSoundsSettingsCoreChangedEvent(
        NotificationsAndSoundsSettingsCoreChangedEvent e, Emit emit);

    std::shared_ptr<SettingsDataProvider> m_settings;
    GeneralPlayer::FolderLocator m_folder;
    PlayerFactory m_players;
    std::optional<CoreState> m_lastCore;
    int m_coreChanges = 0;
};
