#pragma once

#include "CallEvents.h"
#include "CallMemberships.h"
#include "CallPeer.h"
#include "CallSession.h"
#include "GroupCall.h"

#include "ClientAccountTypes.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>

#include <stdexcept>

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
    // Rooms whose call-member state changed.
    QStringList callMemberRooms;
};

// A call event that came to this device Olm-encrypted from the named device.
struct ToDeviceCall {
    QString sender;
    QString senderDevice;
    QString type;
    QJsonObject content;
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

    // Group calls; a signalling without them has none of these.
    virtual QString ownDeviceId() const { return {}; }
    // The room's call-member state events.
    virtual QList<MemberState> callMemberStates(const QString &roomId) const
    {
        Q_UNUSED(roomId);
        return {};
    }
    virtual bool maySendCallMember(const QString &roomId) const
    {
        Q_UNUSED(roomId);
        return false;
    }
    // Lowers the level the call-member event needs to the users' default,
    // only when it is above that and we may change the room's power
    // levels; true when it did.
    virtual QCoro::Task<bool> enableGroupCalls(QString roomId)
    {
        Q_UNUSED(roomId);
        co_return false;
    }
    // Our own call-member state event.
    virtual QCoro::Task<> sendCallMember(QString roomId, QJsonObject content)
    {
        Q_UNUSED(roomId);
        Q_UNUSED(content);
        throw std::runtime_error("no group calls");
        co_return;
    }
    // Olm-encrypted to one device.
    virtual QCoro::Task<> sendToDevice(QString userId, QString deviceId, QString type, QJsonObject content)
    {
        Q_UNUSED(userId);
        Q_UNUSED(deviceId);
        Q_UNUSED(type);
        Q_UNUSED(content);
        throw std::runtime_error("no group calls");
        co_return;
    }
    virtual void setToDeviceHandler(std::function<void(const ToDeviceCall &message)> handler) { Q_UNUSED(handler); }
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
    // We entered a group call; we left it (its entry withdrawn, its
    // sessions ended), just before it is marked ended.
    virtual void handleNewGroupCall(const std::shared_ptr<GroupCall> &call) { Q_UNUSED(call); }
    virtual void handleGroupCallEnded(const std::shared_ptr<GroupCall> &call) { Q_UNUSED(call); }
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

signals:
    // A room's call-member state changed (its calls and members may have),
    // or one of its entries ran out.
    void groupCallMembersChanged(const QString &roomId);

public:

    // --- Group calls ---
    // The group call known under (room, call id) unless it has ended, or a
    // new one with that backend. Lets every member send the call-member state first where we
    // may change the room's levels; throws when we may not send it.
    QCoro::Task<std::shared_ptr<GroupCall>> fetchOrCreateGroupCall(QString roomId, QString callId,
                                                                   std::shared_ptr<GroupCallBackend> backend);
    std::shared_ptr<GroupCall> groupCall(const QString &roomId, const QString &callId) const;
    QList<std::shared_ptr<GroupCall>> groupCalls() const { return m_groupCalls.values(); }
    void removeGroupCall(const QString &roomId, const QString &callId);
    // The group call we are entering or in.
    std::shared_ptr<GroupCall> currentGroupCall() const;
    // The room's calls with live member entries, the earliest first.
    QStringList activeGroupCallIds(const QString &roomId) const;
    // The live entries of the room. A room asked about (or whose state
    // changed) is watched: when its earliest entry runs out, its calls
    // re-read their members and groupCallMembersChanged tells the views.
    QList<CallMembership> groupMemberships(const QString &roomId) const;
    bool hasOwnGroupMembership(const QString &roomId) const;
    bool maySendCallMember(const QString &roomId) const { return m_signalling->maySendCallMember(roomId); }
    void handleToDevice(const ToDeviceCall &message);

    // What group calls are made of.
    ICallSignalling &signalling() const { return *m_signalling; }
    IVoipDelegate &delegate() const { return m_delegate; }
    Clock &clock() const { return m_clock; }
    std::unique_ptr<ICallPeer> makePeer() { return m_delegate.createPeerConnection(configuration()); }
    void reportGroupCallEntered(const GroupCall &call);
    void reportGroupCallEnded(const GroupCall &call);
    static QString newId(int length) { return randomId(length); }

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
    // Notes the room's earliest entry and arms the expiry timer for the
    // earliest of all watched rooms.
    void watchExpiry(const QString &roomId, const QList<CallMembership> &live) const;
    void onExpiry();

    std::unique_ptr<ICallSignalling> m_signalling;
    IVoipDelegate &m_delegate;
    Clock &m_clock;
    QHash<QString, std::shared_ptr<CallSession>> m_calls;
    QHash<QString, std::shared_ptr<GroupCall>> m_groupCalls;  // by "<room id>|<call id>"
    QStringList m_order;
    std::optional<TurnServer> m_turn;
    std::unique_ptr<ClockTimer> m_turnTimer;
    // Rooms with live entries as last read: when the earliest runs out, and
    // which entries ("<user>|<device>|<call>") were live. Queries keep
    // them, so they change in const calls.
    struct WatchedRoom {
        qint64 earliestExpiry = 0;
        QSet<QString> live;
    };
    mutable QHash<QString, WatchedRoom> m_expiryRooms;
    std::unique_ptr<ClockTimer> m_expiryTimer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix::voip
