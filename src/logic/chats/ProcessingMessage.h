#pragma once

#include "BaseFile.h"
#include "MatrixEvent.h"
#include "SendRetryPolicy.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <variant>

namespace quelt {

enum class ProcessingMessageStatus { initial, sending, error, complete };

// What every pending item of the outgoing queue carries. Items are immutable
// values: a change of state makes a new item.
struct ProcessingMessageData {
    QString uuid; // the item's identity; items are found and removed by it
    QString roomId;
    std::optional<QString> text; // the trimmed plain body; only on the text item
    std::optional<AttachmentFile> file; // only on file items
    std::optional<matrix::MatrixEvent> editEvent;
    std::optional<matrix::MatrixEvent> replyEvent;
    // The event id of the earliest earlier file of the same message that was
    // sent; set when a file item starts sending.
    std::optional<QString> groupEventId;
    QString groupUuid; // shared by the items of one hand-over
    QDateTime date;
    QString txId; // the Matrix transaction id the item is sent under
    std::optional<QString> textHtml; // only on the text item
    std::optional<QString> threadRootEventId;
    std::optional<QString> threadLastEventId;
};

struct ProcessingMessageInitial {
    ProcessingMessageData data;
};

struct ProcessingMessageSending {
    ProcessingMessageData data;
    // `file` replaces the item's file (the photo with its thumbnail) when given.
    static ProcessingMessageSending fromInitial(std::optional<AttachmentFile> file, std::optional<QString> groupEventId,
                                               const ProcessingMessageInitial &initial);
};

struct ProcessingMessageError {
    ProcessingMessageData data;
    // Why the server would not take it; none for a failure before any
    // answer (the account had no such room).
    SendFailure failure = SendFailure::refused;
    static ProcessingMessageError fromMessage(const ProcessingMessageSending &sending);
};

struct ProcessingMessageComplete {
    ProcessingMessageData data;
    // The event shown for the message (its newest edit for an edited one).
    matrix::MatrixEvent displayEvent;
    // The timeline event the item was matched with.
    matrix::MatrixEvent timelineEvent;
    // The root event at the top of a thread view.
    bool isThreadRoot = false;
};

// One pending item; its status follows from its alternative.
using IProcessingMessage =
    std::variant<ProcessingMessageInitial, ProcessingMessageSending, ProcessingMessageError, ProcessingMessageComplete>;

inline const ProcessingMessageData &dataOf(const IProcessingMessage &message)
{
    return std::visit([](const auto &m) -> const ProcessingMessageData & { return m.data; }, message);
}

inline ProcessingMessageStatus statusOf(const IProcessingMessage &message)
{
    return static_cast<ProcessingMessageStatus>(message.index());
}

// Any state -> complete, keeping the item's data.
ProcessingMessageComplete completeFromMessage(matrix::MatrixEvent displayEvent, const IProcessingMessage &message,
                                              matrix::MatrixEvent timelineEvent, bool isThreadRoot);

} // namespace quelt
