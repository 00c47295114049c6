/*
 * Plays call sounds through one shared audio player. play() resolves a user's file name inside the
 * ringtone folder and falls back to the built-in asset, while playAsset() plays a built-in sound
 * by name. Both end in playSource(), which works only on its own copies, so a play that is still
 * running does not depend on this object. Both log their errors instead of throwing them.
 */
#include "general_player.h"

#include "async/detach.h"
#include "gst_audio_player.h"
#include "logging/app_logs.h"
#include "media_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

GeneralPlayer::GeneralPlayer(double volumeLevel, std::unique_ptr<AudioPlayer> player,
                             FolderLocator ringtoneFolder)
    : m_level(volumeLevel)
    , m_player(std::move(player))
    , m_folder(std::move(ringtoneFolder))
{
    if (!m_player)
        m_player = std::make_unique<GstAudioPlayer>();
    if (!m_folder)
        m_folder = &GeneralPlayer::defaultRingtoneFolder;
}

std::optional<QString> GeneralPlayer::defaultRingtoneFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        return std::nullopt;
    // The name becomes a folder name, so an empty one or one with a separator is replaced by a
    // fixed name.
    QString app = QCoreApplication::applicationName();
    if (!isBareFileName(app))
        app = QStringLiteral("Calvora");
    return documents + u'/' + app + u"/Ringtones";
}

// Backslashes are refused on every platform, and so is an embedded null character, which C file
// functions would take for the end of the name.
bool GeneralPlayer::isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
           && !name.contains(u'\\') && !name.contains(QChar(0));
}

QString GeneralPlayer::assetPath(const QString &name)
{
    return u":/assets/audio/" + name;
}

QCoro::Task<> GeneralPlayer::play(QString fileName)
{
    try {
        const std::optional<QString> folder = m_folder();
        if (!folder)
            throw MediaError("the documents folder cannot be found");
        QString path;
        if (isBareFileName(fileName)) {
            const QFileInfo info(*folder + u'/' + fileName);
            // Empty when the folder does not exist, in which case no file is accepted. The slash
            // added to the prefix below keeps a sibling such as "Ringtones2" from passing as
            // "Ringtones".
            const QString root = QDir(*folder).canonicalPath();
            // A link inside the folder must not lead out of it.
            if (info.isFile() && !root.isEmpty()
                && info.canonicalFilePath().startsWith(root + u'/'))
                path = info.absoluteFilePath();
        }
        if (path.isEmpty()) {
            // Left to run by itself, so this call completes without waiting for the built-in
            // ringtone to start. playAsset() logs its own failures.
            detach(playAsset(QString::fromLatin1(kRingtoneAsset)),
                   QStringLiteral("GeneralPlayer:playAsset"));
            co_return;
        }
        co_await playSource(m_player, m_level, AudioSource::file(path));
    } catch (...) {
        appLogs->e(QStringLiteral("GeneralPlayer:play"), LogError::current());
    }
}

QCoro::Task<> GeneralPlayer::playAsset(QString name)
{
    try {
        if (!isBareFileName(name))
            throw MediaError("an asset name is a bare file name");
        co_await playSource(m_player, m_level, AudioSource::asset(assetPath(name)));
    } catch (...) {
        appLogs->e(QStringLiteral("GeneralPlayer:playAsset"), LogError::current());
    }
}

// The level is turned from percent into the player's range and clamped: 50 gives 0.5 and 150 gives
// 1.0. The volume goes first because it applies only to the next play.
QCoro::Task<> GeneralPlayer::playSource(std::shared_ptr<AudioPlayer> player, double level,
                                        AudioSource source)
{
    // Volume, then source, then start, each awaited.
    co_await player->setVolume(qBound(0.0, level / 100.0, 1.0));
    co_await player->setSource(source);
    co_await player->play();
}

QCoro::Task<> GeneralPlayer::stop()
{
    appLogs->d(QStringLiteral("GeneralPlayer:stop"));
    // The local copy keeps the player alive until the stop completes, even if this object is
    // destroyed meanwhile.
    const std::shared_ptr<AudioPlayer> player = m_player;
    co_await player->stop();
}

void GeneralPlayer::setRingtoneVolume(double level)
{
    appLogs->d(QStringLiteral("GeneralPlayer:setRingtoneVolume"));
    // Only stored; each play copies the value when it calls playSource().
    m_level = level;
}
