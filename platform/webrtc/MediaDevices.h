#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

namespace quelt::webrtc {

// One media device as WebRTC names it: kind "audioinput", "audiooutput" or
// "videoinput".
struct MediaDeviceInfo {
    QString deviceId;
    QString kind;
    QString label;

    bool operator==(const MediaDeviceInfo &) const = default;
};

// A device as a device provider reports it, before the pseudo-devices are
// added.
struct ProviderDevice {
    MediaDeviceInfo info;
    bool isDefault = false;
};

// The machine's cameras, microphones and speakers from GStreamer's device
// monitor (PulseAudio or PipeWire's Pulse service, V4L2). Listing opens no
// device: a capture starts only when a peer connection is asked for a
// track. Lives on the Qt thread; the monitor's notices reach it queued.
class MediaDevices : public QObject {
    Q_OBJECT

public:
    static inline const QString kDefaultId = QStringLiteral("default");

    explicit MediaDevices(QObject *parent = nullptr);
    ~MediaDevices() override;

    // The devices now present, with one "default" pseudo-device per audio
    // kind in front when the system names a default.
    QList<MediaDeviceInfo> enumerateDevices();

    // The pure part of enumerateDevices: labels cleaned, the "default"
    // pseudo-device of each audio kind (label "Default - " + the real
    // default's label) put before that kind's devices.
    static QList<MediaDeviceInfo> withDefaults(const QList<ProviderDevice> &devices);
    // A device label of any text made fit to show: control characters
    // dropped, blanks collapsed, at most 200 characters.
    static QString cleanLabel(const QString &label);

signals:
    // "added", "removed" or "changed", then the kind and label.
    void deviceChanged(const QString &event);

private:
    struct Monitor;
    std::unique_ptr<Monitor> m_monitor;
};

} // namespace quelt::webrtc
