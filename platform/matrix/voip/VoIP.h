#pragma once

#include "CallEvents.h"
#include "CallPeer.h"
#include "CallSession.h"

#include "ClientAccountTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class Clock;
class ClockTimer;
}

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt::matrix::voip {

struct CallEvent {
    QString roomId;
    QString sender;
    qint64 ageMs = 0;  // the server's "age" when the event arrived
    CallContent content;
};

// All the call events of one processed (and decrypted) sync, in order, and
// the members who left a room in it.
struct CallBatch {
    QList<CallEvent> events;
    QList<std::pair<QString, QString>> leaves;  // (room id, user id)
};

struct CallRoom {
    QStringList otherJoinedMembers;
    bool isPublic = false;
};

// Where the VoIP layer's events come from and go to: the Matrix client in
// the program (clientSignalling), a script in tests.
class ICallSignalling {
public:
    virtual ~ICallSignalling() = default;
    virtual QString ownUserId() const = 0;
    virtual std::optional<CallRoom> room(const QString &roomId) const = 0;
    virtual QCoro::Task<> send(QString roomId, QString type, QJsonObject content) = 0;
    virtual QCoro::Task<TurnServer> turnServer() = 0;
    virtual void setBatchHandler(std::function<void(const CallBatch &batch)> handler) = 0;
};

// The signalling of one Matrix client: batches from its syncs, sends into
// its rooms (encrypted in encrypted rooms), its homeserver's TURN server.
std::unique_ptr<ICallSignalling> clientSignalling(MatrixClient &client, Clock &clock);

// What the VoIP layer asks of the program and reports to it.
class IVoipDelegate {
public:
    virtual ~IVoipDelegate() = default;
    virtual std::unique_ptr<ICallPeer> createPeerConnection(const QVariantMap &configuration) = 0;
    virtual bool canHandleNewCall() = 0;
    virtual void handleNewCall(const std::shared_ptr<CallSession> &session) = 0;
    virtual void handleCallEnded(const std::shared_ptr<CallSession> &session) = 0;
    virtual void handleMissedCall(const std::shared_ptr<CallSession> &session) = 0;
};

// The one-to-one calls of one account. An incoming invite rings only once
// the whole sync it came in has been processed, only while its lifetime
// (less its age) lasts, only for us (its invitee), and only in a room that
// is not public and has exactly one other member, its sender. Lives on the
// UI thread.
class VoIP : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInviteLifetime{90000};

    VoIP(std::unique_ptr<ICallSignalling> signalling, IVoipDelegate &delegate, Clock &clock,
         QObject *parent = nullptr);
    ~VoIP() override;

    // Places a call. Throws when there is no such room, a call is under way
    // or the invite cannot be sent; reported to handleNewCall once the
    // invite is out.
    QCoro::Task<std::shared_ptr<CallSession>> inviteToCall(QString roomId, CallType type, QString invitee);

    // The call not yet ended, if any.
    std::shared_ptr<CallSession> currentCall() const;
    QList<std::shared_ptr<CallSession>> calls() const;
    std::shared_ptr<CallSession> call(const QString &callId) const { return m_calls.value(callId); }
    // New ICE negotiations on every call under way.
    void restartIceOnAllCalls();

    // What peer connections are made with: "iceServers" (the homeserver's
    // TURN server when it has one) and "sdpSemantics".
    QVariantMap configuration() const;
    // Asks the homeserver for its TURN server now (again before its ttl).
    QCoro::Task<> refreshTurnServer();

    void processBatch(const CallBatch &batch);

private:
    struct Pending {
        std::shared_ptr<CallSession> session;
        bool autoAnswer = false;
    };
    std::shared_ptr<CallSession> makeSession(CallSession::Setup setup);
    void track(const std::shared_ptr<CallSession> &session);
    void reportEnds(const std::shared_ptr<CallSession> &session);
    void onInvite(const CallEvent &event, const CallInvite &invite, QList<Pending> &pending);
    void prune();
    static QString randomId(int length);

    std::unique_ptr<ICallSignalling> m_signalling;
    IVoipDelegate &m_delegate;
    Clock &m_clock;
    QHash<QString, std::shared_ptr<CallSession>> m_calls;
    QStringList m_order;
    std::optional<TurnServer> m_turn;
    std::unique_ptr<ClockTimer> m_turnTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix::voip
