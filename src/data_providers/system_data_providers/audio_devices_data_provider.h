#pragma once

#include "audio_device/audio_device.h"
#include "audio_devices_change_listener.h"
#include "media/default_audio_device_query.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

class MediaEngine;

// The audio devices of the media engine and the system's defaults: lists the inputs and outputs,
// tests opening the microphone, asks the sound server for its default devices, selects the devices
// of the calls, and tells the registered listeners when the devices change. No failure reaches
// the caller: lists and defaults answer nothing, the test answers false, selections complete.
class AudioDevicesDataProvider final
{
public:
    using DefaultEndpointQuery = std::function<QCoro::Task<std::optional<SystemAudioEndpoint>>(
        DefaultAudioDeviceQuery::Direction)>;

    // Takes the engine's one device-change slot. engine must outlive the provider. query: the
    // sound server's default (DefaultAudioDeviceQuery, multimedia role) when empty.
    explicit AudioDevicesDataProvider(MediaEngine &engine, DefaultEndpointQuery query = {});
    ~AudioDevicesDataProvider();
    AudioDevicesDataProvider(const AudioDevicesDataProvider &) = delete;
    AudioDevicesDataProvider &operator=(const AudioDevicesDataProvider &) = delete;

    // The engine's inputs (outputs) in its order; nothing when it cannot list them.
    QCoro::Task<std::optional<QList<AudioDevice>>> getInputDevices();
    QCoro::Task<std::optional<QList<AudioDevice>>> getOutputDevices();
    // The system's default input (output); nothing when the engine has no such device or the
    // system gives no answer. The system is asked only when the engine lists such a device.
    QCoro::Task<std::optional<AudioDevice>> getDefaultInputDevice();
    QCoro::Task<std::optional<AudioDevice>> getDefaultOutputDevice();
    // Whether the microphone opens (the test stream is released at once).
    QCoro::Task<bool> checkAudioDevicesAreAvailable();
    // The device of the next calls and the running ones. A device of the wrong type never reaches
    // the engine; it and the engine's refusal are logged, nothing else.
    QCoro::Task<> setInputDevice(AudioDevice device);
    QCoro::Task<> setOutputDevice(AudioDevice device);

    // Null is ignored. removeListener drops the first entry of that record.
    void addListener(const AudioDevicesChangeListenerPtr &listener);
    void removeListener(const AudioDevicesChangeListenerPtr &listener);

private:
    struct Listeners;
    QCoro::Task<std::optional<QList<AudioDevice>>> devicesOfKind(QString kind, QString operation);
    QCoro::Task<std::optional<AudioDevice>>
    defaultDevice(DefaultAudioDeviceQuery::Direction direction, QString operation);
    QCoro::Task<> select(AudioDevice device, AudioDeviceType type, QString operation);

    MediaEngine &m_engine;
    DefaultEndpointQuery m_query;
    std::shared_ptr<Listeners> m_listeners;
};
