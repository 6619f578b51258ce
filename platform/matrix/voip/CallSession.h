#pragma once

#include "CallEvents.h"
#include "CallPeer.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace quelt {
class Clock;
class ClockTimer;
}

namespace quelt::matrix::voip {

enum class CallDirection { Incoming, Outgoing };
enum class CallState {
    Fledgling,      // made, nothing sent or shown yet
    WaitLocalMedia, // starting capture
    CreateOffer,
    InviteSent,
    Ringing,        // an incoming invite waiting for the user
    CreateAnswer,
    Connecting,
    Connected,
    Ending,
    Ended,
};
enum class CallParty { Local, Remote };

// One one-to-one call: its signalling on one side and its peer connection.
// Only events of the call's peer (user and party id) move it; everything
// else it is handed is ignored. Lives on the UI thread.
class CallSession : public QObject {
    Q_OBJECT
public:
    // How long a failed connection waits for the peer's hangup before it
    // ends the call itself (see m_failureTimer).
    static constexpr std::chrono::milliseconds kFailureGrace{3000};
    // How long an answered call may take to connect, and a connected one to
    // come back after its connection dropped (a change of network), before
    // the call ends as failed.
    static constexpr std::chrono::milliseconds kConnectTimeout{30000};
    static constexpr std::chrono::milliseconds kReconnectTimeout{20000};
    using Sender = std::function<QCoro::Task<>(QString type, QJsonObject content)>;

    struct Setup {
        QString callId;
        QString roomId;
        QString ownUserId;
        QString partyId;
        CallDirection direction = CallDirection::Outgoing;
        CallType type = CallType::Voice;
        QString opponentUserId;     // the invitee, or the caller of an incoming call
        QString opponentPartyId;    // known from the invite; set by the chosen answer
        QString opponentVersion = QStringLiteral("1");
        std::chrono::milliseconds lifetime{90000};
    };

    CallSession(Setup setup, std::unique_ptr<ICallPeer> peer, Sender sender, Clock &clock,
                QObject *parent = nullptr);
    ~CallSession() override;

    const QString &callId() const { return m_setup.callId; }
    const QString &roomId() const { return m_setup.roomId; }
    const QString &partyId() const { return m_setup.partyId; }
    const QString &opponentUserId() const { return m_setup.opponentUserId; }
    const QString &opponentPartyId() const { return m_setup.opponentPartyId; }
    CallDirection direction() const { return m_setup.direction; }
    bool isOutgoing() const { return m_setup.direction == CallDirection::Outgoing; }
    CallType type() const { return m_setup.type; }
    CallState state() const { return m_state; }
    bool isRinging() const { return m_state == CallState::Ringing; }
    bool isEnded() const { return m_state == CallState::Ended; }
    bool wasConnected() const { return m_wasConnected; }
    // Who ended the call, and why (valid once ended).
    CallParty hangupParty() const { return m_hangupParty; }
    const QString &hangupReason() const { return m_hangupReason; }
    bool isMicrophoneMuted() const { return m_micMuted; }
    bool isLocalVideoMuted() const { return m_videoMuted; }
    // The peer's user-media stream flags, from its stream metadata.
    bool isRemoteAudioMuted() const { return m_remoteAudioMuted; }
    bool isRemoteVideoMuted() const { return m_remoteVideoMuted; }
    ICallPeer *peer() const { return m_peer.get(); }

    // Outgoing: capture, offer, invite. Throws when the invite cannot be sent
    // (the call has ended then).
    QCoro::Task<> placeCall();
    // Incoming: keeps the offer; the call rings until answered, rejected,
    // ended by the peer or out of time.
    void receiveInvite(const CallInvite &invite, std::chrono::milliseconds remaining);
    QCoro::Task<> answer();
    // A ringing call: refused on every device of ours (reject, or a hang-up
    // for a version-0 peer).
    QCoro::Task<> reject();
    QCoro::Task<> hangup(QString reason = reason::kUserHangup);
    void setMicrophoneMuted(bool muted);
    void setLocalVideoMuted(bool muted);
    // A new ICE negotiation on a call under way (the machine's network
    // changed).
    QCoro::Task<> restartIce();

    // An event of this call from a sync: sender and content checked by the
    // caller against the call id only.
    void handleEvent(const QString &sender, const CallContent &content);
    // The peer left the room: the call ends as hung up by them.
    void peerLeft();
    // Ends the call here without telling the peer (replaced by a glare
    // winner, answered or refused on another device of ours).
    void endLocally(CallParty party, const QString &reason);

signals:
    void stateChanged(quelt::matrix::voip::CallState state);
    // Mute flags or stream metadata changed.
    void callEvent();
    void ended();

private:
    void setState(CallState state);
    void terminate(CallParty party, const QString &reason);
    void send(CallContent content);
    QCoro::Task<> sendNow(CallContent content);
    void onLocalCandidate(const CallCandidate &candidate);
    void flushCandidates();
    void onPeerState(PeerState state);
    void addRemoteCandidates(const QList<CallCandidate> &candidates);
    void applyRemoteCandidate(const CallCandidate &candidate);
    void applyHeldCandidates();
    void applyRemoteMetadata(const std::optional<StreamMetadataMap> &metadata);
    StreamMetadataMap localMetadata() const;
    bool fromOpponent(const QString &sender, const CallCommon &common) const;
    QCoro::Task<> onAnswer(CallAnswer answer);
    QCoro::Task<> onNegotiate(CallNegotiate negotiate);
    template <typename T>
    void own(QCoro::Task<T> task);

    Setup m_setup;
    std::unique_ptr<ICallPeer> m_peer;
    Sender m_sender;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_lifetimeTimer;
    std::unique_ptr<ClockTimer> m_candidateTimer;
    // A connection that fails right after the peer closed its side is the
    // peer hanging up: its hangup, on its way through the server, decides
    // who ended the call unless it does not come within this grace.
    std::unique_ptr<ClockTimer> m_failureTimer;
    // Connecting, or connected and then dropped: runs until the connection
    // is up again (see kConnectTimeout).
    std::unique_ptr<ClockTimer> m_connectTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CallState m_state = CallState::Fledgling;
    CallParty m_hangupParty = CallParty::Local;
    QString m_hangupReason;
    QString m_remoteOffer;
    bool m_remoteDescriptionSet = false;
    bool m_wasConnected = false;
    bool m_peerConnected = false;
    bool m_micMuted = false;
    bool m_videoMuted = false;
    bool m_remoteAudioMuted = false;
    bool m_remoteVideoMuted = false;
    bool m_signallingOpen = false;  // invite or answer sent: candidates may go
    bool m_makingOffer = false;
    QList<CallCandidate> m_localCandidates;
    QList<CallCandidate> m_remoteCandidates;  // before the remote description
    // Candidates of answering parties before one is chosen, by party id.
    QHash<QString, QList<CallCandidate>> m_unchosenCandidates;
    int m_remoteCandidateCount = 0;
    // Sends go out one after another, in order.
    std::shared_ptr<QList<CallContent>> m_outbox = std::make_shared<QList<CallContent>>();
    bool m_sending = false;
};

// Runs a call step whose caller does not wait: a failure is logged, never
// thrown into the event loop.
void runDetached(QCoro::Task<> task);

// Total candidates one call takes from its peer; more are dropped.
inline constexpr int kMaxRemoteCandidates = 256;

} // namespace quelt::matrix::voip
