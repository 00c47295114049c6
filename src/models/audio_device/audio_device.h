#pragma once

#include "audio_device/audio_device_type.h"

#include <QString>
#include <nlohmann/json.hpp>

// An audio device as the settings store it: the media engine's device id, the name shown, and its
// kind. JSON {"id", "label", "type" (index)}: "id" and "label" required; a missing or null "type"
// reads as unknown, an index outside 0 to 2 fails the read.
struct AudioDevice
{
    QString id;
    QString label;
    AudioDeviceType type = AudioDeviceType::unknown;

    static AudioDevice fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const AudioDevice &) const = default;
};
