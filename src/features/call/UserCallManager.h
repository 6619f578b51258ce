#pragma once

#include "CallSession.h"
#include "MediaDevices.h"

#include <QObject>
#include <QPointer>
#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <QVideoSink>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class WebRTCManager;
namespace matrix {
class MatrixClient;
}
}

namespace quelt::call {

class CallHelper;
class CallDevicesHelper;

// One looping sound of a call.
class ITonePlayer {
public:
    virtual ~ITonePlayer() = default;
    virtual void play() = 0;
    virtual void stop() = 0;
    // After this nothing plays any more.
    virtual void release() = 0;
};

// A tone from the program's resources through Qt Multimedia, looping.
std::unique_ptr<ITonePlayer> makeTonePlayer(const QString &resourcePath);

// The window side of a call: the call screen (false when none could be
// shown) and bringing the window to the front.
struct CallWindow {
    std::function<bool(matrix::voip::CallType type)> openCallScreen;
    std::function<void()> raise;
};

// The one-to-one call of the signed-in account: places calls, adopts every
// call the call manager reports as new while none is live, rings (incoming)
// or plays the calling tone (outgoing) until the call leaves its first
// state, opens the call screen and, for an incoming call, raises the window;
// forwards answer, end, microphone and audio devices to the session, and
// releases it all when the call ends. Made when the signed-in scope is
// entered, so a call rings with no screen open. UI thread.
class UserCallManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the signed-in scope")
    // Both enumerations name a "connecting": QML reads them scoped only.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")
    Q_PROPERTY(bool callExists READ callExists NOTIFY changed FINAL)
    Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY changed FINAL)
    Q_PROPERTY(bool canEnd READ canEnd NOTIFY changed FINAL)
    Q_PROPERTY(bool microphoneMuted READ microphoneMuted NOTIFY changed FINAL)
    Q_PROPERTY(bool remoteMute READ remoteMute NOTIFY changed FINAL)
    Q_PROPERTY(CallProcessStatus activeCallProcessStatus READ activeCallProcessStatus NOTIFY changed FINAL)
    Q_PROPERTY(QString activeCallUserTitle READ activeCallUserTitle NOTIFY changed FINAL)
    Q_PROPERTY(QString activeCallUserAvatarUrl READ activeCallUserAvatarUrl NOTIFY changed FINAL)
    Q_PROPERTY(bool isVideoCall READ isVideoCall NOTIFY changed FINAL)
    Q_PROPERTY(bool isOutgoing READ isOutgoing NOTIFY changed FINAL)
    Q_PROPERTY(CallPhase callPhase READ callPhase NOTIFY changed FINAL)
    Q_PROPERTY(bool localVideoMuted READ localVideoMuted NOTIFY changed FINAL)
    Q_PROPERTY(bool remoteVideoMuted READ remoteVideoMuted NOTIFY changed FINAL)
    Q_PROPERTY(bool mirrorLocalVideo READ mirrorLocalVideo NOTIFY changed FINAL)
    Q_PROPERTY(QDateTime connectionTime READ connectionTimeValue NOTIFY changed FINAL)
    Q_PROPERTY(QString ownUserId READ ownUserId NOTIFY changed FINAL)
    Q_PROPERTY(QString peerUserId READ peerUserId NOTIFY changed FINAL)
    // The machine has no camera for this video call (one placed as a
    // voice call because of it), or no microphone for this call.
    Q_PROPERTY(bool noCamera READ noCamera NOTIFY changed FINAL)
    Q_PROPERTY(bool noMicrophone READ noMicrophone NOTIFY changed FINAL)
    // The last call ended on our side because its connection went and did
    // not come back (a change of network, a peer gone silent).
    Q_PROPERTY(bool connectionLost READ connectionLost NOTIFY changed FINAL)
    // It ended so while still connecting: it never came up.
    Q_PROPERTY(bool connectionNeverMade READ connectionNeverMade NOTIFY changed FINAL)

public:
    enum class CallProcessStatus { calling, dialing, connecting, started, finished };
    Q_ENUM(CallProcessStatus)
    // The current call's state as the call screens read it (the VoIP
    // layer's states); `none` without a call.
    enum class CallPhase {
        none,
        fledgling,
        waitLocalMedia,
        createOffer,
        inviteSent,
        ringing,
        createAnswer,
        connecting,
        connected,
        ending,
        ended
    };
    Q_ENUM(CallPhase)

    using SessionPtr = std::shared_ptr<matrix::voip::CallSession>;

    struct Parts {
        WebRTCManager *webRtc = nullptr;
        CallHelper *helper = nullptr;
        CallDevicesHelper *devices = nullptr;
        matrix::MatrixClient *client = nullptr;
        Clock *clock = nullptr;
        std::unique_ptr<ITonePlayer> ringtone;
        std::unique_ptr<ITonePlayer> calling;
        CallWindow window;
        bool appActive = true;
    };

    static inline const QString kRingtone = QStringLiteral(":/qt/qml/Quelt/Features/Call/assets/audio/ringtone.mp3");
    static inline const QString kCallingTone = QStringLiteral(":/qt/qml/Quelt/Features/Call/assets/audio/call.mp3");

    explicit UserCallManager(Parts parts, QObject *parent = nullptr);
    ~UserCallManager() override;

    SessionPtr call() const { return m_call; }
    bool callExists() const { return m_call && !m_call->isEnded(); }
    bool canAnswer() const { return callExists() && !m_call->isOutgoing() && m_call->isRinging(); }
    bool canEnd() const { return callExists(); }
    bool microphoneMuted() const { return m_call && m_call->isMicrophoneMuted(); }
    bool remoteMute() const { return m_call && m_call->isRemoteAudioMuted(); }
    bool isPlaying() const { return m_playing; }
    bool isCallScreenShown() const { return m_callScreenShown; }
    std::optional<QDateTime> connectionTime() const { return m_connectionTime; }
    std::optional<webrtc::MediaDeviceInfo> audioInput() const { return m_audioInput; }
    std::optional<webrtc::MediaDeviceInfo> audioOutput() const { return m_audioOutput; }
    CallProcessStatus activeCallProcessStatus() const;
    CallProcessStatus getCallProcessStatus(const SessionPtr &session) const;
    QString activeCallUserTitle() const;
    // The call room's avatar as a 120 x 120 thumbnail address, or empty.
    QString activeCallUserAvatarUrl() const;
    bool isVideoCall() const { return m_call && m_call->type() == matrix::voip::CallType::Video; }
    bool isOutgoing() const { return m_call && m_call->isOutgoing(); }
    CallPhase callPhase() const;
    bool localVideoMuted() const { return m_call && m_call->isLocalVideoMuted(); }
    bool remoteVideoMuted() const { return m_call && m_call->isRemoteVideoMuted(); }
    bool mirrorLocalVideo() const { return m_mirrorLocalVideo; }
    bool noCamera() const { return callExists() && (m_placedWithoutCamera || (isVideoCall() && !m_present.camera)); }
    bool noMicrophone() const { return callExists() && !m_present.microphone; }
    bool connectionLost() const;
    bool connectionNeverMade() const { return connectionLost() && !m_call->wasConnected(); }
    QDateTime connectionTimeValue() const { return m_connectionTime.value_or(QDateTime()); }
    QString ownUserId() const;
    QString peerUserId() const { return m_call ? m_call->opponentUserId() : QString(); }
    // The call room member's own display name (empty when they set none)
    // and avatar thumbnail address, for our side (`local`) or the peer's.
    Q_INVOKABLE QString memberName(bool local) const;
    Q_INVOKABLE QString memberAvatarUrl(bool local) const;

    // Places a call in the room; the call arrives through the call manager.
    // Failures are logged, never thrown.
    QCoro::Task<> inviteUserToCall(QString roomId, QString userId, matrix::voip::CallType type);
    // Answers a ringing call.
    QCoro::Task<> start();
    // Rejects a ringing call, hangs up any other live call.
    QCoro::Task<> end();
    QCoro::Task<> toggleMic();
    void setAudioInput(const webrtc::MediaDeviceInfo &device);
    void setAudioOutput(const webrtc::MediaDeviceInfo &device);

    Q_INVOKABLE void answer();
    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMicrophone();
    // Flips the local camera's mute; nothing without a live call.
    Q_INVOKABLE void toggleCamera();
    // Places a call (video or voice) in a direct chat with the user.
    Q_INVOKABLE void placeCall(const QString &roomId, const QString &userId, bool video);
    // The audio devices the sheets offer, as maps {deviceId, kind, label},
    // and the chosen ones (an empty map for none).
    Q_INVOKABLE QVariantList audioInputDeviceMaps() const;
    Q_INVOKABLE QVariantList audioOutputDeviceMaps() const;
    Q_INVOKABLE QVariantMap audioInputMap() const;
    Q_INVOKABLE QVariantMap audioOutputMap() const;
    Q_INVOKABLE void chooseAudioInput(const QVariantMap &device);
    Q_INVOKABLE void chooseAudioOutput(const QVariantMap &device);
    // The remote picture goes to `sink` until another sink takes it or this
    // one is released; the local camera's picture likewise.
    Q_INVOKABLE void attachVideo(bool local, QVideoSink *sink);
    Q_INVOKABLE void releaseVideo(bool local, QVideoSink *sink);

    Q_INVOKABLE void showUserCallScreen();
    // Replaces the window's way of opening the call screen (the signed-in
    // view installs its navigator's); an empty function restores none.
    void setScreenOpener(std::function<bool(matrix::voip::CallType type)> opener);
    Q_INVOKABLE void onCallScreenShow();
    Q_INVOKABLE void onCallScreenHide();
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The main window is closing: the players are released.
    void onMainWindowClosing();
    void dispose();

signals:
    void changed();

private:
    void onNewCall();
    void onEndCall(const SessionPtr &value);
    QCoro::Task<> initCall(SessionPtr session);
    void startPlay();
    void stopPlayers();
    void clearCallState();
    void onCallState(matrix::voip::CallState state);
    void applyVideoSinks();

    QPointer<WebRTCManager> m_webRtc;
    QPointer<CallHelper> m_helper;
    QPointer<CallDevicesHelper> m_devices;
    // What the device list held when the current call began; the peer
    // connection captures from the same devices.
    webrtc::LocalDevices m_present{true, true};
    // The video call the user asked for went out as a voice call.
    bool m_placedWithoutCamera = false;
    QString m_placingWithoutCamera;
    QPointer<matrix::MatrixClient> m_client;
    Clock *m_clock;
    std::unique_ptr<ITonePlayer> m_ringtone;
    std::unique_ptr<ITonePlayer> m_calling;
    CallWindow m_window;
    SessionPtr m_call;
    QString m_endedCallId;
    bool m_playing = false;
    bool m_callScreenShown = false;
    bool m_appActive = true;
    bool m_mirrorLocalVideo = true;
    bool m_disposed = false;
    std::optional<webrtc::MediaDeviceInfo> m_audioInput;
    std::optional<webrtc::MediaDeviceInfo> m_audioOutput;
    std::optional<QDateTime> m_connectionTime;
    QPointer<QVideoSink> m_remoteSink;
    QPointer<QVideoSink> m_localSink;
    QList<QMetaObject::Connection> m_callConnections;
    QList<QMetaObject::Connection> m_managerConnections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::call
