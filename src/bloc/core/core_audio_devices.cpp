/*
 * Adapts the audio device repository to the interface the core uses, passing calls and listeners
 * straight through, so that the core depends on the interface and not on the repository.
 */
#include "core_audio_devices.h"

#include "audio_device_repository/audio_device_repository.h"

namespace {

class RepositoryAudioDevices final : public CoreAudioDevices
{
public:
    explicit RepositoryAudioDevices(AudioDeviceRepository &repository) : m_repository(repository) {}
    QCoro::Task<std::optional<QList<AudioDevice>>> getInputDevices() override
    {
        // Not a coroutine: the repository's own task is returned, so awaiting it awaits the
        // repository directly, and its result or exception reaches the caller unchanged. The other
        // task methods here work the same way.
        return m_repository.getInputDevices();
    }
    QCoro::Task<std::optional<QList<AudioDevice>>> getOutputDevices() override
    {
        return m_repository.getOutputDevices();
    }
    QCoro::Task<bool> checkAudioDevicesAreAvailable() override
    {
        return m_repository.checkAudioDevicesAreAvailable();
    }
    QCoro::Task<std::optional<AudioDevice>> getDefaultInputDevice() override
    {
        return m_repository.getDefaultInputDevice();
    }
    QCoro::Task<std::optional<AudioDevice>> getDefaultOutputDevice() override
    {
        return m_repository.getDefaultOutputDevice();
    }
    QCoro::Task<> setInputDevice(AudioDevice device) override
    {
        // device is this method's own copy, so it can be moved on without touching the caller's.
        return m_repository.setInputDevice(std::move(device));
    }
    QCoro::Task<> setOutputDevice(AudioDevice device) override
    {
        return m_repository.setOutputDevice(std::move(device));
    }
    void addListener(const AudioDevicesChangeListenerPtr &listener) override
    {
        m_repository.addListener(listener);
    }
    void removeListener(const AudioDevicesChangeListenerPtr &listener) override
    {
        m_repository.removeListener(listener);
    }

private:
    // Borrowed, not owned; destroying the adapter leaves the repository and its registered
    // listeners as they are.
    AudioDeviceRepository &m_repository;
};

} // namespace

std::unique_ptr<CoreAudioDevices> makeCoreAudioDevices(AudioDeviceRepository &repository)
{
    return std::make_unique<RepositoryAudioDevices>(repository);
}
