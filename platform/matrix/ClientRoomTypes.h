#pragma once

// What the room and directory calls of MatrixClient take and give: room
// creation, presence, the user directory and public room lists.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::matrix {

struct StateEventInit {
    QString type;
    QString stateKey;
    QJsonObject content;
    // Leaves "state_key" out of the entry (the server takes the empty key).
    bool omitStateKey = false;
};

struct CreateRoomRequest {
    QString preset;     // "private_chat", "public_chat", "trusted_private_chat"; empty: not sent
    QString visibility; // "private" or "public"; empty: not sent
    QString name;
    QString topic;
    QString roomAliasName;
    QString roomVersion;
    QStringList invite;
    bool isDirect = false;
    QJsonObject creationContent;
    QList<StateEventInit> initialState;
    std::optional<QJsonObject> powerLevelContentOverride;
    // Writes "initial_state" and "invite" even when they are empty.
    bool sendEmptyLists = false;

    QJsonObject toJson() const;
};

struct PresenceInfo {
    QString userId;
    QString presence; // "online", "offline", "unavailable"
    QString statusMessage;
    std::optional<qint64> lastActiveAgo;
    std::optional<bool> currentlyActive;
};

struct UserDirectoryEntry {
    QString userId;
    QString displayName;
    QString avatarUrl;
};

struct UserDirectoryResult {
    QList<UserDirectoryEntry> results;
    bool limited = false;
};

struct PublicRoom {
    QString roomId;
    QString name;
    QString topic;
    QString canonicalAlias;
    QString avatarUrl;
    QString joinRule;
    QString roomType;
    qint64 joinedMembers = 0;
    bool worldReadable = false;
    bool guestCanJoin = false;
};

struct PublicRoomsPage {
    QList<PublicRoom> chunk;
    std::optional<QString> nextBatch;
    std::optional<QString> prevBatch;
    std::optional<qint64> totalRoomCountEstimate;
};

struct PublicRoomsQuery {
    QString server; // empty: this homeserver's own directory
    int limit = 20;
    QString since;
    QString searchTerm;
};

} // namespace quelt::matrix
