/*
 * Turns the devices GStreamer's monitor finds into the list and the change notices the call layer
 * shows. Both paths read a device through readDevice: enumerateDevices collects the results on the
 * caller's thread and withDefaults shapes them, while the bus handler turns one device into a line
 * of text and queues it to the owner as deviceChanged. Monitor is the state shared between the
 * threads, and its lock guards the owner pointer. With test sources the monitor is never made, and
 * a fixed list answers instead.
 */
#include "MediaDevices.h"

#include "GstRuntime.h"

#include <QLoggingCategory>
#include <QPointer>

#include <gst/gst.h>

#include <mutex>
#include <optional>

namespace quelt::webrtc {

namespace {

Q_LOGGING_CATEGORY(lcDevices, "quelt.webrtc.devices", QtWarningMsg)

QString kindOf(GstDevice *device)
{
    if (gst_device_has_classes(device, "Audio/Source"))
        return QStringLiteral("audioinput");
    if (gst_device_has_classes(device, "Audio/Sink"))
        return QStringLiteral("audiooutput");
    if (gst_device_has_classes(device, "Video/Source"))
        return QStringLiteral("videoinput");
    // An empty kind makes enumerateDevices leave the device out.
    return {};
}

// Reads a text property that only some device classes have. The class is asked first because
// g_object_get warns about a property it does not know; a missing or null value gives an empty
// string.
QString stringProperty(GstDevice *device, const char *name)
{
    if (!g_object_class_find_property(G_OBJECT_GET_CLASS(device), name))
        return {};
    gchar *value = nullptr;
    g_object_get(device, name, &value, nullptr);
    const QString out = QString::fromUtf8(value ? value : "");
    g_free(value);
    return out;
}

// Touches only the device it is given, since it is called from the bus handler as well as from
// enumerateDevices. The id comes from the first source that has one: "internal-name", then
// "device-path", then "device.path" in the properties; with none of them it stays empty.
ProviderDevice readDevice(GstDevice *device)
{
    ProviderDevice out;
    out.info.kind = kindOf(device);
    gchar *name = gst_device_get_display_name(device);
    out.info.label = MediaDevices::cleanLabel(QString::fromUtf8(name ? name : ""));
    g_free(name);
    // The name the source or sink element takes as its "device": Pulse's
    // internal name, the V4L2 device node.
    out.info.deviceId = stringProperty(device, "internal-name");
    if (out.info.deviceId.isEmpty())
        out.info.deviceId = stringProperty(device, "device-path");
    if (GstStructure *props = gst_device_get_properties(device)) {
        gboolean isDefault = FALSE;
        if (gst_structure_get_boolean(props, "is-default", &isDefault))
            out.isDefault = isDefault;
        if (out.info.deviceId.isEmpty()) {
            if (const gchar *path = gst_structure_get_string(props, "device.path"))
                out.info.deviceId = QString::fromUtf8(path);
        }
        gst_structure_free(props);
    }
    // A real device never takes the pseudo-device's id.
    if (out.info.deviceId == MediaDevices::kDefaultId)
        out.info.deviceId = QStringLiteral("device:default");
    return out;
}

} // namespace

// The pointer `monitor` stays null with test sources, which is how the destructor knows that there
// is nothing to stop.
struct MediaDevices::Monitor {
    GstDeviceMonitor *monitor = nullptr;
    // With the test sources, the devices they stand in for.
    std::optional<QList<MediaDeviceInfo>> testDevices;
    // The bus handler runs on the monitor's threads; it reaches the owner
    // only through this, cleared under the lock before the owner goes.
    std::mutex lock;
    QPointer<MediaDevices> owner;
};

MediaDevices::MediaDevices(const MediaSettings &settings, QObject *parent)
    : QObject(parent), m_monitor(std::make_unique<Monitor>())
{
    if (settings.sources == MediaSourceMode::Test) {
        QList<MediaDeviceInfo> devices;
        if (settings.testMicrophone)
            devices.append({kTestMicrophoneId, QStringLiteral("audioinput"), QStringLiteral("Test tone")});
        if (settings.testCamera)
            devices.append({kTestCameraId, QStringLiteral("videoinput"), QStringLiteral("Test picture")});
        // Set even when both test devices are off: enumerateDevices checks that the optional is
        // set, not that the list has entries, so an empty list is still an answer and the null
        // monitor is not asked.
        m_monitor->testDevices = devices;
        return;
    }
    startMonitor();
}

MediaDevices::MediaDevices(QObject *parent) : QObject(parent), m_monitor(std::make_unique<Monitor>()) { startMonitor(); }

LocalDevices MediaDevices::present(const QList<MediaDeviceInfo> &devices)
{
    LocalDevices out;
    for (const auto &device : devices) {
        out.microphone = out.microphone || device.kind == QLatin1String("audioinput");
        out.camera = out.camera || device.kind == QLatin1String("videoinput");
    }
    return out;
}

void MediaDevices::startMonitor()
{
    GstRuntime::ensureInitialised();
    // Set before the handler is installed, so that the first notice already finds its owner.
    m_monitor->owner = this;
    m_monitor->monitor = gst_device_monitor_new();
    // A device needs to match only one of the three filters; null caps accept any format.
    gst_device_monitor_add_filter(m_monitor->monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(m_monitor->monitor, "Audio/Sink", nullptr);
    gst_device_monitor_add_filter(m_monitor->monitor, "Video/Source", nullptr);
    GstBus *bus = gst_device_monitor_get_bus(m_monitor->monitor);
    gst_bus_set_sync_handler(
        bus,
        [](GstBus *, GstMessage *message, gpointer data) -> GstBusSyncReply {
            auto *monitor = static_cast<Monitor *>(data);
            const char *what = nullptr;
            GstDevice *device = nullptr;
            switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_DEVICE_ADDED:
                what = "added";
                gst_message_parse_device_added(message, &device);
                break;
            case GST_MESSAGE_DEVICE_REMOVED:
                what = "removed";
                gst_message_parse_device_removed(message, &device);
                break;
            case GST_MESSAGE_DEVICE_CHANGED:
                what = "changed";
                gst_message_parse_device_changed(message, &device, nullptr);
                break;
            default:
                break;
            }
            // Still null for every other message type. The parse calls hand over a reference,
            // released once the device is read.
            if (device) {
                const ProviderDevice read = readDevice(device);
                gst_object_unref(device);
                const QString event = QString::fromLatin1(what) + u' ' + read.info.kind + u' ' + read.info.label;
                // Held until the call is posted, so the destructor cannot clear the owner between
                // the check and the post. Qt discards a queued call whose receiver has been
                // destroyed.
                std::lock_guard guard(monitor->lock);
                if (MediaDevices *owner = monitor->owner.data())
                    QMetaObject::invokeMethod(
                        owner, [owner, event] { emit owner->deviceChanged(event); }, Qt::QueuedConnection);
            }
            // A handler that answers GST_BUS_DROP must release the message itself. Nothing reads
            // this bus, so passed messages would pile up on it.
            gst_message_unref(message);
            return GST_BUS_DROP;
        },
        m_monitor.get(), nullptr);
    gst_object_unref(bus);
    // Starting watches for changes; it connects to the sound server and
    // udev, it opens no device.
    if (!gst_device_monitor_start(m_monitor->monitor))
        qCInfo(lcDevices) << "device monitor could not start: no device changes will be reported";
}

MediaDevices::~MediaDevices()
{
    if (!m_monitor->monitor)
        return;
    {
        // The lock is released again before the stop, so a handler still waiting for it can go on
        // and find no owner.
        std::lock_guard guard(m_monitor->lock);
        m_monitor->owner.clear();
    }
    gst_device_monitor_stop(m_monitor->monitor);
    GstBus *bus = gst_device_monitor_get_bus(m_monitor->monitor);
    // The handler holds a bare pointer to the Monitor, which is freed after this body, so it is
    // taken off the bus first.
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_monitor->monitor);
}

QList<MediaDeviceInfo> MediaDevices::enumerateDevices()
{
    if (m_monitor->testDevices)
        return *m_monitor->testDevices;
    QList<ProviderDevice> devices;
    GList *list = gst_device_monitor_get_devices(m_monitor->monitor);
    for (GList *item = list; item; item = item->next) {
        auto *device = GST_DEVICE(item->data);
        ProviderDevice read = readDevice(device);
        if (!read.info.kind.isEmpty() && !read.info.deviceId.isEmpty())
            devices.append(read);
    }
    g_list_free_full(list, gst_object_unref);
    return withDefaults(devices);
}

// Both pseudo-devices come before all real ones. With microphone A, default speaker B and default
// microphone C, the result is "Default - C", "Default - B", A, B, C.
QList<MediaDeviceInfo> MediaDevices::withDefaults(const QList<ProviderDevice> &devices)
{
    QList<MediaDeviceInfo> out;
    for (const QString &kind : {QStringLiteral("audioinput"), QStringLiteral("audiooutput")}) {
        for (const ProviderDevice &device : devices) {
            if (device.info.kind == kind && device.isDefault) {
                out.append({kDefaultId, kind, QStringLiteral("Default - ") + cleanLabel(device.info.label)});
                // The first device marked default wins, so a kind gets at most one pseudo-device.
                break;
            }
        }
    }
    for (const ProviderDevice &device : devices) {
        MediaDeviceInfo info = device.info;
        info.label = cleanLabel(info.label);
        out.append(info);
    }
    return out;
}

// A blank is only remembered when met and written with the next kept character, so leading and
// trailing blanks vanish: "  USB \t Camera " becomes "USB Camera".
QString MediaDevices::cleanLabel(const QString &label)
{
    QString out;
    out.reserve(qMin<qsizetype>(label.size(), 200));
    bool blank = false;
    for (QChar c : label) {
        if (out.size() >= 200)
            break;
        // Tested before the categories below, since tabs and line breaks are control characters
        // too and would otherwise join two words.
        if (c.isSpace()) {
            blank = !out.isEmpty();
            continue;
        }
        // The loop sees UTF-16 units, so a character stored as a surrogate pair, such as an emoji,
        // is dropped whole.
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c.category() == QChar::Other_Surrogate || c.category() == QChar::Other_NotAssigned) {
            continue;
        }
        // At 198 characters the blank and the next character still fit; at 199 only the character
        // does, so the blank is given up.
        if (blank && out.size() < 199)
            out.append(u' ');
        blank = false;
        out.append(c);
    }
    return out;
}

} // namespace quelt::webrtc
