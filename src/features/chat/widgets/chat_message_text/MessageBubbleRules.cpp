/*
 * Answers questions about a message from its content map alone, with no state kept between calls:
 * the event it replies to, whether it is drawn as markdown, and the radii of its bubble. Values of
 * an unexpected JSON type read as empty, so malformed content gives no reply.
 */
#include "MessageBubbleRules.h"

#include "ChatMessageUtils.h"
#include "MatrixEvent.h"

#include <QJsonObject>

namespace quelt {

namespace {

// The "event_id" of "m.in_reply_to" when the relation says it is no
// fallback; a missing "is_falling_back" counts as a fallback.
QString nonFallbackReply(const QJsonObject &relation)
{
    const QJsonValue falling = relation.value(QLatin1String("is_falling_back"));
    // Anything but a real boolean false counts as a fallback, even the string "false".
    if (!falling.isBool() || falling.toBool())
        return {};
    const QJsonValue reply = relation.value(QLatin1String("m.in_reply_to"));
    if (!reply.isObject())
        return {};
    return reply.toObject().value(QLatin1String("event_id")).toString();
}

} // namespace

QString MessageBubbleRules::replyEventId(const QVariantMap &map, bool fullRules)
{
    const QJsonObject content = QJsonObject::fromVariantMap(map);
    const QJsonValue relatesValue = content.value(QLatin1String("m.relates_to"));
    const QJsonObject relation = relatesValue.toObject();
    // The relationship type as the client reads it: a thread wins over a
    // reply.
    const bool isThread = relation.value(QLatin1String("rel_type")).toString() == QLatin1String("m.thread");
    if (relatesValue.isObject() && !isThread && relation.contains(QLatin1String("m.in_reply_to"))) {
        // An "event_id" on the relation itself comes before the one inside "m.in_reply_to".
        const QString id = relation.value(QLatin1String("event_id")).toString();
        if (!id.isEmpty())
            return id;
        return relation.value(QLatin1String("m.in_reply_to")).toObject().value(QLatin1String("event_id")).toString();
    }
    if (!fullRules)
        return {};
    // New content that is an object decides alone: if it names no reply, the outer relation isn't
    // asked.
    const QJsonValue newContent = content.value(QLatin1String("m.new_content"));
    if (newContent.isObject())
        return nonFallbackReply(newContent.toObject().value(QLatin1String("m.relates_to")).toObject());
    return nonFallbackReply(relation);
}

bool MessageBubbleRules::isMarkdown(const QVariantMap &content)
{
    matrix::MatrixEvent event;
    event.type = QStringLiteral("m.room.message");
    event.content = QJsonObject::fromVariantMap(content);
    return ChatMessageUtils::eventWithMd(event);
}

QList<int> MessageBubbleRules::corners(bool own, bool markdown, bool ownOnLeft, bool joinedAbove, bool joinedBelow)
{
    const int below = joinedBelow ? 8 : 16;
    // On the left, `joinedAbove` and `markdown` change nothing.
    if (!own || ownOnLeft)
        return {8, 16, below, 16};
    if (markdown)
        return {16, 8, 16, below};
    // A bubble joined above but not below gets {16, 8, 16, 16}; joined on both sides, {16, 8, 16,
    // 8}.
    return {16, joinedAbove ? 8 : 16, 16, below};
}

} // namespace quelt
