#pragma once

#include "audio_player.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// The call sounds: the ringtone (the user's own file or the built-in one), the ringback tone and
// the busy tone, each played once at the volume level of the settings (0 to 100) through one
// audio player, so a sound that starts cuts off the one that plays.
//
// The user's ringtone is looked up in the application's own folder inside the documents folder,
// and only by a bare file name: a name with a separator, "." or "..", or one that leads out of
// that folder through a link, counts as no file, and the built-in ringtone plays.
//
// Plays and stops may be left running (nobody awaits them): past their first step they no longer
// touch this object, only the audio player, which they keep alive.
class GeneralPlayer
{
public:
    // Where the user's ringtone copies live; nothing when the documents folder is unknown.
    using FolderLocator = std::function<std::optional<QString>()>;

    static constexpr const char *kRingtoneAsset = "ringtone.mp3";
    static constexpr const char *kRingingAsset = "ringing.mp3";
    static constexpr const char *kBusyAsset = "busy.wav";

    // player: the platform player when null; ringtoneFolder: defaultRingtoneFolder when empty.
    explicit GeneralPlayer(double volumeLevel, std::unique_ptr<AudioPlayer> player = nullptr,
                           FolderLocator ringtoneFolder = {});

    // Plays the user's ringtone fileName, or the built-in ringtone when there is no such file.
    // Failures are logged ("GeneralPlayer:play"), never thrown.
    QCoro::Task<> play(QString fileName);
    // Plays the asset "audio/<name>". Failures are logged ("GeneralPlayer:playAsset").
    QCoro::Task<> playAsset(QString name);
    // Stops whatever plays; a failure of the player reaches the caller.
    QCoro::Task<> stop();
    // The level for the next sound (a sound that plays keeps its volume).
    void setRingtoneVolume(double level);
    [[nodiscard]] double volumeLevel() const { return m_level; }

    [[nodiscard]] AudioPlayer *player() const { return m_player.get(); }

    // <documents>/<application name>/Ringtones; nothing when the documents folder is unknown.
    static std::optional<QString> defaultRingtoneFolder();
    // Whether name is a bare file name (no separator, not "." or "..", not empty).
    static bool isBareFileName(const QString &name);
    // The resource path of an asset name: ":/assets/audio/<name>".
    static QString assetPath(const QString &name);

private:
    // Holds the player itself, so a play that nobody awaits may outlive this object.
    static QCoro::Task<> playSource(std::shared_ptr<AudioPlayer> player, double level,
                                    AudioSource source);

    double m_level;
    std::shared_ptr<AudioPlayer> m_player;
    FolderLocator m_folder;
};
