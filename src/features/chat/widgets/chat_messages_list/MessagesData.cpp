#include "MessagesData.h"

#include <stdexcept>

namespace quelt {

MessagesData MessagesData::split(const Events &events, qsizetype bottomCount)
{
    const qsizetype n = events.size();
    const qsizetype b = std::clamp<qsizetype>(bottomCount, 0, n);
    MessagesData data;
    data.bottomList.reserve(b);
    for (qsizetype i = b - 1; i >= 0; --i)
        data.bottomList.append(events[i]);
    // Nothing below the centre: share the timeline's list as it is.
    data.topList = b == 0 ? events : events.mid(b);
    return data;
}

MessagesData MessagesData::create(const Events &events, qsizetype count) { return split(events, count); }

MessagesData MessagesData::update(TimeLineUpdateDirection direction, const Events &events) const
{
    switch (direction) {
    case TimeLineUpdateDirection::prev:
        return split(events, bottomList.size());
    case TimeLineUpdateDirection::next:
        return split(events, events.size() - std::min(topList.size(), events.size()));
    case TimeLineUpdateDirection::all:
        break;
    }
    return copy();
}

MessagesData MessagesData::insert(const std::optional<matrix::MatrixEvent> &inserted, const Events &events) const
{
    if (!inserted)
        return *this;
    const qsizetype b = bottomList.size();
    if (b == 0)
        return split(events, 0);
    qsizetype k = b;
    for (qsizetype j = 0; j < b; ++j) {
        if (j >= events.size() || bottomList[b - 1 - j].eventId() != events[j].eventId()) {
            k = b + 1;
            break;
        }
    }
    return split(events, k);
}

MessagesData MessagesData::change(qsizetype index, const Events &events) const
{
    if (index >= events.size())
        return *this;
    return split(events, bottomList.size());
}

std::pair<MessagesData, QString> MessagesData::remove(qsizetype index) const
{
    MessagesData next = *this;
    const qsizetype b = bottomList.size();
    QString removed;
    if (b > 0 && index >= 0 && index < b) {
        removed = next.bottomList.takeAt(b - 1 - index).eventId();
    } else {
        const qsizetype at = index - b;
        if (at < 0 || at >= next.topList.size())
            throw std::out_of_range("timeline index outside the loaded events");
        removed = next.topList.takeAt(at).eventId();
    }
    return {std::move(next), removed};
}

QString MessagesData::toString() const
{
    auto list = [](const Events &events) {
        QStringList parts;
        for (const auto &e : events)
            parts << QStringLiteral("(type: %1, body: %2)")
                         .arg(e.event->type, e.event->content.value(QLatin1String("body")).toString());
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    };
    return QStringLiteral("MessagesData({topList: ") + list(topList) + QStringLiteral(", {bottomList: ") +
           list(bottomList) + QStringLiteral("})");
}

} // namespace quelt
