#pragma once

#include "MatrixEvent.h"
#include "RoomReceipts.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quelt {

// The answers every screen showing events needs, fixed in one place: is it
// mine, is it a system line, may I edit it, has anybody read it, which thread,
// pin and group call does it belong to. All synchronous and side-effect free;
// missing or mistyped content counts as absent.
class MatrixEventExtension {
public:
    static bool isVisible(const matrix::MatrixEvent &event);
    static bool isEncrypted(const matrix::MatrixEvent &event);

    static bool isMy(const matrix::MatrixEvent &event, const QString &ownUserId);
    // A system event type, or any redacted event.
    static bool isSystem(const matrix::MatrixEvent &event);
    static bool canEdit(const matrix::MatrixEvent &event, const QString &ownUserId);
    // Whether any other member has read the event (the read ticks). Equal
    // times count as not read.
    static bool hasBeenRead(const matrix::MatrixEvent &event, const QString &ownUserId, const RoomReceipts &receipts);
    // The same comparison of the other members' receipts, also for the
    // user's own events (the delivery mark of an own message).
    static bool hasBeenReadByOthers(const matrix::MatrixEvent &event, const QString &ownUserId,
                                    const RoomReceipts &receipts);
    // Whether the first user permalink in the formatted body names `userId`.
    static bool isMention(const matrix::MatrixEvent &event, const QString &userId, const QString &permalinkBase);
    static bool isFromThread(const matrix::MatrixEvent &event, const QString &threadRootEventId);
    static bool isNotFromThread(const matrix::MatrixEvent &event);

    // "m.relates_to" of the content: relation type and related event id.
    static std::optional<QString> relationshipType(const matrix::MatrixEvent &event);
    static std::optional<QString> relationshipEventId(const matrix::MatrixEvent &event);
    static QString messageType(const matrix::MatrixEvent &event);
    static bool hasAttachment(const matrix::MatrixEvent &event);

    // The id under which this message is pinned: its own, the edited
    // message's, or that of the encrypted event it was decrypted from.
    static std::optional<QString> originPinnedEventId(const matrix::MatrixEvent &event, const QStringList &pinned,
                                                      const matrix::MatrixEvent *encryptedSource = nullptr);
    static bool isPinned(const matrix::MatrixEvent &event, const QStringList &pinned,
                         const matrix::MatrixEvent *encryptedSource = nullptr)
    {
        return originPinnedEventId(event, pinned, encryptedSource).has_value();
    }

    // Group-call membership state events and one-to-one call events.
    static bool isGroupCall(const matrix::MatrixEvent &event);
    static bool isUserCall(const matrix::MatrixEvent &event);
    // The call of the first membership (current content, else the previous).
    static std::optional<QString> groupCallId(const matrix::MatrixEvent &event);
    // The state event this one replaced ("replaces_state" of the unsigned data).
    static std::optional<QString> replacesEventId(const matrix::MatrixEvent &event);
    // The previous content of a state event (unsigned data or top level).
    static QJsonObject previousContent(const matrix::MatrixEvent &event);
};

} // namespace quelt
