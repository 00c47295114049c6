/*
 * Wraps the media engine's device calls in coroutines that log a failure and turn it into an
 * empty, false or plainly completed result. Listing filters the engine's full enumeration by kind;
 * the default-device lookup runs that listing first and then queries the system. Selection checks
 * the device type before it calls the engine. Device changes travel from the engine's callback to
 * a listener list that the callback holds weakly, so a change arriving after the provider is gone
 * reaches nobody.
 */
#include "audio_devices_data_provider.h"

#include "audio_device_mapping.h"
#include "logging/app_logs.h"
#include "media/media_engine.h"

#include <stdexcept>
#include <vector>

namespace {
// The log line of an operation. (Kept out of the coroutines: GCC 12 cannot keep a u"" array
// across a co_await.)
QString tag(const QString &operation)
{
    return u"AudioDevicesDataProvider:" + operation;
}

// Builds the exception and leaves the throw to the caller. An output device given to
// setInputDevice yields "Wrong device type: AudioDeviceType.output".
std::invalid_argument wrongType(AudioDeviceType type)
{
    return std::invalid_argument(
        QString(u"Wrong device type: " + AudioDeviceMapping::typeName(type)).toStdString());
}
} // namespace

// Each registration is an entry of its own, so one of two registrations of a record can go while
// a change is being told. An entry that leaves during the walk is marked, so it is not called
// later in that walk; an entry added during the walk is called from the next change on.
struct AudioDevicesDataProvider::Listeners
{
    struct Entry
    {
        AudioDevicesChangeListenerPtr listener;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> entries;

    void notify()
    {
        // Walks a copy because a callback may add or remove listeners, which would invalidate
        // iterators into entries. With A and B registered, if A's callback removes B, entries
        // shrinks to A while the copy still holds both, and B's flag skips it. The copy also keeps
        // a record alive while its own callback removes it.
        const std::vector<std::shared_ptr<Entry>> walk = entries;
        for (const std::shared_ptr<Entry> &entry : walk) {
            if (entry->removed)
                continue;
            try {
                // Calling an empty std::function would throw and log an error, so a record without
                // a callback is passed over.
                if (entry->listener->onChange)
                    entry->listener->onChange();
            } catch (...) {
                appLogs->e(tag(QStringLiteral("AudioDevicesChangeListener")), LogError::current());
            }
        }
    }
};

AudioDevicesDataProvider::AudioDevicesDataProvider(MediaEngine &engine, DefaultEndpointQuery query)
    : m_engine(engine)
    , m_query(std::move(query))
    , m_listeners(std::make_shared<Listeners>())
{
    appLogs->d(tag(QStringLiteral("constructor")));
    if (!m_query) {
        m_query = [](DefaultAudioDeviceQuery::Direction direction) {
            return DefaultAudioDeviceQuery::defaultEndpoint(
                direction, DefaultAudioDeviceQuery::Role::Multimedia);
        };
    }
    // The engine outlives the provider, so its callback must not capture this. While a change is
    // being told, the locked pointer keeps the list alive even if a listener destroys the
    // provider.
    std::weak_ptr<Listeners> weak = m_listeners;
    m_engine.setDeviceChangeCallback([weak] {
        if (auto listeners = weak.lock())
            listeners->notify();
    });
}

// Leaves the engine's callback installed; with the list released, its weak pointer has expired and
// it does nothing.
AudioDevicesDataProvider::~AudioDevicesDataProvider() = default;

QCoro::Task<std::optional<QList<AudioDevice>>> AudioDevicesDataProvider::getInputDevices()
{
    return devicesOfKind(QStringLiteral("audioinput"), QStringLiteral("getInputDevices"));
}

QCoro::Task<std::optional<QList<AudioDevice>>> AudioDevicesDataProvider::getOutputDevices()
{
    return devicesOfKind(QStringLiteral("audiooutput"), QStringLiteral("getOutputDevices"));
}

// Takes both strings by value so that the coroutine frame owns them after a suspension, when the
// caller's temporaries are gone.
QCoro::Task<std::optional<QList<AudioDevice>>>
AudioDevicesDataProvider::devicesOfKind(QString kind, QString operation)
{
    appLogs->d(tag(operation));
    try {
        const QList<MediaDeviceInfo> all = co_await m_engine.enumerateDevices();
        QList<AudioDevice> devices;
        for (const MediaDeviceInfo &info : all) {
            if (info.kind == kind)
                devices.append(AudioDeviceMapping::fromMediaDeviceInfo(info));
        }
        // May be an empty list, meaning the enumeration worked but had no device of this kind;
        // nullopt stands for a failed one.
        co_return devices;
    } catch (...) {
        appLogs->e(tag(operation), LogError::current());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AudioDevice>> AudioDevicesDataProvider::getDefaultInputDevice()
{
    return defaultDevice(DefaultAudioDeviceQuery::Direction::Capture,
                         QStringLiteral("getDefaultInputDevice"));
}

QCoro::Task<std::optional<AudioDevice>> AudioDevicesDataProvider::getDefaultOutputDevice()
{
    return defaultDevice(DefaultAudioDeviceQuery::Direction::Render,
                         QStringLiteral("getDefaultOutputDevice"));
}

QCoro::Task<std::optional<AudioDevice>>
AudioDevicesDataProvider::defaultDevice(DefaultAudioDeviceQuery::Direction direction,
                                        QString operation)
{
    appLogs->d(tag(operation));
    try {
        const bool input = direction == DefaultAudioDeviceQuery::Direction::Capture;
        std::optional<QList<AudioDevice>> devices;
        if (input)
            devices = co_await getInputDevices();
        else
            devices = co_await getOutputDevices();
        // A failed listing has already been logged by devicesOfKind, and having no devices is not
        // an error, so both end here quietly. A missing endpoint while devices exist is thrown
        // below so that it gets logged.
        if (!devices || devices->isEmpty())
            co_return std::nullopt;
        const std::optional<SystemAudioEndpoint> endpoint = co_await m_query(direction);
        if (!endpoint)
            throw std::runtime_error("the system gave no default device");
        // The id comes from the system endpoint and is not matched against the engine's list.
        co_return AudioDeviceMapping::fromWin32AudioDevice(*endpoint, direction);
    } catch (...) {
        appLogs->e(tag(operation), LogError::current());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> AudioDevicesDataProvider::checkAudioDevicesAreAvailable()
{
    appLogs->d(tag(QStringLiteral("checkAudioDevicesAreAvailable")));
    try {
        const QVariantMap constraints{{QStringLiteral("audio"), true},
                                      {QStringLiteral("video"), false}};
        // The result is dropped at the end of this statement; what counts is whether the call
        // throws.
        co_await m_engine.getUserMedia(constraints);
        co_return true;
    } catch (...) {
        appLogs->e(tag(QStringLiteral("checkAudioDevicesAreAvailable")), LogError::current());
    }
    co_return false;
}

QCoro::Task<> AudioDevicesDataProvider::setInputDevice(AudioDevice device)
{
    return select(std::move(device), AudioDeviceType::input, QStringLiteral("setInputDevice"));
}

QCoro::Task<> AudioDevicesDataProvider::setOutputDevice(AudioDevice device)
{
    return select(std::move(device), AudioDeviceType::output, QStringLiteral("setOutputDevice"));
}

QCoro::Task<> AudioDevicesDataProvider::select(AudioDevice device, AudioDeviceType type,
                                               QString operation)
{
    appLogs->d(tag(operation));
    try {
        // Thrown inside the try so that a mismatch is logged the same way as an engine failure. A
        // device of type unknown is turned down by both setters.
        if (device.type != type)
            throw wrongType(device.type);
        const QVariantMap arguments{{QStringLiteral("deviceId"), device.id}};
        if (type == AudioDeviceType::input)
            co_await m_engine.selectAudioInput(arguments);
        else
            co_await m_engine.selectAudioOutput(arguments);
    } catch (...) {
        appLogs->e(tag(operation), LogError::current());
    }
}

void AudioDevicesDataProvider::addListener(const AudioDevicesChangeListenerPtr &listener)
{
    appLogs->d(tag(QStringLiteral("addListener")));
    if (!listener)
        return;
    // Duplicates are not filtered: a record added twice is called twice per change and needs two
    // removals.
    m_listeners->entries.push_back(
        std::make_shared<Listeners::Entry>(Listeners::Entry{listener, false}));
}

void AudioDevicesDataProvider::removeListener(const AudioDevicesChangeListenerPtr &listener)
{
    appLogs->d(tag(QStringLiteral("removeListener")));
    if (!listener)
        return;
    auto &entries = m_listeners->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if ((*it)->listener == listener) {
            (*it)->removed = true;
            entries.erase(it);
            // Must leave the loop here: erase has invalidated the iterator, and further
            // registrations of the same record are to stay.
            return;
        }
    }
}
