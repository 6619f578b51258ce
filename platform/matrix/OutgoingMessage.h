#pragma once

#include "MatrixEvent.h"

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QStringList>

#include <optional>

namespace quelt::matrix {

// How an outgoing event relates to others. Any combination of reply and
// thread is allowed; an edit replaces another event and carries no reply.
struct MessageRelations {
    QString replyToEventId;
    QString editEventId;
    QString threadRootEventId;
    // The newest event of the thread, used as the reply fallback for clients
    // that do not show threads; the root when empty.
    QString threadLatestEventId;
    // "m.mentions": nullopt sends no block; an empty list sends an empty one.
    std::optional<QStringList> mentionUserIds;
    bool mentionRoom = false;
};

// A text message. With `html` set it is sent as "org.matrix.custom.html".
struct OutgoingMessage {
    QString body;
    QString html;
    QString msgtype = QStringLiteral("m.text");
    MessageRelations relations;
    // Merged into the content last (custom keys of this program).
    QJsonObject extraContent;
};

// A file to upload and send. The message type follows the MIME type.
struct OutgoingFile {
    QByteArray data;
    QString fileName;
    QString mimeType;
    // A picture to send as the thumbnail; for images without one, the image
    // itself is scaled down.
    std::optional<QImage> thumbnail;
    MessageRelations relations;
    QJsonObject extraContent;
    // When `data` is empty: the file on disk to send, read as it goes out.
    QString path;
};

// The largest side of a generated thumbnail, in pixels.
inline constexpr int kMaxThumbnailSide = 800;

// "m.image", "m.video", "m.audio" or "m.file" for a MIME type.
QString messageTypeForMime(const QString &mimeType);

// Adds the "m.relates_to" (reply, thread, edit) and "m.mentions" blocks to a
// content. For an edit the given content becomes "m.new_content" and the
// outer body is marked with the usual "* " prefix.
QJsonObject applyRelations(QJsonObject content, const MessageRelations &relations);

// The content of a text or HTML message with its relations.
QJsonObject messageContent(const OutgoingMessage &message);

// "m.reaction" content annotating an event with a key.
QJsonObject reactionContent(const QString &eventId, const QString &key);

// A copy of `image` whose larger side is at most kMaxThumbnailSide (never
// enlarged). Safe off the UI thread.
QImage scaledThumbnail(const QImage &image);

} // namespace quelt::matrix
