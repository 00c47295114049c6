#pragma once

#include <QString>

// A default device as the operating system reports it: its id (the sound server's name for it,
// the same id the media engine's device list carries), the name shown to people, an icon
// description and whether it is active.
struct SystemAudioEndpoint
{
    QString id;
    QString friendlyName;
    QString iconDescription;
    bool active = false;

    bool operator==(const SystemAudioEndpoint &) const = default;
};
