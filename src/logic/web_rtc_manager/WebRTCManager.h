#pragma once

#include "IWebRTCManager.h"
#include "VoIP.h"

#include <WebRtcTypes.h>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quelt {

class Clock;

// The backend of every group call the program starts or joins: the mesh,
// told apart from a plain mesh backend that another path may have made.
class CustomMeshBackend final : public matrix::voip::MeshBackend {
public:
    bool equals(const matrix::voip::GroupCallBackend &other) const override
    {
        return dynamic_cast<const CustomMeshBackend *>(&other) && other.type() == type();
    }
};

// The call manager the accounts manager hands the active client to. It owns
// that account's VoIP object, answers its delegate questions and turns its
// reports into three values (the last new, ended and missed one-to-one call
// sessions); each notifies only when it takes a different session, and none
// is ever cleared, also across account switches. It restarts ICE on every
// running call when the machine gains a kind of connection it did not have.
// Lives on the UI thread; made by the application's start-up, one per
// process.
class WebRTCManager : public QObject, public IWebRTCManager, public matrix::voip::IVoipDelegate {
    Q_OBJECT
public:
    using CallSession = matrix::voip::CallSession;
    using SessionPtr = std::shared_ptr<CallSession>;
    using GroupCallPtr = std::shared_ptr<matrix::voip::GroupCall>;
    using PeerFactory = std::function<std::unique_ptr<matrix::voip::ICallPeer>(const QVariantMap &configuration)>;

    WebRTCManager(PeerFactory peers, Clock &clock, QObject *parent = nullptr);
    // The program's: peer connections on the machine's devices, or on the
    // test sources the settings name.
    WebRTCManager(webrtc::MediaSettings media, Clock &clock, QObject *parent = nullptr);
    ~WebRTCManager() override;

    // The peer connections of the program: the machine's devices.
    static PeerFactory webRtcPeers(webrtc::MediaSettings settings = {});

    void setClient(matrix::MatrixClient *client) override;
    matrix::voip::VoIP *voIP() const { return m_voip.get(); }
    // Where calls take their media from (the device lists follow it).
    const webrtc::MediaSettings &mediaSettings() const { return m_media; }

    // Nothing without a VoIP object; the call arrives through newCall.
    QCoro::Task<SessionPtr> inviteToCall(QString roomId, matrix::voip::CallType type, QString invitee);

    // The room's group call with that id on a CustomMeshBackend (one made
    // on another backend is replaced); nothing without a VoIP object.
    // Throws what the VoIP layer throws (not allowed to join).
    QCoro::Task<GroupCallPtr> startGroupCall(QString roomId, QString callId);

    SessionPtr newCall() const { return m_newCall; }
    GroupCallPtr newGroupCall() const { return m_newGroupCall; }
    GroupCallPtr groupCallEnded() const { return m_groupCallEnded; }
    SessionPtr callEnded() const { return m_callEnded; }
    SessionPtr missedCall() const { return m_missedCall; }

    // The connectivity kinds as the operating system reports them (a text
    // of kinds such as "online ethernet"). The first report is the known
    // state; an error forgets it, so the next report restarts ICE.
    void onConnectivity(const QString &kinds);
    void onConnectivityError();

    // Delegate answers.
    std::unique_ptr<matrix::voip::ICallPeer> createPeerConnection(const QVariantMap &configuration) override;
    bool canHandleNewCall() override;
    void handleNewCall(const SessionPtr &session) override;
    void handleCallEnded(const SessionPtr &session) override;
    void handleMissedCall(const SessionPtr &session) override;
    void handleNewGroupCall(const GroupCallPtr &call) override;
    void handleGroupCallEnded(const GroupCallPtr &call) override;

    // Tests replace what reaches the VoIP layer from the client.
    using SignallingFactory = std::function<std::unique_ptr<matrix::voip::ICallSignalling>(matrix::MatrixClient &)>;
    void setSignallingFactory(SignallingFactory factory) { m_signallingFactory = std::move(factory); }
    // Makes a VoIP object over the given signalling (what setClient does).
    void useSignalling(std::unique_ptr<matrix::voip::ICallSignalling> signalling);

signals:
    void newCallChanged();
    void callEndedChanged();
    void missedCallChanged();
    void newGroupCallChanged();
    void groupCallEndedChanged();
    // The active account's room's call-member state changed.
    void groupCallMembersChanged(const QString &roomId);

private:
    PeerFactory m_peers;
    webrtc::MediaSettings m_media;
    Clock &m_clock;
    SignallingFactory m_signallingFactory;
    std::unique_ptr<matrix::voip::VoIP> m_voip;
    // The client m_voip signals through, when it came from setClient.
    QPointer<matrix::MatrixClient> m_client;
    SessionPtr m_newCall;
    SessionPtr m_callEnded;
    SessionPtr m_missedCall;
    GroupCallPtr m_newGroupCall;
    GroupCallPtr m_groupCallEnded;
    std::optional<QStringList> m_previousKinds;
};

} // namespace quelt
