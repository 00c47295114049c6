/*
 * Converts the sound and notification settings to and from JSON. The volume, the switches and the
 * ringtone name are required, while either audio device may be absent. A ringtone name that
 * isBareFileName rejects is replaced by the default, not treated as a failed read.
 */
#include "notifications_and_sounds_settings.h"

#include "logging/app_logs.h"
#include "json/json_fields.h"

namespace {

// Absence gives no device, but whatever AudioDevice::fromJson throws for a present value reaches
// the caller.
std::optional<AudioDevice> optionalDevice(const nlohmann::ordered_json &json, const char *key)
{
    const auto *value = jsonfields::find(json, key);
    if (!value)
        return std::nullopt;
    return AudioDevice::fromJson(*value);
}

// The key is written even without a device, with null as its value.
nlohmann::ordered_json deviceJson(const std::optional<AudioDevice> &device)
{
    return device ? device->toJson() : nlohmann::ordered_json(nullptr);
}

} // namespace

// Both separators are refused on every platform, so a name with a backslash fails even where that
// is an ordinary character. The NUL is refused because native file calls end a path there and
// would open a different name than the text holds. "." and ".." are compared whole, so "..mp3"
// passes.
bool NotificationsAndSoundsSettings::isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/')
           && !name.contains(u'\\') && !name.contains(QChar(0));
}

NotificationsAndSoundsSettings
NotificationsAndSoundsSettings::fromJson(const nlohmann::ordered_json &json)
{
    jsonfields::requireObject(json, "\"notificationsAndSoundsSettings\"");
    NotificationsAndSoundsSettings out;
    out.ringtoneVolumeLevel = jsonfields::requireReal(json, "ringtoneVolumeLevel");
    out.isMessengerPushNotificationEnabled
        = jsonfields::requireBool(json, "isMessengerPushNotificationEnabled");
    out.isMessengerSoundNotificationOnDialogueEnabled
        = jsonfields::requireBool(json, "isMessengerSoundNotificationOnDialogueEnabled");
    out.isMessengerSoundNotificationOnMessageEnabled
        = jsonfields::requireBool(json, "isMessengerSoundNotificationOnMessageEnabled");
    out.ringtoneFileName = jsonfields::requireString(json, "ringtoneFileName");
    // Not thrown, so one bad name does not cost the person the other settings of the group.
    if (!isBareFileName(out.ringtoneFileName)) {
        appLogs->w(QStringLiteral("NotificationsAndSoundsSettings: the ringtone name is not a bare "
                                  "file name; the default is used"));
        out.ringtoneFileName = defaultRingtoneFileName();
    }
    out.audioInput = optionalDevice(json, "audioInput");
    out.audioOutput = optionalDevice(json, "audioOutput");
    return out;
}

nlohmann::ordered_json NotificationsAndSoundsSettings::toJson() const
{
    nlohmann::ordered_json out;
    out["ringtoneVolumeLevel"] = ringtoneVolumeLevel;
    out["ringtoneFileName"] = jsonfields::toStd(ringtoneFileName);
    out["isMessengerPushNotificationEnabled"] = isMessengerPushNotificationEnabled;
    out["isMessengerSoundNotificationOnDialogueEnabled"]
        = isMessengerSoundNotificationOnDialogueEnabled;
    out["isMessengerSoundNotificationOnMessageEnabled"]
        = isMessengerSoundNotificationOnMessageEnabled;
    out["audioInput"] = deviceJson(audioInput);
    out["audioOutput"] = deviceJson(audioOutput);
    return out;
}
