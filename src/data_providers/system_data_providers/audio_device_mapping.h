#pragma once

#include "audio_device/audio_device.h"
#include "media/default_audio_device_query.h"
#include "media/media_device_info.h"
#include "media/system_audio_endpoint.h"

// The media engine's and the operating system's device records as the application's AudioDevice.
namespace AudioDeviceMapping {

// id = deviceId, label = label; kind "audioinput" gives input, "audiooutput" output, any other
// kind unknown. groupId is not used.
AudioDevice fromMediaDeviceInfo(const MediaDeviceInfo &info);

// id = the endpoint's id, label = its friendly name; the asked-for direction gives the type
// (render: output, capture: input). The icon and the active flag are not used.
AudioDevice fromWin32AudioDevice(const SystemAudioEndpoint &endpoint,
                                 DefaultAudioDeviceQuery::Direction direction);

// "AudioDeviceType.input" and so on, as the type is named in messages.
QString typeName(AudioDeviceType type);

} // namespace AudioDeviceMapping
