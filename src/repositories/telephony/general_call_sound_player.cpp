/*
 * Drives one owned GeneralPlayer: each play and stop is a task handed to detach() with a name for
 * it, so callers get no outcome back. Only the volume is set directly.
 */
#include "general_call_sound_player.h"

#include "async/detach.h"
#include "media/general_player.h"

GeneralCallSoundPlayer::GeneralCallSoundPlayer(double volumeLevel,
                                               std::unique_ptr<GeneralPlayer> player)
    : m_player(player ? std::move(player) : std::make_unique<GeneralPlayer>(volumeLevel))
{}

// The body runs before m_player is destroyed, so stop() still has a player to call.
GeneralCallSoundPlayer::~GeneralCallSoundPlayer()
{
    // A ringtone must not ring on after the calls' owner is gone.
    stop();
}

void GeneralCallSoundPlayer::setVolume(double volumeLevel)
{
    m_player->setRingtoneVolume(volumeLevel);
}

void GeneralCallSoundPlayer::play(const QString &fileName)
{
    detach(m_player->play(fileName), QStringLiteral("GeneralPlayer:play"));
}

void GeneralCallSoundPlayer::playAsset(const QString &assetName)
{
    detach(m_player->playAsset(assetName), QStringLiteral("GeneralPlayer:playAsset"));
}

void GeneralCallSoundPlayer::stop()
{
    detach(m_player->stop(), QStringLiteral("GeneralPlayer:stop"));
}
