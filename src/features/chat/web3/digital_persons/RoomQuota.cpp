#include "RoomQuota.h"

#include <QJsonValue>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelt {

namespace {

// A JSON integer: a number without a fractional part that a 64-bit integer
// holds exactly as sent.
std::optional<double> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double kLimit = 9007199254740992.0; // 2^53
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > kLimit)
        return std::nullopt;
    return number;
}

} // namespace

RoomQuota RoomQuota::fromContent(const QJsonObject &content)
{
    RoomQuota quota;
    const auto limit = content.constFind(QLatin1String("limit"));
    const auto usage = content.constFind(QLatin1String("usage"));
    if (limit != content.constEnd()) {
        const auto value = integerValue(*limit);
        if (!value)
            return {};
        quota.limit = *value;
    }
    if (usage != content.constEnd()) {
        const auto value = integerValue(*usage);
        if (!value)
            return {};
        quota.usage = *value;
    }
    return quota;
}

RoomQuota RoomQuota::newest(const QList<matrix::TimelineEvent> &newestFirst)
{
    for (const matrix::TimelineEvent &item : newestFirst) {
        if (item.event->type == kEventType)
            return fromContent(item.event->content);
    }
    return {};
}

std::optional<double> RoomQuota::fraction() const
{
    if (!(limit > 0))
        return std::nullopt;
    return std::clamp(usage / limit, 0.0, 1.0);
}

} // namespace quelt
