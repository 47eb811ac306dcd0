/*
 * Lists devices by asking a running GstDeviceMonitor and turning each device into a map, and
 * reports changes through a synchronous handler on the monitor's bus. That handler holds a raw
 * pointer to the object's callback, so the constructor installs it before starting the monitor,
 * and the destructor stops the monitor and removes the handler before the callback goes away.
 * cameraPaths() works without an instance, on a short-lived monitor of its own.
 */
#include "media_devices.h"

#include <QVariantMap>

#include <gst/gst.h>

#include <optional>

namespace tarvex::media {
namespace {

GstDeviceMonitor* newMonitor() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    // Filters add up: a device is listed when it matches any one of them.
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    return monitor;
}

QString structureText(const GstStructure* s, const char* key) {
    // The returned text belongs to the structure, so it is copied before the caller frees that. A
    // null structure and a missing field both give an empty string.
    const gchar* v = s ? gst_structure_get_string(s, key) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// PulseAudio's own name of the device, which pulsesrc and pulsesink take as "device".
QString internalName(GstDevice* device) {
    // Devices from other providers may lack this property, and reading it would then log a
    // warning. The empty result makes deviceMap() fall back to the label.
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), "internal-name")) return {};
    gchar* name = nullptr;
    g_object_get(device, "internal-name", &name, nullptr);
    const QString out = QString::fromUtf8(name);
    g_free(name);
    return out;
}

// The id the capture elements take: the PulseAudio name, the camera's device path.
std::optional<QVariantMap> deviceMap(GstDevice* device) {
    gchar* klass = gst_device_get_device_class(device);
    const QString deviceClass = QString::fromUtf8(klass);
    g_free(klass);
    GstStructure* props = gst_device_get_properties(device);
    QString kind, id;
    // Matching a part of the class also accepts classes that carry further parts.
    if (deviceClass.contains(QLatin1String("Video/Source"))) {
        kind = QStringLiteral("videoinput");
        id = structureText(props, "device.path");
        // The property that holds the path depends on the provider that found the camera, so a
        // second name is tried.
        if (id.isEmpty()) id = structureText(props, "api.v4l2.path");
    } else if (deviceClass.contains(QLatin1String("Audio/Source"))) {
        kind = QStringLiteral("audioinput");
        id = internalName(device);
        // A speaker's monitor is not a microphone.
        if (structureText(props, "device.class") == QLatin1String("monitor")) kind.clear();
    } else if (deviceClass.contains(QLatin1String("Audio/Sink"))) {
        kind = QStringLiteral("audiooutput");
        id = internalName(device);
    }
    const QString group = structureText(props, "device.bus_path");
    if (props) gst_structure_free(props);
    // Reached with an empty kind for a speaker's monitor or a class that matched nothing; the
    // device is then left out of the list.
    if (kind.isEmpty()) return std::nullopt;
    gchar* name = gst_device_get_display_name(device);
    const QString label = QString::fromUtf8(name);
    g_free(name);
    // A device without an id of its own is listed under its label, so the application still has
    // something to select it by.
    if (id.isEmpty()) id = label;
    return QVariantMap{{QStringLiteral("deviceId"), id},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("label"), label},
                       {QStringLiteral("groupId"), group}};
}

QVariantList listDevices(GstDeviceMonitor* monitor) {
    QVariantList out;
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
        if (auto map = deviceMap(GST_DEVICE(l->data))) out << *map;
    }
    // The caller owns both the list and a reference to each device in it.
    g_list_free_full(devices, gst_object_unref);
    return out;
}

// Runs directly on the thread that posts the message, so no main loop is needed. Nothing pops
// messages from this bus; dropping each one keeps them from queueing up, and a handler that
// returns GST_BUS_DROP has to release the message itself.
GstBusSyncReply onBus(GstBus*, GstMessage* message, gpointer self) {
    const auto type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_DEVICE_ADDED || type == GST_MESSAGE_DEVICE_REMOVED ||
        type == GST_MESSAGE_DEVICE_CHANGED) {
        auto* changed = static_cast<std::function<void()>*>(self);
        if (*changed) (*changed)();
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

}  // namespace

MediaDevices::MediaDevices(std::function<void()> changed) : _changed(std::move(changed)) {
    _monitor = newMonitor();
    GstBus* bus = gst_device_monitor_get_bus(_monitor);
    // The handler keeps the address of the member, so the object must stay where it is; the
    // deleted copy operations ensure that.
    gst_bus_set_sync_handler(bus, onBus, &_changed, nullptr);
    gst_object_unref(bus);
    gst_device_monitor_start(_monitor);
}

MediaDevices::~MediaDevices() {
    gst_device_monitor_stop(_monitor);
    GstBus* bus = gst_device_monitor_get_bus(_monitor);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(_monitor);
}

QVariantList MediaDevices::sources() const {
    return listDevices(_monitor);
}

QStringList MediaDevices::cameraPaths() {
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    QStringList paths;
    // If the monitor cannot start, the list comes back empty.
    if (gst_device_monitor_start(monitor)) {
        for (const QVariant& d : listDevices(monitor))
            paths << d.toMap().value(QStringLiteral("deviceId")).toString();
        gst_device_monitor_stop(monitor);
    }
    gst_object_unref(monitor);
    return paths;
}

}  // namespace tarvex::media
