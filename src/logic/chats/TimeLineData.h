#pragma once

#include "MatrixEvent.h"

#include <QPointer>
#include <QString>

#include <optional>
#include <variant>

namespace quelt::matrix {
class Timeline;
}

namespace quelt {

enum class TimeLineUpdateDirection { prev, next, all };

// "TimeLineUpdateDirection." and the value's name.
QString toString(TimeLineUpdateDirection direction);

// The records a conversation's timeline sends to its message list. Each is
// acted on as it arrives; nothing is replayed to a later listener.
struct InitTimeLineData {
    std::optional<QString> eventContextId; // scroll there once the timeline arrives
};
struct CreateTimeLineData {
    QPointer<matrix::Timeline> timeline; // the list's new source
};
struct TimeLineInsertData {
    matrix::MatrixEvent event;
};
struct TimeLineChangeData {
    int index = 0;
};
struct TimeLineRemoveData {
    int index = 0;
};
struct TimeLineRefreshData {};
struct TimeLineNewMessageData {};
struct TimeLineUpdateDataStart {
    TimeLineUpdateDirection direction = TimeLineUpdateDirection::all;
};
struct TimeLineUpdateData {
    TimeLineUpdateDirection direction = TimeLineUpdateDirection::all;
};

using TimeLineData = std::variant<InitTimeLineData, CreateTimeLineData, TimeLineInsertData, TimeLineChangeData,
                                  TimeLineRemoveData, TimeLineRefreshData, TimeLineNewMessageData,
                                  TimeLineUpdateDataStart, TimeLineUpdateData>;

// "TimeLineData.<member>(<fields>)"; an event shows as its id only.
QString toString(const TimeLineData &data);

} // namespace quelt
