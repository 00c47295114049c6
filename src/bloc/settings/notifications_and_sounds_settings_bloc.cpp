/*
 * Edits the stored ringtone and messenger notice settings and mirrors them in the state. Handlers
 * that change a setting store it first and emit afterwards; a preview reads the stored values and
 * emits nothing. An upload puts the picked file into the ringtone folder before its name is
 * stored, while a reset stores the default name before the copy is removed. Changes of the
 * selected audio devices arrive from the core holder and end as a counter in the state.
 */
#include "settings/notifications_and_sounds_settings_bloc.h"

#include "async/detach.h"
#include "logging/log_error.h"
#include "settings/settings_update.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <stdexcept>

namespace {

// The last two values are an empty error message and a device counter of zero, neither of them
// stored. The list is positional and must follow the field order of the state.
NotificationsAndSoundsSettingsState fromSettings(const NotificationsAndSoundsSettings &g)
{
    return {g.ringtoneVolumeLevel, g.isMessengerPushNotificationEnabled, g.ringtoneFileName, {}, 0};
}

// One preview at a time, owned by nobody but itself: it outlives a closed screen and ends at its
// time mark. A preview that starts stops the one before.
class RingtonePreview final : public QObject
{
public:
    explicit RingtonePreview(std::unique_ptr<GeneralPlayer> player)
        : m_player(std::move(player))
    {
        // finish() clears current before the new object takes its place; assigned the other way
        // round, the new preview would finish itself.
        if (current)
            current->finish();
        current = this;
        // The preview is the timer's context object, so one already deleted gets no late call. The
        // time runs from construction, not from the first sound.
        QTimer::singleShot(NotificationsAndSoundsSettingsBloc::previewMs, this,
                           [this] { finish(); });
    }
    void start(const QString &fileName)
    {
        detach(m_player->play(fileName), QStringLiteral("NotificationsAndSoundsSettingsBloc:_playRingtoneEvent"));
    }
    void finish()
    {
        // The timer and a newer preview can both get here before the deferred deletion has run;
        // the flag lets only the first call stop the player.
        if (m_finished)
            return;
        m_finished = true;
        if (current == this)
            current = nullptr;
        // The stop keeps the audio player alive on its own; this object may go at once.
        detach(m_player->stop(), QStringLiteral("NotificationsAndSoundsSettingsBloc:_playRingtoneEvent"));
        // Deletion waits for the event loop, since finish() may be running inside this object's
        // own timer callback.
        deleteLater();
    }

private:
    static inline QPointer<RingtonePreview> current;
    std::unique_ptr<GeneralPlayer> m_player;
    bool m_finished = false;
};

bool sameFile(const QString &a, const QString &b)
{
    // canonicalFilePath resolves links and dots and is empty for a file that does not exist.
    // Without the empty test, two missing files would count as the same one.
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString NotificationsAndSoundsSettingsBloc::customNameFor(const QString &pickedName)
{
    // The comparison is exact, case included. With a default of ring.wav, a picked ring.wav
    // becomes ring (custom).wav, while Ring.wav keeps its name.
    if (pickedName != NotificationsAndSoundsSettings::defaultRingtoneFileName())
        return pickedName;
    const QFileInfo info(pickedName);
    return info.completeBaseName() + u" (custom)." + info.suffix();
}

// The base reads the settings before the pointer is moved into the member. An empty folder or
// players argument selects the default ringtone folder or a factory for GeneralPlayer.
NotificationsAndSoundsSettingsBloc::NotificationsAndSoundsSettingsBloc(
    std::shared_ptr<SettingsDataProvider> settings, CoreHolder *core,
    GeneralPlayer::FolderLocator folder, PlayerFactory players)
    : Bloc(fromSettings(readStoredSettings(*settings).notificationsAndSoundsSettings))
    , m_settings(std::move(settings))
    , m_folder(folder ? std::move(folder) : GeneralPlayer::FolderLocator(&GeneralPlayer::defaultRingtoneFolder))
    , m_players(std::move(players))
{
    appLogs->d(QStringLiteral("NotificationsAndSoundsSettingsBloc:constructor"));
    if (!m_players) {
        // The lambda owns a copy of the locator, so it holds no pointer to this object.
        GeneralPlayer::FolderLocator f = m_folder;
        m_players = [f](double level) { return std::make_unique<GeneralPlayer>(level, nullptr, f); };
    }
    on<ChangeRingtoneVolumeLevelEvent>(&NotificationsAndSoundsSettingsBloc::_changeCallVolumeLevelEvent);
    on<PlayRingtoneEvent>(&NotificationsAndSoundsSettingsBloc::_playRingtoneEvent);
    on<UploadRingtoneEvent>(&NotificationsAndSoundsSettingsBloc::_uploadRingtoneEvent);
    on<UseDefaultRingtoneEvent>(&NotificationsAndSoundsSettingsBloc::_useDefaultRingtoneEvent);
    on<ChangeMessengerPushNotificationEvent>(
        &NotificationsAndSoundsSettingsBloc::_changeMessengerPushNotificationEvent);
    on<NotificationsAndSoundsSettingsCoreChangedEvent>(
        &NotificationsAndSoundsSettingsBloc::_notificationsAndSoundsSettingsCoreChangedEvent);
    if (core) {
        // Only a change of the selected devices rebuilds the screen, not one of the lists.
        connect(core, &BlocBase::changed, this, [this, core] {
            // The first notice has no predecessor and is compared with nothing selected: if an
            // input is already selected then, same is false and the counter goes to 1. A next
            // notice with the same two devices adds no event.
            const CoreState &now = core->state();
            const bool same = m_lastCore ? (m_lastCore->selectedAudioInput == now.selectedAudioInput
                                            && m_lastCore->selectedAudioOutput == now.selectedAudioOutput)
                                         : (!now.selectedAudioInput && !now.selectedAudioOutput);
            m_lastCore = now;
            // The core may still report a change after this holder is closed; no event is added
            // then.
            if (!same && !isClosed())
                add(NotificationsAndSoundsSettingsCoreChangedEvent{++m_coreChanges});
        });
    }
}

QCoro::Task<> NotificationsAndSoundsSettingsBloc::_changeCallVolumeLevelEvent(
    ChangeRingtoneVolumeLevelEvent e, Emit emit)
{
    updateStoredSettings(*m_settings,
                         QStringLiteral("NotificationsAndSoundsSettingsBloc:_changeCallVolumeLevelEvent"),
                         [&](Settings &s) { s.notificationsAndSoundsSettings.ringtoneVolumeLevel = e.level; });
    NotificationsAndSoundsSettingsState next = state();
    next.ringtoneVolumeLevel = e.level;
    // A successful change drops the message left by an earlier failed upload.
    next.errorMessage.clear();
    emit(next);
    co_return;
}

QCoro::Task<> NotificationsAndSoundsSettingsBloc::_playRingtoneEvent(PlayRingtoneEvent, Emit)
{
    try {
        const NotificationsAndSoundsSettings stored =
            readStoredSettings(*m_settings).notificationsAndSoundsSettings;
        // The raw pointer needs no owner: the constructor arms the timer that ends in deleteLater.
        // Building the object also ends the preview before it.
        auto *preview = new RingtonePreview(m_players(stored.ringtoneVolumeLevel));
        preview->start(stored.ringtoneFileName);
    } catch (...) {
        appLogs->e(QStringLiteral("NotificationsAndSoundsSettingsBloc:_playRingtoneEvent"),
                   LogError::current());
    }
    co_return;
}

QCoro::Task<> NotificationsAndSoundsSettingsBloc::_uploadRingtoneEvent(UploadRingtoneEvent e, Emit emit)
{
    // A cancelled picker leaves everything untouched, an earlier error message included.
    if (!e.pickedFile)
        co_return;
    try {
        const QString source = *e.pickedFile;
        if (!QFileInfo(source).isFile())
            throw std::runtime_error("the chosen file cannot be read");
        const std::optional<QString> folder = m_folder();
        // mkpath also succeeds when the folder is already there, so repeated uploads pass.
        if (!folder || !QDir().mkpath(*folder))
            throw std::runtime_error("the ringtone folder cannot be made");
        const QString name = customNameFor(QFileInfo(source).fileName());
        // The test comes before the join with the folder, so a refused name touches no ringtone
        // file.
        if (!NotificationsAndSoundsSettings::isBareFileName(name))
            throw std::runtime_error("the chosen file has no usable name");
        const QString target = QDir(*folder).filePath(name);
        // A file picked from the folder itself is already in place.
        if (!sameFile(source, target)) {
            // Copy beside, then replace: a failed copy leaves the earlier file whole.
            const QString part = target + u".part";
            // QFile::copy refuses an existing destination, so a .part left by an interrupted run
            // would block a later upload of this name.
            QFile::remove(part);
            if (!QFile::copy(source, part))
                throw std::runtime_error("the chosen file cannot be copied");
            // QFile::rename does not overwrite either, so the old target has to go first.
            QFile::remove(target);
            if (!QFile::rename(part, target)) {
                QFile::remove(part);
                throw std::runtime_error("the chosen file cannot be copied");
            }
        }
        // The name is stored only once its file is in place.
        updateStoredSettings(*m_settings,
                             QStringLiteral("NotificationsAndSoundsSettingsBloc:_uploadRingtoneEvent"),
                             [&](Settings &s) { s.notificationsAndSoundsSettings.ringtoneFileName = name; });
        NotificationsAndSoundsSettingsState next = state();
        next.ringtoneFileName = name;
        next.errorMessage.clear();
        emit(next);
    } catch (const std::exception &error) {
        appLogs->e(QStringLiteral("NotificationsAndSoundsSettingsBloc:_uploadRingtoneEvent"),
                   LogError::current());
        NotificationsAndSoundsSettingsState next = state();
        // The texts thrown above end up in the state through what(). The ringtone name keeps its
        // former value.
        next.errorMessage = QString::fromUtf8(error.what());
        emit(next);
    }
    co_return;
}

QCoro::Task<> NotificationsAndSoundsSettingsBloc::_useDefaultRingtoneEvent(UseDefaultRingtoneEvent,
                                                                          Emit emit)
{
    try {
        const QString custom = state().ringtoneFileName;
        // The default is stored before the copy is deleted: if the store throws, the copy is still
        // there for the settings that name it.
        updateStoredSettings(*m_settings,
                             QStringLiteral("NotificationsAndSoundsSettingsBloc:_useDefaultRingtoneEvent"),
                             [](Settings &s) {
                                 s.notificationsAndSoundsSettings.ringtoneFileName =
                                     NotificationsAndSoundsSettings::defaultRingtoneFileName();
                             });
        // Only a copy in the application's own folder is ever removed.
        const std::optional<QString> folder = m_folder();
        // The default name is excluded, so a reset while the default is in use deletes nothing.
        // The result of the removal is not read: a copy already gone does not stop the reset.
        if (folder && NotificationsAndSoundsSettings::isBareFileName(custom)
            && custom != NotificationsAndSoundsSettings::defaultRingtoneFileName())
            QFile::remove(QDir(*folder).filePath(custom));
        NotificationsAndSoundsSettingsState next = state();
        next.ringtoneFileName = NotificationsAndSoundsSettings::defaultRingtoneFileName();
        next.errorMessage.clear();
        emit(next);
    } catch (...) {
        appLogs->e(QStringLiteral("NotificationsAndSoundsSettingsBloc:_useDefaultRingtoneEvent"),
                   LogError::current());
    }
    co_return;
}

QCoro::Task<> NotificationsAndSoundsSettingsBloc::_changeMessengerPushNotificationEvent(
    ChangeMessengerPushNotificationEvent e, Emit emit)
{
    updateStoredSettings(
        *m_settings,
        QStringLiteral("NotificationsAndSoundsSettingsBloc:_changeMessengerPushNotificationEvent"),
        [&](Settings &s) { s.notificationsAndSoundsSettings.isMessengerPushNotificationEnabled = e.enabled; });
    NotificationsAndSoundsSettingsState next = state();
    next.isMessengerPushNotificationEnabled = e.enabled;
    next.errorMessage.clear();
    emit(next);
    co_return;
}

QCoro::Task<> NotificationsAndSoundsSettingsBloc::_notificationsAndSoundsSettingsCoreChangedEvent(
    NotificationsAndSoundsSettingsCoreChangedEvent e, Emit emit)
{
    appLogs->d(QStringLiteral(
        "NotificationsAndSoundsSettingsCoreChangedEvent:_notificationsAndSoundsSettingsCoreChangedEvent"));
    NotificationsAndSoundsSettingsState next = state();
    // The state has no field for the devices themselves, so this counter is what makes the new
    // state unequal to the last.
    next.coreStateHash = e.hash;
    next.errorMessage.clear();
    emit(next);
    co_return;
}
