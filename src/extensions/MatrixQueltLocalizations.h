#pragma once

#include "MatrixEvent.h"

#include <QString>

#include <optional>

namespace quelt::matrix {
class Room;
}

namespace quelt {

// The program's words for Matrix events, rooms and users: one-line event
// bodies (chat list, pins, system lines, notifications), room names and user
// names. Every text comes from the catalogs in the current language.
class MatrixQueltLocalizations {
public:
    struct BodyOptions {
        // Put the sender's name (or "You") before text messages.
        bool withSenderName = false;
        // The client has end-to-end encryption set up.
        bool encryptionEnabled = true;
        // The event has come back from the server in a sync (matters only
        // for redacted events).
        bool synced = true;
    };

    // The one-line text of an event. `room` supplies member names (may be
    // null: names then come from the ids).
    static QString eventBody(const matrix::MatrixEvent &event, const matrix::Room *room, const QString &ownUserId,
                             const BodyOptions &options);
    static QString eventBody(const matrix::MatrixEvent &event, const matrix::Room *room, const QString &ownUserId)
    {
        return eventBody(event, room, ownUserId, BodyOptions{});
    }

    // The event's one-line text already says who did it ("Bob sent a
    // picture", "* Bob waves", "Bob reacted with 👍"), so a list showing it
    // puts no author before it. A text, notice or unreadable message does not.
    static bool bodyNamesSender(const matrix::MatrixEvent &event, const QString &ownUserId);

    // A user's name: the member's display name, else a name made from the
    // id's localpart ("john_doe" -> "John Doe"), else "Unknown user".
    static QString userDisplayName(const QString &userId, const QString &displayName, bool fallbackToId = true);
    // The same for a member of a room (the room may be null).
    static QString memberDisplayName(const matrix::Room *room, const QString &userId);

    // The name of a room as the chat list shows it. `directPartner` is the
    // m.direct partner of the room, empty when it is not a direct chat.
    static QString roomDisplayName(const matrix::Room &room, const QString &ownUserId, const QString &directPartner);

    // The text of a reaction that may carry a donation; the receiver is
    // absent where the list shows the reaction without its target.
    static QString sentDonate(const std::optional<QString> &receiver, const QString &sender, const QString &key);
    static QString voiceMessage(const QString &sender = {}, const QString &duration = {});

    // Why a message could not be decrypted, from the body the decryption put
    // into it.
    static QString undecryptableReason(const QString &body);
};

} // namespace quelt
