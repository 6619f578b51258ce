/*
 * Keeps a snapshot of the media devices and answers from it which are on offer and which real
 * device stands behind the system default. loadDevicesInfo() fills the snapshot from the injected
 * source and announces it; the accessors then filter that copy anew at each call, and the map
 * variants wrap the same results for QML. Before the first load the lists are empty and the
 * defaults unset. A change reported by the source is only logged, so callers load again to see it.
 */
#include "CallDevicesHelper.h"

#include <QLoggingCategory>

namespace quelt::call {

namespace {

// Call code prints its diagnostics to the debug console only.
Q_LOGGING_CATEGORY(lcCallDevices, "quelt.call.devices", QtDebugMsg)

const QString kAudioInput = QStringLiteral("audioinput");
const QString kAudioOutput = QStringLiteral("audiooutput");

QVariantList maps(const QList<MediaDeviceInfo> &devices)
{
    QVariantList out;
    for (const auto &device : devices)
        out.append(CallDevicesHelper::toMap(device));
    return out;
}

QVariant optionalMap(const std::optional<MediaDeviceInfo> &device)
{
    // An invalid QVariant reaches QML as undefined, which lets a binding tell "no default" from a
    // device with empty fields.
    return device ? QVariant(CallDevicesHelper::toMap(*device)) : QVariant();
}

} // namespace

WebRtcDeviceSource::WebRtcDeviceSource(const webrtc::MediaSettings &settings)
    : m_devices(std::make_unique<webrtc::MediaDevices>(settings))
{
}

WebRtcDeviceSource::~WebRtcDeviceSource() = default;

QList<MediaDeviceInfo> WebRtcDeviceSource::enumerateDevices() { return m_devices->enumerateDevices(); }

void WebRtcDeviceSource::setDeviceChangeHandler(std::function<void(const QString &)> handler)
{
    // Drops whatever was connected to the signal before, so a second handler replaces the first
    // instead of running beside it.
    QObject::disconnect(m_devices.get(), &webrtc::MediaDevices::deviceChanged, nullptr, nullptr);
    // With m_devices as the context object too, the connection ends with the device monitor
    // itself.
    QObject::connect(m_devices.get(), &webrtc::MediaDevices::deviceChanged, m_devices.get(),
                     [handler = std::move(handler)](const QString &event) { handler(event); });
}

CallDevicesHelper::CallDevicesHelper(std::shared_ptr<ICallDeviceSource> source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    // The source is used at once, so it must not be null. The handler captures nothing of the
    // helper and so may outlive it in a shared source.
    m_source->setDeviceChangeHandler(
        [](const QString &event) { qCDebug(lcCallDevices).noquote() << "!!CallDevicesHelper: onDeviceChanged: " + event; });
}

QCoro::Task<> CallDevicesHelper::loadDevicesInfo()
{
    // When listing throws, the assignment does not happen: the previous list stays and
    // devicesChanged() is not emitted.
    m_devices = m_source->enumerateDevices();
    QStringList entries;
    for (const auto &device : m_devices)
        entries.append(QStringLiteral("Kind: ") + device.kind + QStringLiteral(", Label: ") + device.label +
                       QStringLiteral(", DeviceId: ") + device.deviceId);
    qCDebug(lcCallDevices).noquote() << QStringLiteral("DEVICES: [") + entries.join(QStringLiteral(";\n")) + u']';
    emit devicesChanged();
    co_return;
}

std::optional<MediaDeviceInfo> CallDevicesHelper::defaultDevice(const QList<MediaDeviceInfo> &devices, const QString &kind)
{
    const MediaDeviceInfo *pseudo = nullptr;
    for (const auto &device : devices) {
        if (device.kind == kind && device.deviceId == kDefaultDeviceId) {
            pseudo = &device;
            break;
        }
    }
    if (!pseudo)
        return std::nullopt;
    // With a pseudo-device labelled "default (USB Headset)", a device labelled "USB Headset"
    // matches; list order decides between several matches.
    for (const auto &device : devices) {
        // An empty label is contained in every label: it names no device.
        if (device.kind == kind && device.deviceId != kDefaultDeviceId && !device.label.isEmpty() &&
            pseudo->label.contains(device.label))
            return device;
    }
    return std::nullopt;
}

QList<MediaDeviceInfo> CallDevicesHelper::choosable(const QList<MediaDeviceInfo> &devices, const QString &kind)
{
    QList<MediaDeviceInfo> out;
    for (const auto &device : devices)
        if (device.kind == kind && !device.label.startsWith(QLatin1String("default")))
            out.append(device);
    return out;
}

std::optional<MediaDeviceInfo> CallDevicesHelper::defaultAudioInput() const { return defaultDevice(m_devices, kAudioInput); }
std::optional<MediaDeviceInfo> CallDevicesHelper::defaultAudioOutput() const { return defaultDevice(m_devices, kAudioOutput); }
QList<MediaDeviceInfo> CallDevicesHelper::audioInputDevices() const { return choosable(m_devices, kAudioInput); }
QList<MediaDeviceInfo> CallDevicesHelper::audioOutputDevices() const { return choosable(m_devices, kAudioOutput); }

QVariantMap CallDevicesHelper::toMap(const MediaDeviceInfo &device)
{
    return {{QStringLiteral("deviceId"), device.deviceId},
            {QStringLiteral("kind"), device.kind},
            {QStringLiteral("label"), device.label}};
}

QVariantList CallDevicesHelper::audioInputDeviceMaps() const { return maps(audioInputDevices()); }
QVariantList CallDevicesHelper::audioOutputDeviceMaps() const { return maps(audioOutputDevices()); }
QVariant CallDevicesHelper::defaultAudioInputMap() const { return optionalMap(defaultAudioInput()); }
QVariant CallDevicesHelper::defaultAudioOutputMap() const { return optionalMap(defaultAudioOutput()); }

} // namespace quelt::call
