#pragma once

// Who is in a room's group calls: the call-member state events as the room
// holds them, read whatever their shape, and the entry we write for our own
// device.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>

namespace quelt::matrix::voip {

inline const QString kCallMemberType = QStringLiteral("com.famedly.call.member");
// Entries read from one member's event; a longer list is cut here.
inline constexpr int kMaxMembershipsPerEvent = 32;
inline constexpr int kMaxCallIdLength = 512;
// Our entry lasts this long unless renewed; it is renewed at half of it,
// so an entry left behind by a client that crashed goes away by itself.
inline constexpr std::chrono::milliseconds kMembershipLifetime{std::chrono::minutes(10)};
// However far ahead another client dates an entry, it counts for at most
// this long after its event: an entry without renewals does not outlive a
// crashed or careless client by days.
inline constexpr std::chrono::milliseconds kMaxMembershipAge{std::chrono::hours(4)};

struct CallMembership {
    QString userId;
    QString callId;
    QString deviceId;
    qint64 expiresTs = 0;
    qint64 originServerTs = 0;  // of the event that holds the entry
    bool operator==(const CallMembership &) const = default;
};

// One member state event of the room.
struct MemberState {
    QString stateKey;
    QString sender;
    qint64 originServerTs = 0;
    QJsonObject content;
    // Whether the state key's user is a joined member of the room now: the
    // entry of someone who left, was kicked or banned names no one in the call.
    bool joined = true;
};

// The entries of one event that name a call, a device and an expiry, each
// of the right type, the expiry held to kMaxMembershipAge. Only an event
// whose state key is its sender, a joined member, speaks for a user.
QList<CallMembership> readMemberships(const MemberState &state);
// The entries of all events not expired at `nowMs`.
QList<CallMembership> liveMemberships(const QList<MemberState> &states, qint64 nowMs);
// The ids of the calls that have live entries, the one with the earliest
// event first.
QStringList activeCallIds(const QList<MemberState> &states, qint64 nowMs);

// The content of our own event: the other live entries of our user (our
// other devices) kept, ours for `callId` added (or, with an empty call id,
// left out: we leave).
QJsonObject ownMembershipContent(const QJsonObject &current, const QString &ownUserId, const QString &deviceId,
                                 const QString &callId, qint64 expiresTs, qint64 nowMs);

} // namespace quelt::matrix::voip
