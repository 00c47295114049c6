/*
 * Mirrors the sound server's inputs and outputs in m_devices. ensureStarted() hooks a handler onto
 * the provider's bus, starts the provider and reads the initial list. Later messages reach the
 * handler on a foreign thread, where describe() reduces each device to plain values that are
 * posted to the event loop. There apply() merges them into the list and emits changed() if
 * something differs. A shared Guard lets posted changes notice that the monitor is gone.
 */
#include "audio_device_monitor.h"

#include "gst_support.h"

#include <gst/gst.h>
#include <optional>

// Posted changes hold this weakly and reach the monitor only through owner, which the destructor
// clears. The check takes no lock, so the monitor has to be destroyed on the loop's own thread.
struct AudioDeviceMonitor::Guard
{
    AudioDeviceMonitor *owner = nullptr;
};

namespace {

// Takes ownership of a GLib string and frees it. Null gives an empty QString, as both calls accept
// null.
QString takeString(gchar *text)
{
    const QString out = QString::fromUtf8(text);
    g_free(text);
    return out;
}

// The name that pulsesrc/pulsesink take as "device"; other providers show it through the element
// they make.
QString deviceIdOf(GstDevice *device)
{
    // The property is looked up first because g_object_get() warns about a name the class does not
    // have.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) {
        gchar *name = nullptr;
        g_object_get(device, "internal-name", &name, nullptr);
        const QString id = takeString(name);
        if (!id.isEmpty())
            return id;
    }
    GstElement *element = gst_device_create_element(device, nullptr);
    if (!element)
        return {};
    // A new element carries a floating reference. Sinking it makes the reference ours, so the
    // unref below releases the element.
    gst_object_ref_sink(element);
    QString id;
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(element), "device")) {
        gchar *name = nullptr;
        g_object_get(element, "device", &name, nullptr);
        id = takeString(name);
    }
    gst_object_unref(element);
    return id;
}

// Gives nothing for monitor sources, for devices that are neither source nor sink, and for devices
// without an id, since id and kind are what the list is searched by.
std::optional<MediaDeviceInfo> describe(GstDevice *device)
{
    MediaDeviceInfo info;
    // The structure is a copy that the caller owns, and it may be null. Its strings belong to it,
    // so they are converted before it is freed.
    GstStructure *props = gst_device_get_properties(device);
    bool isMonitor = false;
    if (props) {
        // g_strcmp0() accepts null, so a device without this property simply counts as no monitor.
        isMonitor = g_strcmp0(gst_structure_get_string(props, "device.class"), "monitor") == 0;
        info.groupId = QString::fromUtf8(gst_structure_get_string(props, "device.bus_path"));
        gst_structure_free(props);
    }
    if (gst_device_has_classes(device, "Audio/Source")) {
        if (isMonitor)
            return std::nullopt;
        info.kind = QStringLiteral("audioinput");
    } else if (gst_device_has_classes(device, "Audio/Sink")) {
        info.kind = QStringLiteral("audiooutput");
    } else {
        return std::nullopt;
    }
    info.deviceId = deviceIdOf(device);
    if (info.deviceId.isEmpty())
        return std::nullopt;
    info.label = takeString(gst_device_get_display_name(device));
    return info;
}

} // namespace

AudioDeviceMonitor::AudioDeviceMonitor(QObject *parent)
    : QObject(parent)
    , m_guard(std::make_shared<Guard>(Guard{this}))
{}

AudioDeviceMonitor::~AudioDeviceMonitor()
{
    // Cleared first, so changes already queued on the loop find no owner and do nothing.
    m_guard->owner = nullptr;
    if (m_monitor) {
        gst_device_provider_stop(m_monitor);
        GstBus *bus = gst_device_provider_get_bus(m_monitor);
        // Replacing the handler also runs its destroy function, which deletes the weak pointer
        // allocated in ensureStarted().
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_monitor);
    }
}

bool AudioDeviceMonitor::ensureStarted()
{
    if (m_monitor)
        return true;
    GstSupport::ensureInitialized();
    // Calls capture and play through the sound server, so its devices are the ones to offer. A
    // device monitor filtered on audio classes would also load and start every other provider
    // of audio (capture cards' among them): libraries and threads for devices no call can use.
    GstDeviceProvider *monitor = gst_device_provider_factory_get_by_name("pulsedeviceprovider");
    if (!monitor)
        return false;

    // Messages come on the sound server's thread; only their content crosses to the loop.
    GstBus *bus = gst_device_provider_get_bus(monitor);
    // Runs on the thread that posts the message, so it must not touch the monitor's members. It
    // drops every message, because nothing reads this bus and they would pile up.
    auto handler = [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
        const std::weak_ptr<Guard> weak = *static_cast<std::weak_ptr<Guard> *>(data);
        GstDevice *device = nullptr;
        GstDevice *old = nullptr;
        Change change = Change::Added;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_DEVICE_ADDED:
            gst_message_parse_device_added(message, &device);
            change = Change::Added;
            break;
        case GST_MESSAGE_DEVICE_REMOVED:
            gst_message_parse_device_removed(message, &device);
            change = Change::Removed;
            break;
        case GST_MESSAGE_DEVICE_CHANGED:
            // A change carries two devices: the new state in device and the former one in old.
            gst_message_parse_device_changed(message, &device, &old);
            change = Change::Changed;
            break;
        default:
            // A sync handler that drops a message owns it.
            gst_message_unref(message);
            return GST_BUS_DROP;
        }
        // Described here, while the references are held; both are released straight after and only
        // the copied values travel on.
        const auto info = device ? describe(device) : std::nullopt;
        const auto previous = old ? describe(old) : std::nullopt;
        if (device)
            gst_object_unref(device);
        if (old)
            gst_object_unref(old);
        if (info) {
            // When the former state could not be described, the new one stands in for it, so
            // apply() searches by the current id.
            GstSupport::postToLoop([weak, change, info = *info, previous] {
                if (auto guard = weak.lock(); guard && guard->owner)
                    guard->owner->apply(change, info, previous.value_or(info));
            });
        }
        gst_message_unref(message);
        return GST_BUS_DROP;
    };
    // Installed before the provider starts, so no early announcement is missed. The bus owns the
    // heap-allocated weak pointer and deletes it through the last argument.
    gst_bus_set_sync_handler(bus, handler, new std::weak_ptr<Guard>(m_guard), [](gpointer data) {
        delete static_cast<std::weak_ptr<Guard> *>(data);
    });
    gst_object_unref(bus);

    if (!gst_device_provider_start(monitor)) {
        // No sound server: no devices, which is not a failure; the next call tries again.
        GstBus *b = gst_device_provider_get_bus(monitor);
        gst_bus_set_sync_handler(b, nullptr, nullptr, nullptr);
        gst_object_unref(b);
        gst_object_unref(monitor);
        // m_monitor is still null here, which is what makes the next call start afresh.
        m_devices.clear();
        return true;
    }
    m_monitor = monitor;
    // The list and a reference to each device belong to the caller, and g_list_free_full() below
    // releases both. Filling m_devices here emits no changed(); callers read devices() after the
    // start.
    GList *list = gst_device_provider_get_devices(monitor);
    for (GList *item = list; item; item = item->next) {
        if (const auto info = describe(GST_DEVICE(item->data));
            info && !contains(info->deviceId, info->kind))
            m_devices.append(*info);
    }
    g_list_free_full(list, gst_object_unref);
    return true;
}

// A device is identified by id and kind together, so the same id may stand once as an input and
// once as an output.
bool AudioDeviceMonitor::contains(const QString &deviceId, const QString &kind) const
{
    for (const MediaDeviceInfo &d : m_devices)
        if (d.deviceId == deviceId && d.kind == kind)
            return true;
    return false;
}

// Merges one announced change into the list. Announcements that bring nothing new, such as a known
// device added again or an unknown one removed, leave it alone and emit no signal.
void AudioDeviceMonitor::apply(Change change, const MediaDeviceInfo &device,
                               const MediaDeviceInfo &previous)
{
    auto find = [this](const MediaDeviceInfo &d) {
        for (int i = 0; i < m_devices.size(); ++i)
            if (m_devices[i].deviceId == d.deviceId && m_devices[i].kind == d.kind)
                return i;
        return -1;
    };
    bool differs = false;
    switch (change) {
    case Change::Added: {
        // A monitor that starts announces the devices it already listed once more.
        const int at = find(device);
        if (at < 0) {
            m_devices.append(device);
            differs = true;
        } else if (m_devices[at] != device) {
            m_devices[at] = device;
            differs = true;
        }
        break;
    }
    case Change::Removed: {
        const int at = find(device);
        if (at >= 0) {
            m_devices.removeAt(at);
            differs = true;
        }
        break;
    }
    case Change::Changed: {
        // Searched by the former state, because the id itself may have changed. If A at index 2
        // becomes B, B takes index 2 and the order is kept. A device not listed before is
        // appended.
        const int at = find(previous);
        if (at < 0) {
            m_devices.append(device);
            differs = true;
        } else if (m_devices[at] != device) {
            m_devices[at] = device;
            differs = true;
        }
        break;
    }
    }
    // Emitted last, so a receiver that calls devices() sees the finished list.
    if (differs)
        Q_EMIT changed();
}
