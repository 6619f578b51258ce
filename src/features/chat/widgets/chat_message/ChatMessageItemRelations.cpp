/*
 * Holds one item's merged reactions and thread replies, with ids deciding what counts as the same
 * entry. The constructor seeds both lists from the inputs, sync() adds what the homeserver
 * returns, update() applies the difference between the previous and the next inputs, and
 * onRedacted() drops single entries. m_inputs stays the baseline for the next update(), so it
 * holds what the list last gave and not what the item currently shows.
 */
#include "ChatMessageItemRelations.h"

#include "MatrixEventLoaders.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace quelt {

using matrix::MatrixEvent;

namespace {

QSet<QString> reactionIds(const QList<ChatUiModelReaction> &reactions)
{
    QSet<QString> ids;
    for (const auto &r : reactions)
        ids.insert(r.id());
    return ids;
}

QSet<QString> eventIds(const QList<MatrixEvent> &events)
{
    QSet<QString> ids;
    for (const auto &e : events)
        ids.insert(e.eventId);
    return ids;
}

// The server's summary of the event's thread, bundled when it served the event.
bool hasBundledThread(const MatrixEvent &event)
{
    // A missing or non-object "m.relations" converts to an empty object, so the test is then
    // simply false.
    return event.unsignedData.value(QLatin1String("m.relations")).toObject().contains(QLatin1String("m.thread"));
}

} // namespace

ChatMessageItemRelations::ChatMessageItemRelations(Inputs inputs, IRoomEventSource &source,
                                                   IEventDecryption *decryption, QObject *parent)
    : QObject(parent), m_inputs(std::move(inputs)), m_source(source), m_decryption(decryption)
{
    m_reactions = m_inputs.reactions;
    if (!m_inputs.hideThread)
        m_threadEvents = m_inputs.threadEvents;
}

QCoro::Task<> ChatMessageItemRelations::sync()
{
    // The item can be destroyed while a load is suspended, so members are touched after a co_await
    // only once this pointer has been checked. What the loads need is copied into locals first,
    // because update() may also replace m_inputs in the meantime.
    QPointer<ChatMessageItemRelations> alive(this);
    IRoomEventSource &source = m_source;
    IEventDecryption *decryption = m_decryption;
    const bool held = m_inputs.heldToLiveEnd;
    const bool loadReactions = !m_inputs.isThreadRoot && !held;
    const bool loadThread = !m_inputs.isThreadRoot && !m_inputs.hideThread &&
                            (!held || !m_inputs.threadEvents.isEmpty() || hasBundledThread(m_inputs.firstSentEvent));
    const MatrixEvent display = m_inputs.displayEvent;
    const MatrixEvent firstSent = m_inputs.firstSentEvent;

    if (loadReactions) {
        const auto page = co_await MatrixEventLoaders::reactions(display, source, decryption);
        if (!alive)
            co_return;
        // Collected after the await, so reactions that update() added during the load are not
        // added twice.
        const auto known = reactionIds(m_reactions);
        bool added = false;
        for (const auto &event : page.events) {
            auto reaction = ChatUiModelReaction::fromEvent(event);
            if (!known.contains(reaction.id())) {
                m_reactions << std::move(reaction);
                added = true;
            }
        }
        if (added)
            Q_EMIT changed();
    }
    if (loadThread) {
        const auto page = co_await MatrixEventLoaders::threadEvents(firstSent, source, decryption);
        // An empty page leaves the replies and m_nextBatch as they were and emits nothing.
        if (!alive || page.events.isEmpty())
            co_return;
        const auto known = eventIds(m_threadEvents);
        for (const auto &event : page.events) {
            if (!known.contains(event.eventId))
                m_threadEvents << event;
        }
        // Loaded replies were appended at the end, so newest-first order has to be restored: held
        // times 30 and 10 plus a loaded 20 become 30, 20, 10.
        std::stable_sort(m_threadEvents.begin(), m_threadEvents.end(),
                         [](const MatrixEvent &a, const MatrixEvent &b) { return a.originServerTs > b.originServerTs; });
        m_nextBatch = page.nextBatch;
        // Emitted even when every reply was already known, since the batch token may have changed.
        Q_EMIT changed();
    }
}

// Compares old inputs, new inputs and held entries. With old inputs A and B, new inputs B and C,
// and A, B, D held, C is added, A is removed and the loaded D stays.
void ChatMessageItemRelations::update(Inputs next)
{
    bool changedAny = false;
    {
        const auto before = reactionIds(m_inputs.reactions);
        const auto now = reactionIds(next.reactions);
        const auto own = reactionIds(m_reactions);
        for (const auto &r : next.reactions) {
            const QString id = r.id();
            // The test against the old inputs keeps a reaction that onRedacted() removed from
            // coming back while the list still gives it.
            if (!before.contains(id) && !own.contains(id)) {
                m_reactions << r;
                changedAny = true;
            }
        }
        // Gone from the list's reactions: gone here too. Those only the
        // homeserver load added stay.
        const auto removed = m_reactions.removeIf([&](const ChatUiModelReaction &r) {
            const QString id = r.id();
            return before.contains(id) && !now.contains(id);
        });
        changedAny = changedAny || removed > 0;
    }
    if (!next.hideThread) {
        const auto before = eventIds(m_inputs.threadEvents);
        const auto now = eventIds(next.threadEvents);
        const auto own = eventIds(m_threadEvents);
        QList<MatrixEvent> fresh;
        for (const auto &e : next.threadEvents) {
            if (!before.contains(e.eventId) && !own.contains(e.eventId))
                fresh << e;
        }
        const auto removed = m_threadEvents.removeIf(
            [&](const MatrixEvent &e) { return before.contains(e.eventId) && !now.contains(e.eventId); });
        // New replies go in front because the list runs newest first.
        if (!fresh.isEmpty())
            m_threadEvents = fresh + m_threadEvents;
        changedAny = changedAny || removed > 0 || !fresh.isEmpty();
    }
    // Replaced only after both comparisons have read the old inputs, and before the signal, so a
    // slot that calls update() compares with the new baseline.
    m_inputs = std::move(next);
    if (changedAny)
        Q_EMIT changed();
}

void ChatMessageItemRelations::onRedacted(const QString &eventId)
{
    // Matches the id of the underlying event, so a reaction that carries no event is left alone.
    const auto removed = m_reactions.removeIf(
        [&](const ChatUiModelReaction &r) { return r.event && r.event->eventId == eventId; });
    const auto removedReplies = m_threadEvents.removeIf([&](const MatrixEvent &e) { return e.eventId == eventId; });
    if (removed + removedReplies > 0)
        Q_EMIT changed();
}

} // namespace quelt
