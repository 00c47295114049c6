#pragma once

#include <QString>

// A device of the media engine, in the shape a browser's device list has: kind is "audioinput" or
// "audiooutput"; deviceId is the name that the capture and playout elements take (the PulseAudio
// source or sink name) and that the default-device query answers with.
struct MediaDeviceInfo
{
    QString deviceId;
    QString groupId;
    QString kind;
    QString label;

    bool operator==(const MediaDeviceInfo &) const = default;
};
