/*
 * Holds the rules behind the pinned strip: which kind of page an event gets, how the count bars
 * are sized and placed, which page follows, and which ids remain after an unpin. The functions
 * work from their arguments and change nothing themselves, so the caller has to apply or store
 * what they return.
 */
#include "PinnedMessages.h"

#include "Linkify.h"
#include "MatrixEventExtension.h"

#include <QJsonObject>

namespace quelt::chat {

QString toString(PinnedPageKind kind)
{
    switch (kind) {
    case PinnedPageKind::text:
        return QStringLiteral("text");
    case PinnedPageKind::image:
        return QStringLiteral("image");
    case PinnedPageKind::file:
        return QStringLiteral("file");
    case PinnedPageKind::link:
        return QStringLiteral("link");
    case PinnedPageKind::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

PinnedPageKind pinnedPageKind(const matrix::MatrixEvent &event)
{
    const QJsonObject &content = event.content;
    const bool hasUrl = content.value(QLatin1String("url")).isString();
    const QJsonValue file = content.value(QLatin1String("file"));
    if (hasUrl || file.isObject()) {
        QString mime = content.value(QLatin1String("info")).toObject().value(QLatin1String("mimetype")).toString();
        // The type in `info` goes first and the one in `file` fills in when it is empty. An
        // attachment with neither is shown as a file.
        if (mime.isEmpty())
            mime = file.toObject().value(QLatin1String("mimetype")).toString();
        return mime.toLower().contains(QLatin1String("image")) ? PinnedPageKind::image : PinnedPageKind::file;
    }
    const QString body = content.value(QLatin1String("body")).toString();
    return findWebLink(body).has_value() ? PinnedPageKind::link : PinnedPageKind::text;
}

double PinCountIndicator::barHeight(int count)
{
    if (count <= 1)
        return 32;
    if (count == 2)
        return 15;
    return 9;
}

double PinCountIndicator::columnBottom(int count, int current)
{
    constexpr double edge = 6;
    if (count <= 3 || current <= 1)
        return edge;
    const double gap = 2;
    const double column = count * barHeight(count) + (count - 1) * gap;
    if (current >= count - 2)
        return stripHeight - edge - column;
    // Each step of `current` moves the column by 11, one bar of 9 plus the gap of 2. With five
    // bars, current 2 gives 19.5 - 22 = -2.5, and from current 3 the column of 53 rests against
    // the other edge.
    return 19.5 - 11.0 * current;
}

int nextPinnedPage(int page, int readable, int current)
{
    if (page < 0 || page >= readable)
        return current;
    if (readable <= 1)
        return current;
    // With three readable pages, 0 leads to 1, 1 to 2, and 2 back to 0.
    return page + 1 < readable ? page + 1 : 0;
}

QStringList withoutPinOf(const QStringList &stored, const matrix::MatrixEvent &event)
{
    const auto origin = MatrixEventExtension::originPinnedEventId(event, stored);
    if (!origin)
        return stored;
    QStringList out = stored;
    out.removeAll(*origin);
    return out;
}

bool pinnedItemsOnDifferentDays(qint64 lowerMs, qint64 upperMs)
{
    // Days are compared in local time, so 23:59 and 00:01 count as different days though two
    // minutes apart.
    return QDateTime::fromMSecsSinceEpoch(lowerMs).date() != QDateTime::fromMSecsSinceEpoch(upperMs).date();
}

} // namespace quelt::chat
