#pragma once

#include "media_device_info.h"

#include <QList>
#include <QObject>
#include <memory>

typedef struct _GstDeviceProvider GstDeviceProvider;

// The audio inputs and outputs of the sound server (GStreamer's PulseAudio device provider), kept
// current on the event loop. Monitor sources (the loop-back of each output) are not inputs a user
// picks, so they are left out. A start without a sound server finds no devices and is tried again
// on the next ensureStarted().
class AudioDeviceMonitor : public QObject
{
    Q_OBJECT
public:
    explicit AudioDeviceMonitor(QObject *parent = nullptr);
    ~AudioDeviceMonitor() override;

    // Starts watching when not yet running; false only when the sound server's device support
    // is missing altogether (no sound server at all is no devices).
    bool ensureStarted();
    [[nodiscard]] bool isRunning() const { return m_monitor != nullptr; }
    // Inputs and outputs, in the order the sound server announced them.
    [[nodiscard]] QList<MediaDeviceInfo> devices() const { return m_devices; }
    [[nodiscard]] bool contains(const QString &deviceId, const QString &kind) const;

Q_SIGNALS:
    // The set of devices (or a device's label) changed.
    void changed();

private:
    struct Guard;
    enum class Change { Added, Removed, Changed };
    void apply(Change change, const MediaDeviceInfo &device, const MediaDeviceInfo &previous);

    GstDeviceProvider *m_monitor = nullptr;
    std::shared_ptr<Guard> m_guard;
    QList<MediaDeviceInfo> m_devices;
};
