#pragma once

#include "audio_device/audio_device.h"
#include "system_data_providers/audio_devices_change_listener.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>
#include <optional>

class AudioDeviceRepository;

// The audio devices as the main state holder uses them (the media engine's own device ids); the
// application passes the audio-device repository through, tests put a scripted one in.
class CoreAudioDevices
{
public:
    virtual ~CoreAudioDevices() = default;
    virtual QCoro::Task<std::optional<QList<AudioDevice>>> getInputDevices() = 0;
    virtual QCoro::Task<std::optional<QList<AudioDevice>>> getOutputDevices() = 0;
    virtual QCoro::Task<bool> checkAudioDevicesAreAvailable() = 0;
    virtual QCoro::Task<std::optional<AudioDevice>> getDefaultInputDevice() = 0;
    virtual QCoro::Task<std::optional<AudioDevice>> getDefaultOutputDevice() = 0;
    virtual QCoro::Task<> setInputDevice(AudioDevice device) = 0;
    virtual QCoro::Task<> setOutputDevice(AudioDevice device) = 0;
    virtual void addListener(const AudioDevicesChangeListenerPtr &listener) = 0;
    virtual void removeListener(const AudioDevicesChangeListenerPtr &listener) = 0;
};

// The repository behind the interface; repository must outlive the result.
std::unique_ptr<CoreAudioDevices> makeCoreAudioDevices(AudioDeviceRepository &repository);
