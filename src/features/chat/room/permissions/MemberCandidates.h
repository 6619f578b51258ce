#pragma once

#include "Room.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace quelt::room {

// A user the member picker may offer: a member of one of the signed-in
// user's direct chats, as the client's room state holds it.
struct MemberCandidate {
    QString userId;
    QString displayName; // as the client computes it
    QString avatarUrl;
    QString membership;

    bool operator==(const MemberCandidate &) const = default;
    QString toString() const { return userId; }
};

// What the contacts are computed from: the client's local rooms only.
struct ContactsSource {
    QList<const matrix::Room *> rooms;
    // The direct-chat partner the client knows for a room ("m.direct"),
    // empty when the room is no direct chat.
    std::function<QString(const QString &roomId)> directPartner;
    // Rooms of the recommendations tab (assistants, dApps): never offered.
    QSet<QString> recommendationRoomIds;
    QString ownUserId;
};

// The partners of the direct chats, each offered once, at the place of the
// chat whose name sorts first (code-unit order), never the user themself and
// never anybody in `excludedIds`.
QList<MemberCandidate> directContacts(const ContactsSource &source, const QSet<QString> &excludedIds = {});

// The candidates whose key holds the query, letter case aside: the user id
// when the query starts with "@", else the display name. An empty query keeps
// all; the order is kept.
QList<MemberCandidate> matchingCandidates(const QList<MemberCandidate> &candidates, const QString &query);

// The room's members (joined, invited or knocking) other than the user.
QList<MemberCandidate> roomParticipants(const matrix::Room &room, const QString &ownUserId);

} // namespace quelt::room
