#pragma once

#include <QString>

// The call sounds the state machine plays: the ringtone file of the settings and the built-in
// ringback and busy assets.
class CallSoundPlayer
{
public:
    virtual ~CallSoundPlayer() = default;
    virtual void setVolume(double volumeLevel) = 0; // 0 to 100
    virtual void play(const QString &fileName) = 0;
    virtual void playAsset(const QString &assetName) = 0;
    virtual void stop() = 0;
};
