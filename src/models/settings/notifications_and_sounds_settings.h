#pragma once

#include "audio_device/audio_device.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Ringtone, messenger notices and the chosen audio devices.
struct NotificationsAndSoundsSettings
{
    double ringtoneVolumeLevel = 100.0;
    bool isMessengerPushNotificationEnabled = true;
    bool isMessengerSoundNotificationOnDialogueEnabled = true;
    bool isMessengerSoundNotificationOnMessageEnabled = true;
    QString ringtoneFileName = defaultRingtoneFileName();
    std::optional<AudioDevice> audioInput;
    std::optional<AudioDevice> audioOutput;

    static QString defaultRingtoneFileName() { return QStringLiteral("ringtone.mp3"); }
    // A bare file name: no folder part, not "." or "..", not empty. Only such a name may stand
    // for the ringtone copy, since the name may come from the uploaded copy of another machine.
    static bool isBareFileName(const QString &name);

    static NotificationsAndSoundsSettings defaultState() { return {}; }
    // A ringtone name that is not a bare file name reads as the default name.
    static NotificationsAndSoundsSettings fromJson(const nlohmann::ordered_json &json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    bool operator==(const NotificationsAndSoundsSettings &) const = default;
};
