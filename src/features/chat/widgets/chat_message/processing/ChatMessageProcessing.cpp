/*
 * Turns one pending message into the map of values its bubble shows. facts() takes a single item,
 * asks status(), failureText() and kind() for their parts and then fills in the text, file and
 * reply values; corners() stands apart and works from the kind string and the neighbours alone.
 * Nothing is kept between calls, so a changed item needs a new facts() call. Once an item is
 * complete, the event it carries decides the status, the read mark and, unless its body is empty,
 * the text.
 */
#include "ChatMessageProcessing.h"

#include "ChatMessageReplyRules.h"
#include "ChatMessageUtils.h"
#include "MatrixEventExtension.h"
#include "MatrixQueltLocalizations.h"
#include "Room.h"
#include "S.h"

#include <QRegularExpression>

namespace quelt::ChatMessageProcessing {

namespace {

// A lone "<" is no tag: "1 < 2" has no match, while "<b>" and even "1 < 2 > 0" have one.
bool holdsTag(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    return tag.match(html).hasMatch();
}

} // namespace

// The file is tested first, so an image with a markdown caption is still "image". HTML without a
// single tag counts as plain, which lets such a message reach the markdown test.
QString kind(const ProcessingMessageData &data)
{
    if (data.file && baseOf(*data.file).mimeType.contains(QLatin1String("image")))
        return QStringLiteral("image");
    const QString text = data.text.value_or(QString());
    const bool plainHtml = !data.textHtml || !holdsTag(*data.textHtml);
    if (plainHtml && ChatMessageUtils::textWithMd(text))
        return QStringLiteral("markdown");
    return QStringLiteral("regular");
}

// A run of messages shows on the left corners in the wide layout and on the right ones in the
// narrow layout. A wide bubble without an image has a fixed 8 at the top left, and a narrow
// markdown one a fixed 8 at the top right, whoever sent the message above. A narrow "regular"
// bubble with the user's own message above and none below gives {16, 8, 16, 16}.
QList<int> corners(const QString &kind, bool wide, bool sameSenderAbove, bool sameSenderBelow)
{
    const int above = sameSenderAbove ? 8 : 16;
    const int below = sameSenderBelow ? 8 : 16;
    const bool image = kind == QLatin1String("image");
    if (wide)
        return {image ? above : 8, 16, below, 16};
    if (kind == QLatin1String("markdown"))
        return {16, 8, 16, below};
    return {16, above, 16, below};
}

QString failureText(const IProcessingMessage &message)
{
    const auto *error = std::get_if<ProcessingMessageError>(&message);
    if (!error)
        return {};
    const S s;
    switch (error->failure) {
    case SendFailure::tooLarge:
        return s.chat_message_failed_too_large();
    case SendFailure::forbidden:
        return s.chat_message_failed_forbidden();
    case SendFailure::unavailable:
        return s.chat_message_failed_unavailable();
    case SendFailure::none:
    case SendFailure::refused:
        break;
    }
    // The values none and refused end up here, so a failed item always gets the general wording at
    // least.
    return s.chat_message_failed_refused();
}

int status(const IProcessingMessage &message)
{
    switch (statusOf(message)) {
    case ProcessingMessageStatus::error:
        return 2;
    case ProcessingMessageStatus::complete:
        return std::get<ProcessingMessageComplete>(message).displayEvent.eventId.isEmpty() ? 0 : 1;
    default:
        return 0;
    }
}

QVariantMap facts(const ChatProcessingMessageUiModel &item, const matrix::Room *room, const QString &userId,
                  const RoomReceipts &receipts)
{
    // The item must hold a processing message, as the pointer is dereferenced without a test.
    const IProcessingMessage &message = *item.processingMessage;
    const ProcessingMessageData &data = dataOf(message);
    const auto *complete = std::get_if<ProcessingMessageComplete>(&message);
    const int itemStatus = status(message);

    QVariantMap out;
    out.insert(QStringLiteral("complete"), complete != nullptr);
    out.insert(QStringLiteral("failed"), itemStatus == 2);
    out.insert(QStringLiteral("failureText"), failureText(message));
    out.insert(QStringLiteral("status"), itemStatus);
    // Follows completeness and not the status number: a complete item whose event has no id yet
    // has status 0 but no forced mark.
    out.insert(QStringLiteral("alwaysShowStatus"), complete == nullptr);
    out.insert(QStringLiteral("hasBeenRead"),
               complete && MatrixEventExtension::hasBeenReadByOthers(complete->displayEvent, userId, receipts));
    out.insert(QStringLiteral("kind"), kind(data));
    QString text = data.text.value_or(QString());
    if (complete) {
        const QString body = MatrixQueltLocalizations::eventBody(complete->displayEvent, room, userId);
        if (!body.isEmpty())
            text = body;
    }
    out.insert(QStringLiteral("text"), text);
    out.insert(QStringLiteral("eventId"), complete ? complete->displayEvent.eventId : QString());
    out.insert(QStringLiteral("transactionId"), data.txId);
    out.insert(QStringLiteral("isEdited"), data.editEvent.has_value());
    out.insert(QStringLiteral("time"), data.date);

    const BaseFile *file = data.file ? &baseOf(*data.file) : nullptr;
    out.insert(QStringLiteral("hasFile"), file != nullptr);
    out.insert(QStringLiteral("fileName"), file ? file->name : QString());
    out.insert(QStringLiteral("fileSize"), file ? file->size : 0);
    out.insert(QStringLiteral("fileMimeType"), file ? file->mimeType : QString());
    out.insert(QStringLiteral("hasThumbnail"), file && file->thumbnail.has_value());

    const matrix::MatrixEvent *reply = data.replyEvent ? &*data.replyEvent : nullptr;
    out.insert(QStringLiteral("replyEventId"), reply ? reply->eventId : QString());
    out.insert(QStringLiteral("replySenderId"), reply ? reply->sender : QString());
    out.insert(QStringLiteral("replySenderName"),
               reply ? MatrixQueltLocalizations::memberDisplayName(room, reply->sender) : QString());
    out.insert(QStringLiteral("replyBody"),
               reply ? ChatMessageReplyRules::quotedText(*reply, room, userId) : QString());
    out.insert(QStringLiteral("replyHasAttachment"), reply && MatrixEventExtension::hasAttachment(*reply));
    out.insert(QStringLiteral("replyIsImage"), reply && ChatMessageReplyRules::isImage(*reply));
    return out;
}

} // namespace quelt::ChatMessageProcessing
