#pragma once

#include "GroupCall.h"
#include "MediaDevices.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class ClockTimer;
class IAppSettingsRepository;
class WebRTCManager;
namespace matrix {
class MatrixClient;
}
}

namespace quelt::call {

class CallHelper;
class CallDevicesHelper;

// The group call the signed-in user takes part in: starts one in a room
// (the call id is the room id, "_" and a version-1 UUID), joins and leaves,
// opens the group call screen, keeps the pinned participant and the start
// time, switches the microphone and camera and holds the chosen audio
// devices; cleans up when the call manager reports the call ended. Also
// what the message list and the chat bands ask about a room's calls. Made
// by the signed-in scope at once. UI thread.
class GroupCallManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the signed-in scope")
    Q_PROPERTY(bool groupCallExists READ groupCallExists NOTIFY changed FINAL)
    Q_PROPERTY(bool joined READ joined NOTIFY changed FINAL)
    Q_PROPERTY(QString roomId READ roomId NOTIFY changed FINAL)
    Q_PROPERTY(QString roomName READ roomName NOTIFY changed FINAL)
    Q_PROPERTY(QString callId READ callId NOTIFY changed FINAL)
    Q_PROPERTY(QDateTime startTime READ startTimeValue NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList participants READ participantMaps NOTIFY changed FINAL)
    Q_PROPERTY(QString pinnedId READ pinnedId NOTIFY changed FINAL)
    Q_PROPERTY(bool hasLocalStream READ hasLocalStream NOTIFY changed FINAL)
    Q_PROPERTY(bool microphoneMuted READ microphoneMuted NOTIFY changed FINAL)
    Q_PROPERTY(bool localVideoMuted READ localVideoMuted NOTIFY changed FINAL)
    Q_PROPERTY(bool mirrorLocalVideo READ mirrorLocalVideo NOTIFY changed FINAL)
    Q_PROPERTY(bool meshBackend READ meshBackend NOTIFY changed FINAL)
    Q_PROPERTY(QString ownUserId READ ownUserId CONSTANT FINAL)
    Q_PROPERTY(bool groupCallsEnabled READ groupCallsEnabled NOTIFY changed FINAL)
    // In the call without a camera or without a microphone: the machine
    // has none (the call goes on with what it has).
    Q_PROPERTY(bool noCamera READ noCamera NOTIFY changed FINAL)
    Q_PROPERTY(bool noMicrophone READ noMicrophone NOTIFY changed FINAL)

public:
    using GroupCallPtr = std::shared_ptr<matrix::voip::GroupCall>;

    struct Parts {
        WebRTCManager *webRtc = nullptr;
        CallHelper *helper = nullptr;
        CallDevicesHelper *devices = nullptr;
        matrix::MatrixClient *client = nullptr;
        Clock *clock = nullptr;
        // Whose "experimental_group_calls" setting lets the chats offer
        // group calls; none: never.
        IAppSettingsRepository *settings = nullptr;
        // Pushes the group call screen; false when none could be shown.
        std::function<bool()> openCallScreen;
    };

    static inline const QString kUnsupportedBackend = QStringLiteral("Use livekit sdk for this");

    explicit GroupCallManager(Parts parts, QObject *parent = nullptr);
    ~GroupCallManager() override;

    // --- Rules, public for tests ---
    // The grid's number of columns for `count` tiles in `width`.
    static int columnsCount(double width, int count, double minColumnWidth = 164, double tileWidth = 300);
    // A version-1 UUID of the time given, its clock sequence and node
    // random (the node with its multicast bit set, never a hardware address).
    static QString uuid1(const QDateTime &time);
    Q_INVOKABLE int columnsFor(double width, int count) const { return columnsCount(width, count); }
    static QString newCallId(const QString &roomId, const QDateTime &time);

    GroupCallPtr session() const { return m_session; }
    bool groupCallExists() const { return m_session && !m_session->isEnded(); }
    bool joined() const { return m_session && m_session->hasLocalParticipant(); }
    QString roomId() const { return m_session ? m_session->roomId() : QString(); }
    QString roomName() const;
    QString callId() const { return m_session ? m_session->callId() : QString(); }
    std::optional<QDateTime> startTime() const { return m_startTime; }
    QDateTime startTimeValue() const { return m_startTime.value_or(QDateTime()); }
    QVariantList participantMaps() const;
    QString pinnedId() const { return m_pinned; }
    bool hasLocalStream() const { return m_session && m_session->hasLocalStream(); }
    bool noCamera() const { return m_session && !m_session->isEnded() && !m_present.camera; }
    bool noMicrophone() const { return m_session && !m_session->isEnded() && !m_present.microphone; }
    // Without local media the microphone counts as muted, the camera as off.
    bool microphoneMuted() const { return !hasLocalStream() || m_session->isAudioMuted(); }
    bool localVideoMuted() const { return !hasLocalStream() || m_session->isVideoMuted(); }
    bool mirrorLocalVideo() const { return m_mirrorLocalVideo; }
    bool meshBackend() const { return !m_session || (m_session->backend() && m_session->backend()->isMesh()); }
    bool isCallScreenShown() const { return m_callScreenShown; }
    QString ownUserId() const;
    bool groupCallsEnabled() const;

    // Start a new call in the room and enter it; nothing while one is live.
    QCoro::Task<> startGroupCall(QString roomId);
    QCoro::Task<> joinCall(QString callId, QString roomId);
    QCoro::Task<> leaveCall(QString callId, QString roomId);
    Q_INVOKABLE void start(const QString &roomId);
    Q_INVOKABLE void join(const QString &callId, const QString &roomId);
    Q_INVOKABLE void leave();
    Q_INVOKABLE void showGroupCallScreen();
    Q_INVOKABLE void onCallScreenShow();
    Q_INVOKABLE void onCallScreenHide();
    Q_INVOKABLE void setUserOnPrimary(const QString &participantId);
    Q_INVOKABLE void cleanUserOnPrimary();
    // False (and `toggleFailed`) on a session of another backend.
    Q_INVOKABLE bool toggleMic();
    Q_INVOKABLE bool toggleVideo();
    Q_INVOKABLE QVariantList audioInputDeviceMaps() const;
    Q_INVOKABLE QVariantList audioOutputDeviceMaps() const;
    Q_INVOKABLE QVariantMap audioInputMap() const;
    Q_INVOKABLE QVariantMap audioOutputMap() const;
    Q_INVOKABLE void chooseAudioInput(const QVariantMap &device);
    Q_INVOKABLE void chooseAudioOutput(const QVariantMap &device);
    // A tile's picture: a participant's video (ours for the local one).
    Q_INVOKABLE void attachVideo(const QString &participantId, QVideoSink *sink);
    Q_INVOKABLE void releaseVideo(const QString &participantId, QVideoSink *sink);

    // --- A room's call, for the chat bands ---
    // The room's first active call: "callId", "userIds" (its members, one
    // per user), "count"; empty without one or without a call service.
    Q_INVOKABLE QVariantMap roomCall(const QString &roomId) const;
    // Whether we may send the call-member state in the room.
    Q_INVOKABLE bool canJoin(const QString &roomId) const;
    // Whether the live session is the room's call with that id.
    Q_INVOKABLE bool inCall(const QString &roomId, const QString &callId) const;
    Q_INVOKABLE QString memberName(const QString &roomId, const QString &userId) const;
    Q_INVOKABLE QString memberAvatarUrl(const QString &roomId, const QString &userId, int size) const;
    // The earliest member event of the call (its origin), in ms since the
    // epoch; 0 when none is found. Looked up over the network where needed.
    QCoro::Task<qint64> startOf(QString roomId, QString callId);
    Q_INVOKABLE void lookUpStart(const QString &roomId, const QString &callId);

    // What the message list asks (the signed-in scope offers it as its
    // IGroupCallManager).
    bool hasCallService() const;
    // The ids of the room's calls with live entries, the earliest first.
    QStringList activeGroupCallIds(const QString &roomId) const;
    // Our device has a live entry in the room.
    bool hasOwnMembership(const QString &roomId) const;
    // Joins and shows that call unless one is live; returns at once.
    Q_INVOKABLE void joinGroupCall(const QString &groupCallId, const QString &roomId);
    Q_INVOKABLE void leaveGroupCall(const QString &groupCallId, const QString &roomId);

    void dispose();

signals:
    void changed();
    // A toggle could not act (another backend); the screen says so.
    void toggleFailed(const QString &message);
    void microphoneToggled(bool muted);
    // lookUpStart's answer.
    void startFound(const QString &roomId, const QString &callId, const QDateTime &start);

private:
    QCoro::Task<> enter(GroupCallPtr call);
    void onEndGroupCall();
    void onEndCall();
    void cleanGroupCall();
    void watchSession();
    void applyVideoSinks();
    void applyChosenDevices();
    // Our camera for our own tile while no session carries it (alone in
    // the call, or before the first peer connection): a connection of its
    // own that only captures.
    void showPreview(QVideoSink *sink);
    void dropPreview();
    // The loudest remote participant, from the sessions' audio levels.
    QCoro::Task<> pollSpeakers();

    QPointer<WebRTCManager> m_webRtc;
    QPointer<CallHelper> m_helper;
    QPointer<CallDevicesHelper> m_devices;
    // What the device list held when we entered the call; its sessions
    // capture from the same devices.
    webrtc::LocalDevices m_present{true, true};
    QPointer<matrix::MatrixClient> m_client;
    Clock *m_clock;
    QPointer<IAppSettingsRepository> m_settings;
    std::function<bool()> m_openCallScreen;
    GroupCallPtr m_session;
    QList<QMetaObject::Connection> m_sessionConnections;
    QList<QMetaObject::Connection> m_managerConnections;
    std::optional<webrtc::MediaDeviceInfo> m_audioInput;
    std::optional<webrtc::MediaDeviceInfo> m_audioOutput;
    // Set once the user chose a device in this call: sessions made later
    // (members who join afterwards) take it as well.
    bool m_audioInputChosen = false;
    bool m_audioOutputChosen = false;
    bool m_callScreenShown = false;
    QString m_pinned;
    std::optional<QDateTime> m_startTime;
    bool m_mirrorLocalVideo = true;
    bool m_disposed = false;
    QHash<QString, QPointer<QVideoSink>> m_sinks;  // by participant id
    std::unique_ptr<matrix::voip::ICallPeer> m_preview;
    std::unique_ptr<ClockTimer> m_speakerTimer;
    bool m_polling = false;
    bool m_joining = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::call
