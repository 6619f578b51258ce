#pragma once

#include "IRoomEventSource.h"
#include "MatrixEvent.h"

#include <QCoroTask>
#include <QList>
#include <QString>

namespace quelt {

// How a group-call membership event shows in the message list.
enum class GroupCallMessageType { Start, Join, Leave };

// What the list can tell about a membership event from the room's state
// alone; `checkStart` is set when several member chains of the call exist
// and only the walk to their origins can say whether this event began it.
struct GroupCallFirstLook {
    GroupCallMessageType type = GroupCallMessageType::Leave;
    bool checkStart = false;
    bool operator==(const GroupCallFirstLook &) const = default;
};

class GroupCallMessageRules {
public:
    // The event's member list ("memberships", entries that are objects);
    // empty when missing or of another shape.
    static QList<QJsonObject> members(const QJsonObject &content);

    // An event that turns an empty (or missing) member list into a non-empty
    // one joins; anything else leaves. A join is the start when the call's
    // only member event is this event or the one that replaced it.
    // `roomCallEvents` are the room's current membership state events.
    static GroupCallFirstLook firstLook(const matrix::MatrixEvent &event,
                                        const QList<matrix::MatrixEvent> &roomCallEvents);

    // The call's member events among the room's state, oldest first.
    static QList<matrix::MatrixEvent> eventsOfCall(const QList<matrix::MatrixEvent> &roomCallEvents,
                                                   const QString &callId);

    // True when the event began the earliest member chain of its call: it is
    // the origin of its own chain and no other member event of the call, nor
    // the origin of its chain, is older. Fetch failures end a walk where it
    // stands.
    static QCoro::Task<bool> startsCall(matrix::MatrixEvent event, QList<matrix::MatrixEvent> callEvents,
                                        IRoomEventSource *source);
};

} // namespace quelt
