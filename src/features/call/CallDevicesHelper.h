#pragma once

#include <MediaDevices.h>

#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::call {

using webrtc::MediaDeviceInfo;

// Where the helper reads devices from: the WebRTC layer's device monitor in
// the program, a table in tests.
class ICallDeviceSource {
public:
    virtual ~ICallDeviceSource() = default;
    // Lists devices; throws std::exception when they cannot be listed.
    virtual QList<MediaDeviceInfo> enumerateDevices() = 0;
    virtual void setDeviceChangeHandler(std::function<void(const QString &event)> handler) = 0;
};

// The machine's devices through platform/webrtc's MediaDevices.
class WebRtcDeviceSource : public ICallDeviceSource {
public:
    explicit WebRtcDeviceSource(const webrtc::MediaSettings &settings = {});
    ~WebRtcDeviceSource() override;
    QList<MediaDeviceInfo> enumerateDevices() override;
    void setDeviceChangeHandler(std::function<void(const QString &event)> handler) override;

private:
    std::unique_ptr<webrtc::MediaDevices> m_devices;
};

// The call managers' shared view of media devices: the list as last loaded,
// the real devices behind the system's default input and output, and the
// lists the audio sheets offer. A device change does not refresh the list:
// a device plugged in during a call is offered from the next call on.
// Devices reach QML as maps {deviceId, kind, label}.
class CallDevicesHelper : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the signed-in scope")
    Q_PROPERTY(QVariantList audioInputDevices READ audioInputDeviceMaps NOTIFY devicesChanged FINAL)
    Q_PROPERTY(QVariantList audioOutputDevices READ audioOutputDeviceMaps NOTIFY devicesChanged FINAL)
    Q_PROPERTY(QVariant defaultAudioInput READ defaultAudioInputMap NOTIFY devicesChanged FINAL)
    Q_PROPERTY(QVariant defaultAudioOutput READ defaultAudioOutputMap NOTIFY devicesChanged FINAL)

public:
    static inline const QString kDefaultDeviceId = QStringLiteral("default");

    explicit CallDevicesHelper(std::shared_ptr<ICallDeviceSource> source, QObject *parent = nullptr);

    // Replaces the device list; a listing failure reaches the caller.
    QCoro::Task<> loadDevicesInfo();

    QList<MediaDeviceInfo> devices() const { return m_devices; }
    std::optional<MediaDeviceInfo> defaultAudioInput() const;
    std::optional<MediaDeviceInfo> defaultAudioOutput() const;
    QList<MediaDeviceInfo> audioInputDevices() const;
    QList<MediaDeviceInfo> audioOutputDevices() const;

    // The real device behind the "default" pseudo-device of a kind: the
    // first other device of that kind whose label the pseudo-device's label
    // contains; nothing without a pseudo-device or a match.
    static std::optional<MediaDeviceInfo> defaultDevice(const QList<MediaDeviceInfo> &devices, const QString &kind);
    // The devices of a kind whose label does not begin with "default".
    static QList<MediaDeviceInfo> choosable(const QList<MediaDeviceInfo> &devices, const QString &kind);
    static QVariantMap toMap(const MediaDeviceInfo &device);

    QVariantList audioInputDeviceMaps() const;
    QVariantList audioOutputDeviceMaps() const;
    QVariant defaultAudioInputMap() const;
    QVariant defaultAudioOutputMap() const;

signals:
    void devicesChanged();

private:
    std::shared_ptr<ICallDeviceSource> m_source;
    QList<MediaDeviceInfo> m_devices;
};

} // namespace quelt::call
