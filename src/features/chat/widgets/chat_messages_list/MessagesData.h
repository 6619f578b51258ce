#pragma once

#include "TimeLineData.h"
#include "Timeline.h"

#include <QList>
#include <QString>

#include <utility>

namespace quelt {

// The loaded events of a timeline split around the list centre. The
// timeline's events, newest first, are `bottomList` reversed followed by
// `topList`. Every operation makes a new value from the timeline's current
// events (newest first) and leaves this one as it is.
class MessagesData {
public:
    using Events = QList<matrix::TimelineEvent>;

    MessagesData() = default;
    MessagesData(Events top, Events bottom) : topList(std::move(top)), bottomList(std::move(bottom)) {}

    Events topList;    // above the centre, newest first
    Events bottomList; // below the centre, oldest first

    // The `count` newest events below the centre, the rest above.
    static MessagesData create(const Events &events, qsizetype count);
    // After a page: older events keep the bottom size, newer events keep
    // the top size.
    MessagesData update(TimeLineUpdateDirection direction, const Events &events) const;
    // One event arrived: the bottom part grows by one unless the newest
    // loaded events are unchanged; an empty bottom part stays empty.
    MessagesData insert(const std::optional<matrix::MatrixEvent> &inserted, const Events &events) const;
    // An event at `index` changed: re-split keeping the bottom size.
    MessagesData change(qsizetype index, const Events &events) const;
    // Removes the event at timeline index `index`; answers the new value and
    // the removed event's id. Throws std::out_of_range outside the half.
    std::pair<MessagesData, QString> remove(qsizetype index) const;
    MessagesData copy() const { return *this; }

    bool isEmpty() const { return topList.isEmpty() && bottomList.isEmpty(); }
    QString toString() const;

private:
    static MessagesData split(const Events &events, qsizetype bottomCount);
};

} // namespace quelt
