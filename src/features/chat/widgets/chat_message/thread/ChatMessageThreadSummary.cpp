/*
 * Condenses a thread's replies into the avatars, mention mark and count text of its strip. info()
 * makes a single pass and relies on the replies being sorted newest first, both for the unread
 * part and for the choice of senders.
 */
#include "ChatMessageThreadSummary.h"

#include "MatrixEventExtension.h"

#include <algorithm>

namespace quelt::ChatMessageThreadSummary {

Info info(const QList<matrix::MatrixEvent> &newestFirst, const QString &userId, const RoomReceipts &receipts,
          const QString &permalinkBase, const MemberLookup &member)
{
    Info out;
    bool readMet = false;
    QStringList collected;
    for (const matrix::MatrixEvent &event : newestFirst) {
        // Once one reply counts as read, all older ones do too, and their mentions are ignored.
        if (!readMet) {
            // A sender's receipt on his own reply (servers set one with
            // every send) says nothing about it being read; anybody else's
            // does, the user's own included.
            const bool read = event.sender == userId ||
                              MatrixEventExtension::hasBeenReadByOthers(event, event.sender, receipts);
            if (read)
                readMet = true;
            else if (!out.mention && MatrixEventExtension::isMention(event, userId, permalinkBase))
                out.mention = true;
        }
        // A sender is placed by his newest reply; older ones add nothing.
        if (out.avatars.size() < kMaxAvatars && !collected.contains(event.sender)) {
            collected << event.sender;
            Avatar avatar = member ? member(event.sender) : Avatar{};
            avatar.senderId = event.sender;
            out.avatars << avatar;
            out.stackWidth += 10;
        }
        if (out.avatars.size() >= kMaxAvatars && readMet)
            break;
    }
    std::reverse(out.avatars.begin(), out.avatars.end());
    // Three avatars give 3 * 10 + 10 = 40, the last one being fully visible.
    out.stackWidth += 10;
    return out;
}

QString countText(qsizetype count, bool hasMore)
{
    return QString::number(count) + (hasMore ? QStringLiteral("+") : QString());
}

} // namespace quelt::ChatMessageThreadSummary
