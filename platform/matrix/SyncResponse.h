#pragma once

#include "MatrixEvent.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <optional>

namespace quelt::matrix {

struct Receipt {
    QString eventId;
    QString receiptType; // "m.read", "m.read.private" …
    QString userId;
    qint64 ts = 0;
    QString threadId;
};

struct RoomSummary {
    std::optional<QStringList> heroes;
    std::optional<qint64> joinedMemberCount;
    std::optional<qint64> invitedMemberCount;
};

struct JoinedRoomUpdate {
    QString roomId;
    QList<MatrixEvent> state;
    QList<MatrixEvent> timeline;
    bool limited = false;
    QString prevBatch;
    RoomSummary summary;
    std::optional<QStringList> typing; // set when the sync carried an m.typing event
    QList<Receipt> receipts;
    QList<AccountDataEvent> accountData;
    std::optional<qint64> notificationCount;
    std::optional<qint64> highlightCount;
};

struct InvitedRoomUpdate {
    QString roomId;
    QList<MatrixEvent> inviteState;
};

struct LeftRoomUpdate {
    QString roomId;
    QList<MatrixEvent> state;
    QList<MatrixEvent> timeline;
    QList<AccountDataEvent> accountData;
};

struct PresenceUpdate {
    QString userId;
    QString presence;
    QString statusMessage;
    std::optional<qint64> lastActiveAgo;
    std::optional<bool> currentlyActive;
};

// A to-device message that came Olm-encrypted, decrypted and checked by the
// encryption, whose type the encryption does not handle itself. The sender
// and its Olm identity key are as the decryption proved them; which device
// that key belongs to is for the client to look up in the device lists.
struct DecryptedToDevice {
    QString sender;
    QString senderKey;   // curve25519
    QString signingKey;  // the ed25519 key the payload claims, checked against a known device
    QString type;
    QJsonObject content;
};

// One /sync answer, read and checked. Malformed events and rooms are left out
// (and counted) instead of failing the whole answer. A timeline event the
// reader cannot take (nested too deep, not UTF-8) comes as a notice in its
// place, marked in its "unsigned" with unreadableEventMark(); other parts
// that cannot be read are left out.
struct SyncResponse {
    QString nextBatch;
    QList<JoinedRoomUpdate> joined;
    QList<InvitedRoomUpdate> invited;
    QList<LeftRoomUpdate> left;
    QList<AccountDataEvent> accountData;
    QList<QJsonObject> toDevice;
    // Filled by the encryption while it processes the answer.
    QList<DecryptedToDevice> decryptedToDevice;
    QStringList deviceListsChanged;
    QStringList deviceListsLeft;
    QList<PresenceUpdate> presence;
    QHash<QString, qint64> oneTimeKeyCounts;
    // nullopt when the server does not report fallback keys.
    std::optional<QStringList> unusedFallbackKeyTypes;
    int skippedEvents = 0;

    bool hasRoomChanges() const
    {
        return !joined.isEmpty() || !invited.isEmpty() || !left.isEmpty() || !accountData.isEmpty() ||
               !toDevice.isEmpty();
    }
    bool mentionsRoom(const QString &roomId) const;

    // The notice an unreadable timeline event is shown as, and the mark in
    // its "unsigned" that tells it apart from a sender's own notice.
    static QString unreadableEventText();
    static QString unreadableEventMark();

    // An answer that lists a room's events outside a sync (a page of its
    // history), read as a sync answer's timeline is: an event of
    // `timelineKey` that the reader cannot take (nested too deep, not UTF-8,
    // far larger than a server relays) comes as the unreadable notice in its
    // place, and other parts that cannot be read are left out. Throws
    // MatrixException(BadResponse) when the answer is not a JSON object.
    static QJsonObject readHistoryAnswer(const QByteArray &body, QLatin1String timelineKey);

    // Throws MatrixException(BadResponse) when the answer is not a sync
    // answer at all (not JSON, no "next_batch").
    static SyncResponse parse(const QByteArray &body);
    // The same, taking the answer's text: the memory of the joined rooms'
    // part is given back as they are read, so a first sync of many rooms
    // does not hold its whole text beside all it was read into. Unchanged
    // from parse(const QByteArray &) when the text is shared.
    static SyncResponse parse(QByteArray &&body);
    static SyncResponse fromJson(const QJsonObject &json);
};

} // namespace quelt::matrix
