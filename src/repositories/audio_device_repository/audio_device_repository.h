#pragma once

#include "system_data_providers/audio_devices_data_provider.h"

#include <QCoro/QCoroTask>
#include <memory>

// The audio devices as the signed-in period's state holder sees them: every operation is the
// provider's, logged on the way through.
class AudioDeviceRepository final
{
public:
    explicit AudioDeviceRepository(std::unique_ptr<AudioDevicesDataProvider> provider);

    QCoro::Task<std::optional<QList<AudioDevice>>> getInputDevices();
    QCoro::Task<std::optional<QList<AudioDevice>>> getOutputDevices();
    QCoro::Task<std::optional<AudioDevice>> getDefaultInputDevice();
    QCoro::Task<std::optional<AudioDevice>> getDefaultOutputDevice();
    QCoro::Task<bool> checkAudioDevicesAreAvailable();
    QCoro::Task<> setInputDevice(AudioDevice device);
    QCoro::Task<> setOutputDevice(AudioDevice device);
    void addListener(const AudioDevicesChangeListenerPtr &listener);
    void removeListener(const AudioDevicesChangeListenerPtr &listener);

    [[nodiscard]] AudioDevicesDataProvider &provider() const { return *m_provider; }

private:
    std::unique_ptr<AudioDevicesDataProvider> m_provider;
};
