#pragma once

#include "MatrixEvent.h"
#include "RoomReceipts.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quelt {

// The strip under a message with thread replies: who replied last, whether
// an unread reply mentions the user, how many replies there are.
namespace ChatMessageThreadSummary {

inline constexpr int kMaxAvatars = 6;

struct Avatar {
    QString senderId;
    QString senderName;
    QString avatarUrl; // empty without an avatar
};

struct Info {
    // The newest reply's sender last, so it is drawn on top.
    QList<Avatar> avatars;
    bool mention = false;
    // The width of the avatar stack: each avatar covers half of the one
    // before it.
    int stackWidth = 0;
};

// Answers a sender's name and avatar address.
using MemberLookup = std::function<Avatar(const QString &senderId)>;

// Walks the replies newest first: until a reply that counts as read (the
// user's own, or one a receipt of anybody but its sender covers), an unread reply
// that mentions the user sets the mark; up to six distinct senders are
// collected; the walk ends once both are settled.
Info info(const QList<matrix::MatrixEvent> &newestFirst, const QString &userId, const RoomReceipts &receipts,
          const QString &permalinkBase, const MemberLookup &member);

// The number of replies, with "+" when the server holds more.
QString countText(qsizetype count, bool hasMore);

} // namespace ChatMessageThreadSummary

} // namespace quelt
