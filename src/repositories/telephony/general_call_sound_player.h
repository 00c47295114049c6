#pragma once

#include "call_sound_player.h"

#include <memory>

class GeneralPlayer;

// The call state machine's sounds through one GeneralPlayer: each sound and stop starts at once
// and nobody waits for it; failures are logged by the player. Destroying it stops what plays.
class GeneralCallSoundPlayer final : public CallSoundPlayer
{
public:
    // player: a GeneralPlayer at volumeLevel (0 to 100; the setting's default is 100) on the
    // platform's audio player when null; a given player keeps its own level.
    explicit GeneralCallSoundPlayer(double volumeLevel = 100,
                                    std::unique_ptr<GeneralPlayer> player = nullptr);
    ~GeneralCallSoundPlayer() override;
    GeneralCallSoundPlayer(const GeneralCallSoundPlayer &) = delete;
    GeneralCallSoundPlayer &operator=(const GeneralCallSoundPlayer &) = delete;

    void setVolume(double volumeLevel) override;
    void play(const QString &fileName) override;
    void playAsset(const QString &assetName) override;
    void stop() override;

    [[nodiscard]] GeneralPlayer &player() const { return *m_player; }

private:
    std::unique_ptr<GeneralPlayer> m_player;
};
