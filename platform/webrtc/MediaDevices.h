#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "WebRtcTypes.h"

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

// Whether a microphone and a camera are there to capture from.
struct LocalDevices {
    bool microphone = false;
    bool camera = false;
};

// The machine's cameras, microphones and speakers from GStreamer's device
// monitor (PulseAudio or PipeWire's Pulse service, V4L2). Listing opens no
// device: a capture starts only when a peer connection is asked for a
// track. With the test sources of MediaSettings there is no monitor: the
// test tone and picture are the microphone and camera, as far as the
// settings keep them. Lives on the Qt thread; the monitor's notices reach
// it queued.
class MediaDevices : public QObject {
    Q_OBJECT

public:
    static inline const QString kDefaultId = QStringLiteral("default");
    static inline const QString kTestMicrophoneId = QStringLiteral("test:microphone");
    static inline const QString kTestCameraId = QStringLiteral("test:camera");

    explicit MediaDevices(QObject *parent = nullptr);
    explicit MediaDevices(const MediaSettings &settings, QObject *parent = nullptr);
    ~MediaDevices() override;

    // What a list of devices has to capture from.
    static LocalDevices present(const QList<MediaDeviceInfo> &devices);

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
    void startMonitor();
    struct Monitor;
    std::unique_ptr<Monitor> m_monitor;
};

} // namespace quelt::webrtc
