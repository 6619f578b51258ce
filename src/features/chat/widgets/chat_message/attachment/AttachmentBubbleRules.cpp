/*
 * Answers display questions about a message's content map and keeps no state, so an answer depends
 * just on the arguments of that call. The attachment checks and the title convert the map to JSON
 * and leave the decision to ChatMessageUtils, while the thumbnail and size answers read the nested
 * "info" map directly. The two corner methods turn layout flags into radii through one shared
 * helper.
 */
#include "AttachmentBubbleRules.h"
#include "FileSizes.h"

#include "ChatMessageUtils.h"
#include "FileUtils.h"
#include "MatrixEvent.h"

#include <QJsonObject>

#include <cmath>

namespace quelt {

namespace {

// A missing "info", or one that is not a map, gives an empty map, so lookups on the result yield
// invalid values instead of failing.
QVariantMap infoOf(const QVariantMap &content)
{
    return content.value(QStringLiteral("info")).toMap();
}

QList<int> corners(bool outerLeft, int topOuter, int bottomOuter)
{
    // The outer side takes the two given radii and the inner side stays 16: corners(true, 8, 16)
    // gives {8, 16, 16, 16}, and with false it gives {16, 8, 16, 16}.
    if (outerLeft)
        return {topOuter, 16, bottomOuter, 16};
    return {16, topOuter, 16, bottomOuter};
}

} // namespace

bool AttachmentBubbleRules::hasAttachment(const QVariantMap &content)
{
    return ChatMessageUtils::hasAttachment(QJsonObject::fromVariantMap(content));
}

bool AttachmentBubbleRules::isImage(const QVariantMap &content)
{
    return ChatMessageUtils::isImageAttachment(QJsonObject::fromVariantMap(content));
}

bool AttachmentBubbleRules::isFile(const QVariantMap &content)
{
    return hasAttachment(content) && !isImage(content);
}

bool AttachmentBubbleRules::hasImageThumbnail(const QVariantMap &content)
{
    const QVariantMap info = infoOf(content);
    // "thumbnail_file" counts by its presence alone, "thumbnail_url" needs a non-empty string.
    const bool thumbnail = info.contains(QStringLiteral("thumbnail_file"))
        || !info.value(QStringLiteral("thumbnail_url")).toString().isEmpty();
    const QString mime =
        info.value(QStringLiteral("thumbnail_info")).toMap().value(QStringLiteral("mimetype")).toString();
    return thumbnail && mime.contains(QLatin1String("image"));
}

QString AttachmentBubbleRules::title(const QVariantMap &content)
{
    matrix::MatrixEvent event;
    event.type = QStringLiteral("m.room.message");
    event.content = QJsonObject::fromVariantMap(content);
    return ChatMessageUtils::cleanReply(event);
}

QString AttachmentBubbleRules::sizeText(const QVariantMap &content)
{
    const QVariant size = infoOf(content).value(QStringLiteral("size"));
    bool ok = false;
    const double bytes = size.toDouble(&ok);
    // Others' numbers: only a whole, non-negative byte count is shown.
    if (!ok || size.typeId() == QMetaType::QString || size.typeId() == QMetaType::Bool || !std::isfinite(bytes)
        || bytes < 0 || bytes != std::floor(bytes) || bytes > 9.0e15)
        return {};
    return texts::FileSizes::sizeInHumanReadableString(qint64(bytes));
}

QList<int> AttachmentBubbleRules::imageCorners(bool own, bool leftAligned, bool joinedTop, bool joinedBottom,
                                               bool noInfo)
{
    // Without noInfo the bottom stays 16 even when joined below: an own, right-aligned image
    // joined on both sides gives {16, 8, 16, 16}.
    return corners(!own || leftAligned, joinedTop ? 8 : 16, noInfo && joinedBottom ? 8 : 16);
}

QList<int> AttachmentBubbleRules::bubbleCorners(bool own, bool leftAligned, bool joinedTop, bool joinedBottom)
{
    return corners(!own || leftAligned, joinedTop ? 8 : 16, joinedBottom ? 8 : 16);
}

} // namespace quelt
