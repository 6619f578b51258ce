#pragma once

#include "ChatUiModel.h"
#include "RoomReceipts.h"

#include <QVariantMap>

namespace quelt {

namespace matrix {
class Room;
}

// What the bubble of one of the user's pending messages shows. Before the
// server's echo exists the bubble is built from the pending item alone; once
// the list has matched the echo (complete) it follows that event.
namespace ChatMessageProcessing {

// "image" for a file whose MIME type names an image; "markdown" when the
// text passes the markdown test and carries no HTML with tags; else
// "regular".
QString kind(const ProcessingMessageData &data);

// Corner radii [top-left, top-right, bottom-left, bottom-right] of a
// pending bubble of `kind`: 16, and 8 on the side where the user's run of
// messages continues.
QList<int> corners(const QString &kind, bool wide, bool sameSenderAbove, bool sameSenderBelow);

// Why a failed item was refused, in words; "" for any other item.
QString failureText(const IProcessingMessage &message);

// 0 being sent, 1 sent, 2 failed. A complete item follows its event: the
// local echo has no server id yet and is still being sent.
int status(const IProcessingMessage &message);

// The item for the bubble as one map:
//   complete, failed, failureText (as above), status (as above), alwaysShowStatus (not complete:
//   the mark shows whatever the list's status option says), hasBeenRead,
//   kind, text (a complete item's localized event body, else its own
//   text, "" when none), eventId (complete only), transactionId, isEdited, time,
//   hasFile, fileName, fileSize, fileMimeType, hasThumbnail,
//   replyEventId ("" without a reply target) and the target as the
//   passive preview shows it: replySenderId, replySenderName, replyBody,
//   replyHasAttachment, replyIsImage.
QVariantMap facts(const ChatProcessingMessageUiModel &item, const matrix::Room *room, const QString &userId,
                  const RoomReceipts &receipts);

} // namespace ChatMessageProcessing

} // namespace quelt
