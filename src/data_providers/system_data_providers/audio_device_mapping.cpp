/*
 * Turns device records from two sources into AudioDevice. An engine record is typed by its kind
 * text, a system endpoint by the direction the caller asked for.
 */
#include "audio_device_mapping.h"

namespace AudioDeviceMapping {

AudioDevice fromMediaDeviceInfo(const MediaDeviceInfo &info)
{
    // Stays unknown for a kind such as "videoinput"; the device is still returned with its id and
    // label.
    AudioDeviceType type = AudioDeviceType::unknown;
    if (info.kind == u"audioinput")
        type = AudioDeviceType::input;
    else if (info.kind == u"audiooutput")
        type = AudioDeviceType::output;
    return AudioDevice{info.deviceId, info.label, type};
}

AudioDevice fromWin32AudioDevice(const SystemAudioEndpoint &endpoint,
                                 DefaultAudioDeviceQuery::Direction direction)
{
    AudioDeviceType type = AudioDeviceType::unknown;
    switch (direction) {
    case DefaultAudioDeviceQuery::Direction::Render: type = AudioDeviceType::output; break;
    case DefaultAudioDeviceQuery::Direction::Capture: type = AudioDeviceType::input; break;
    }
    return AudioDevice{endpoint.id, endpoint.friendlyName, type};
}

QString typeName(AudioDeviceType type)
{
    switch (type) {
    case AudioDeviceType::input: return QStringLiteral("AudioDeviceType.input");
    case AudioDeviceType::output: return QStringLiteral("AudioDeviceType.output");
    // Leaves the switch for the final return, which also answers for a value outside the
    // enumerators.
    case AudioDeviceType::unknown: break;
    }
    return QStringLiteral("AudioDeviceType.unknown");
}

} // namespace AudioDeviceMapping
