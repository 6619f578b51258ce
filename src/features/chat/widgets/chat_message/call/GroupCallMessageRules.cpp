/*
 * Decides whether a group-call membership event shows as a start, a join or a leave, in two
 * stages. firstLook answers at once from the event and the room's current state, and flags the
 * case it can't settle. startsCall settles that case by walking member chains back to their
 * origins through the event source and comparing timestamps.
 */
#include "GroupCallMessageRules.h"

#include "MatrixEventExtension.h"
#include "MatrixEventLoaders.h"

#include <QJsonArray>

#include <algorithm>

namespace quelt {

using matrix::MatrixEvent;

QList<QJsonObject> GroupCallMessageRules::members(const QJsonObject &content)
{
    QList<QJsonObject> out;
    const auto value = content.value(QLatin1String("memberships"));
    if (!value.isArray())
        return out;
    for (const auto &entry : value.toArray()) {
        // Entries of another kind are dropped, so an array holding only strings counts as empty,
        // and firstLook then reads the event as a leave.
        if (entry.isObject())
            out << entry.toObject();
    }
    return out;
}

QList<MatrixEvent> GroupCallMessageRules::eventsOfCall(const QList<MatrixEvent> &roomCallEvents, const QString &callId)
{
    QList<MatrixEvent> out;
    for (const auto &event : roomCallEvents) {
        if (MatrixEventExtension::groupCallId(event) == callId)
            out << event;
    }
    // Events with equal timestamps keep their order from the room state: times 100, 50, 100 become
    // the second, the first, the third.
    std::stable_sort(out.begin(), out.end(),
                     [](const MatrixEvent &a, const MatrixEvent &b) { return a.originServerTs < b.originServerTs; });
    return out;
}

GroupCallFirstLook GroupCallMessageRules::firstLook(const MatrixEvent &event, const QList<MatrixEvent> &roomCallEvents)
{
    const auto current = members(event.content);
    const auto previous = members(MatrixEventExtension::previousContent(event));
    // Only a change from empty to non-empty passes. Going from two members to one is a leave, and
    // so is going from one to two.
    if (current.isEmpty() || !previous.isEmpty())
        return {GroupCallMessageType::Leave, false};

    // The first membership alone decides which call the event belongs to.
    const auto callId = current.first().value(QLatin1String("call_id"));
    if (!callId.isString())
        return {GroupCallMessageType::Join, false};
    const auto events = eventsOfCall(roomCallEvents, callId.toString());
    if (events.isEmpty())
        return {GroupCallMessageType::Join, false};
    if (events.size() == 1) {
        const auto &only = events.first();
        // The room state holds just the latest event of a member. If event A began the call and B
        // has since replaced it, only B is in the list, yet A must still show as the start.
        const bool isThis = only.eventId == event.eventId ||
                            MatrixEventExtension::replacesEventId(only) == std::optional<QString>(event.eventId);
        return {isThis ? GroupCallMessageType::Start : GroupCallMessageType::Join, false};
    }
    return {GroupCallMessageType::Join, true};
}

// `callEvents` must already be limited to this call, as eventsOfCall does, because the loops don't
// compare call ids. The events are taken by value since the coroutine suspends, while `source` is
// a plain pointer that has to stay valid until it finishes.
QCoro::Task<bool> GroupCallMessageRules::startsCall(MatrixEvent event, QList<MatrixEvent> callEvents,
                                                    IRoomEventSource *source)
{
    const auto callId = MatrixEventExtension::groupCallId(event);
    if (!callId || !source)
        co_return false;
    const MatrixEvent origin = co_await MatrixEventLoaders::getOriginGroupCallEvent(event, *callId, *source);
    if (origin.eventId != event.eventId)
        co_return false;
    const qint64 started = origin.originServerTs;
    QList<MatrixEvent> others;
    for (const auto &other : callEvents) {
        if (other.eventId == event.eventId)
            continue;
        // Timestamps at hand are compared for all events before any further chain is walked, which
        // spares requests. With a start at 1000, another event at 900 ends the check here; one at
        // 1500 goes on to the second loop and fails it if its origin is at 800. An equal time
        // doesn't count as older.
        if (other.originServerTs < started)
            co_return false;
        others << other;
    }
    for (const auto &other : others) {
        const MatrixEvent otherOrigin = co_await MatrixEventLoaders::getOriginGroupCallEvent(other, *callId, *source);
        if (otherOrigin.originServerTs < started)
            co_return false;
    }
    co_return true;
}

} // namespace quelt
