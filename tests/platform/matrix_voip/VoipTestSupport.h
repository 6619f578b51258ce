#pragma once

// Two or more accounts' VoIP objects joined by one in-memory room: what one
// sends, every account sees in its next batch (its own echo included), as a
// sync would deliver it. Peer connections are scripted: descriptions are
// plain texts and the connection state moves when a test says so.

#include "VoIP.h"

#include "FakeClock.h"

#include <QHash>
#include <QList>

#include <memory>

namespace quelt::matrix::voip::test {

class ScriptedPeer final : public ICallPeer {
public:
    QCoro::Task<QString> createOffer(bool iceRestart) override
    {
        ++offers;
        restarted = restarted || iceRestart;
        co_return QStringLiteral("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 96\r\n") +
            (video ? QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 97\r\n") : QString());
    }
    QCoro::Task<QString> acceptOffer(QString sdp) override
    {
        remoteOffers.append(sdp);
        co_return QStringLiteral("v=0\r\nanswer\r\n");
    }
    QCoro::Task<> acceptAnswer(QString sdp) override
    {
        remoteAnswers.append(sdp);
        co_return;
    }
    void startMedia(CallType type) override
    {
        mediaStarted = true;
        video = type == CallType::Video;
    }
    void addRemoteCandidate(const CallCandidate &candidate) override { remoteCandidates.append(candidate.candidate); }
    void setAudioMuted(bool muted) override { audioMuted = muted; }
    void setVideoMuted(bool muted) override { videoMuted = muted; }
    QString localStreamId() const override { return QStringLiteral("stream0"); }
    void close() override { closed = true; }

    void connectNow() { emit stateChanged(PeerState::Connected); }
    void drop() { emit stateChanged(PeerState::Disconnected); }
    void gather(const QString &candidate) { emit localCandidate(CallCandidate{candidate, QStringLiteral("0"), 0}); }

    int offers = 0;
    bool restarted = false;
    bool mediaStarted = false;
    bool video = false;
    bool audioMuted = false;
    bool videoMuted = false;
    bool closed = false;
    QStringList remoteOffers;
    QStringList remoteAnswers;
    QStringList remoteCandidates;
};

struct SentEvent {
    QString roomId;
    QString sender;
    QString type;
    QJsonObject content;
};

struct Room {
    QString id;
    QStringList members;
    bool isPublic = false;
    QList<SentEvent> log;  // everything sent, in order
};

class RoomSignalling final : public ICallSignalling {
public:
    RoomSignalling(QString userId, QHash<QString, Room> &rooms) : m_userId(std::move(userId)), m_rooms(rooms) {}
    QString ownUserId() const override { return m_userId; }
    std::optional<CallRoom> room(const QString &roomId) const override
    {
        if (!m_rooms.contains(roomId) || !m_rooms[roomId].members.contains(m_userId))
            return std::nullopt;
        CallRoom info;
        info.isPublic = m_rooms[roomId].isPublic;
        for (const auto &member : m_rooms[roomId].members)
            if (member != m_userId)
                info.otherJoinedMembers.append(member);
        return info;
    }
    QCoro::Task<> send(QString roomId, QString type, QJsonObject content) override
    {
        if (failSends)
            throw std::runtime_error("offline");
        m_rooms[roomId].log.append(SentEvent{roomId, m_userId, type, content});
        co_return;
    }
    QCoro::Task<TurnServer> turnServer() override
    {
        ++turnRequests;
        co_return turn;
    }
    void setBatchHandler(std::function<void(const CallBatch &)> handler) override { m_handler = std::move(handler); }

    void deliver(const CallBatch &batch)
    {
        if (m_handler)
            m_handler(batch);
    }

    bool failSends = false;
    TurnServer turn;
    int turnRequests = 0;

private:
    QString m_userId;
    QHash<QString, Room> &m_rooms;
    std::function<void(const CallBatch &)> m_handler;
};

// What the delegate was told, in order ("new <call id>", "ended …", "missed …").
class RecordingDelegate final : public IVoipDelegate {
public:
    std::unique_ptr<ICallPeer> createPeerConnection(const QVariantMap &configuration) override
    {
        configurations.append(configuration);
        auto peer = std::make_unique<ScriptedPeer>();
        peers.append(peer.get());
        return peer;
    }
    bool canHandleNewCall() override { return voip && !voip->currentCall(); }
    void handleNewCall(const std::shared_ptr<CallSession> &session) override
    {
        reports.append(QStringLiteral("new ") + session->callId());
        last = session;
    }
    void handleCallEnded(const std::shared_ptr<CallSession> &session) override
    {
        reports.append(QStringLiteral("ended ") + session->callId());
    }
    void handleMissedCall(const std::shared_ptr<CallSession> &session) override
    {
        reports.append(QStringLiteral("missed ") + session->callId());
    }

    VoIP *voip = nullptr;
    QStringList reports;
    QList<QVariantMap> configurations;
    QList<ScriptedPeer *> peers;
    std::shared_ptr<CallSession> last;
};

struct Account {
    Account(const QString &userId, QHash<QString, Room> &rooms, Clock &clock)
        : signalling(new RoomSignalling(userId, rooms)),
          voip(std::unique_ptr<ICallSignalling>(signalling), delegate, clock)
    {
        delegate.voip = &voip;
    }
    RoomSignalling *signalling;
    RecordingDelegate delegate;
    VoIP voip;
};

} // namespace quelt::matrix::voip::test
