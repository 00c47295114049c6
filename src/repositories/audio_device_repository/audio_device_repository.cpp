/*
 * Logs each operation's name and hands the call to the one provider it owns. No device state is
 * kept here, and results, including an empty optional, come back unchanged. The provider is used
 * without a null check, so one must be given at construction.
 */
#include "audio_device_repository.h"

#include "logging/app_logs.h"

namespace {
void trace(const char *operation)
{
    appLogs->d(u"AudioDeviceRepository:" + QLatin1String(operation));
}
} // namespace

AudioDeviceRepository::AudioDeviceRepository(std::unique_ptr<AudioDevicesDataProvider> provider)
    : m_provider(std::move(provider))
{}

QCoro::Task<std::optional<QList<AudioDevice>>> AudioDeviceRepository::getInputDevices()
{
    trace("getInputDevices");
    // Not a coroutine: the provider's own task is returned, so the log line is written at the
    // call, before the provider starts, and nothing here runs after it finishes.
    return m_provider->getInputDevices();
}

QCoro::Task<std::optional<QList<AudioDevice>>> AudioDeviceRepository::getOutputDevices()
{
    trace("getOutputDevices");
    return m_provider->getOutputDevices();
}

QCoro::Task<std::optional<AudioDevice>> AudioDeviceRepository::getDefaultInputDevice()
{
    trace("getDefaultInputDevice");
    return m_provider->getDefaultInputDevice();
}

QCoro::Task<std::optional<AudioDevice>> AudioDeviceRepository::getDefaultOutputDevice()
{
    trace("getDefaultOutputDevice");
    return m_provider->getDefaultOutputDevice();
}

QCoro::Task<bool> AudioDeviceRepository::checkAudioDevicesAreAvailable()
{
    trace("checkAudioDevicesAreAvailable");
    return m_provider->checkAudioDevicesAreAvailable();
}

QCoro::Task<> AudioDeviceRepository::setInputDevice(AudioDevice device)
{
    trace("setInputDevice");
    // The device was taken by value, so it can be moved on; it must not be read after this.
    return m_provider->setInputDevice(std::move(device));
}

QCoro::Task<> AudioDeviceRepository::setOutputDevice(AudioDevice device)
{
    trace("setOutputDevice");
    return m_provider->setOutputDevice(std::move(device));
}

void AudioDeviceRepository::addListener(const AudioDevicesChangeListenerPtr &listener)
{
    trace("addListener");
    m_provider->addListener(listener);
}

void AudioDeviceRepository::removeListener(const AudioDevicesChangeListenerPtr &listener)
{
    trace("removeListener");
    // The same pointer that was given to addListener is passed through; no list of listeners is
    // held here.
    m_provider->removeListener(listener);
}
