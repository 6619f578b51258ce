#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt::matrix::e2ee {

// Where an inbound Megolm session came from.
enum class RoomKeySource { Sync, Forwarded, Backup, Import };

// One Megolm session key in the key-export / key-backup "session data"
// shape: "algorithm", "room_id", "sender_key", "session_id", "session_key",
// "sender_claimed_keys", "forwarding_curve25519_key_chain".
struct ExportedRoomKey {
    QString algorithm;
    QString roomId;
    QString sessionId;
    QString senderKey;
    QString sessionKey;
    QJsonObject senderClaimedKeys;
    QStringList forwardingCurve25519KeyChain;
    // Where the device got it; not part of the exported form.
    RoomKeySource source = RoomKeySource::Sync;

    QJsonObject toJson() const;
    // nullopt when a required text field is missing.
    static std::optional<ExportedRoomKey> fromJson(const QJsonObject &json);
};

} // namespace quelt::matrix::e2ee
