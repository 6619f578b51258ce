#include "ChatMessageReplyRules.h"

#include "ChatMessageUtils.h"
#include "MatrixEventExtension.h"
#include "MatrixQueltLocalizations.h"

#include <QDateTime>
#include <QJsonObject>

#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>

namespace quelt::ChatMessageReplyRules {

QString withoutMarkdown(const QString &text)
{
    // Text that fails the markdown test skips the parser and comes back unchanged, spaces
    // included.
    if (!ChatMessageUtils::textWithMd(text))
        return text;
    const QByteArray source = text.toUtf8();
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        cmark_parse_document(source.constData(), size_t(source.size()), CMARK_OPT_DEFAULT), &cmark_node_free);
    if (!document)
        return text;
    // Width 0 turns line wrapping off. The buffer belongs to the caller and is freed below;
    // "**hi** there" gives "hi there" once the closing line break is trimmed.
    char *rendered = cmark_render_plaintext(document.get(), CMARK_OPT_DEFAULT, 0);
    if (!rendered)
        return text;
    QString plain = QString::fromUtf8(rendered).trimmed();
    std::free(rendered);
    return plain;
}

bool isImage(const matrix::MatrixEvent &event)
{
    if (!MatrixEventExtension::hasAttachment(event))
        return false;
    const QJsonObject info = event.content.value(QLatin1String("info")).toObject();
    if (info.value(QLatin1String("mimetype")).toString().contains(QLatin1String("image")))
        return true;
    // A video with a JPEG thumbnail counts as an image through this second test.
    return info.value(QLatin1String("thumbnail_info"))
        .toObject()
        .value(QLatin1String("mimetype"))
        .toString()
        .contains(QLatin1String("image"));
}

QString quotedText(const matrix::MatrixEvent &shown, const matrix::Room *room, const QString &userId)
{
    if (MatrixEventExtension::hasAttachment(shown) && !isImage(shown))
        return ChatMessageUtils::cleanReply(shown);
    return withoutMarkdown(MatrixQueltLocalizations::eventBody(shown, room, userId));
}

matrix::MatrixEvent placeholder(const QString &replyEventId, const QString &roomId, const QString &senderId)
{
    matrix::MatrixEvent event;
    event.type = QStringLiteral("m.room.message");
    event.eventId = replyEventId;
    event.roomId = roomId;
    event.sender = senderId;
    event.originServerTs = QDateTime::currentMSecsSinceEpoch();
    event.content = QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), QStringLiteral("...")}};
    return event;
}

} // namespace quelt::ChatMessageReplyRules
