/*
 * Keeps one room's events newest first, with a parallel list of falling keys so that lookups by
 * event or transaction id survive insertions at either end. Events from opening, paging and syncs
 * go through addEvent(), which settles own sends, applies redactions, folds edits and reactions
 * into their targets and makes items of the rest. Relations and redactions may arrive before the
 * event they concern, so both are remembered until it turns up. Own sends first show as local
 * echoes and are later matched to the server's copy by transaction id or event id. The history and
 * future requests are coroutines, so after each wait they check the shared m_alive flag before
 * touching the timeline.
 */
#include "Timeline.h"

#include "MatrixClient.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>

namespace quelt::matrix {

Q_LOGGING_CATEGORY(lcTimeline, "quelt.matrix.timeline")

namespace {

// The most events a sync answer after a gap brings into the timeline at once
// (a busy room a client comes back to, or a hostile server); a window never
// shows that many.
constexpr qsizetype kLiveWindow = 1000;

const QString kReplace = QStringLiteral("m.replace");
const QString kAnnotation = QStringLiteral("m.annotation");
const QString kThread = QStringLiteral("m.thread");
const QString kRedaction = QStringLiteral("m.room.redaction");

// The id may sit at the top level of the event or, as in newer room versions, inside its content.
// The top level wins when both are there; an empty result means there is nothing to redact.
QString redactedId(const MatrixEvent &redaction)
{
    if (QString id = redaction.redacts(); !id.isEmpty())
        return id;
    return redaction.content.value(QLatin1String("redacts")).toString();
}

// Relations folded into their target rather than shown as items.
bool isFoldedRelation(const QString &relType) { return relType == kReplace || relType == kAnnotation; }

// "m.relates_to" of an event as sent: text fields only.
struct RelatesTo {
    QString type;
    QString target;
    QString replyTarget; // "m.in_reply_to"'s event, read only without a type
};

// A number or an object where an id belongs reads as empty, so the isEmpty() checks further on
// treat a malformed relation like an absent one.
QString textOf(const QJsonValue &value) { return value.isString() ? value.toString() : QString(); }

RelatesTo readRelatesTo(const MatrixEvent &event)
{
    const auto relates = event.content.value(QLatin1String("m.relates_to"));
    if (!relates.isObject())
        return {};
    const auto object = relates.toObject();
    RelatesTo out{textOf(object.value(QLatin1String("rel_type"))), textOf(object.value(QLatin1String("event_id"))), {}};
    // Thread replies commonly carry "m.in_reply_to" as well, as a fallback. Reading it only
    // without a "rel_type" keeps such an event a thread reply and not a plain reply.
    if (out.type.isEmpty())
        out.replyTarget = textOf(object.value(QLatin1String("m.in_reply_to")).toObject().value(QLatin1String("event_id")));
    return out;
}

// Works on a copy, because events are shared as const and others may hold the original. Content
// and unsigned data exist both as fields and inside the raw JSON, so both forms are changed
// together; the unsigned part is written to the JSON last, once "redacted_because" is in it.
SharedEvent stripForRedaction(const MatrixEvent &original, const QJsonObject &redactionJson)
{
    auto event = original;
    event.content = {};
    event.unsignedData.insert(QStringLiteral("redacted_because"), redactionJson);
    event.json.insert(QStringLiteral("content"), QJsonObject{});
    event.json.insert(QStringLiteral("unsigned"), event.unsignedData);
    return std::make_shared<const MatrixEvent>(std::move(event));
}

// Clears a request-in-flight flag when the request ends, however it ends,
// unless the timeline is gone by then.
struct BusyFlagReset {
    // A copy of the timeline's shared flag, not a pointer to the timeline: a coroutine can end
    // after the timeline is destroyed, and then `flag` points into freed memory and must not be
    // written.
    std::shared_ptr<bool> alive;
    bool *flag;
    ~BusyFlagReset()
    {
        if (*alive)
            *flag = false;
    }
};

} // namespace

namespace {

// The relation the timeline acts on: a plain reply reads as "m.in_reply_to",
// and an event relating to itself relates to nothing.
struct Related {
    QString type;
    QString target;
};

Related relatedOf(const MatrixEvent &event, const RelatesTo &relates)
{
    Related relation{relates.type, relates.target};
    if (relation.type.isEmpty() && !relates.replyTarget.isEmpty())
        relation = {QStringLiteral("m.in_reply_to"), relates.replyTarget};
    // Checked after the reply has been turned into a relation, so a reply to itself is dropped
    // too. Otherwise an event could be folded into itself or wait in the pending set for its own
    // arrival.
    if (!relation.target.isEmpty() && relation.target == event.eventId)
        return {};
    return relation;
}

} // namespace

Timeline::Relation Timeline::relationOf(const MatrixEvent &event)
{
    const auto related = relatedOf(event, readRelatesTo(event));
    return {related.type, related.target};
}

// Gives null for a type that has no list of its own, such as "m.in_reply_to", so a caller passing
// an unchecked type has to test the result.
QList<SharedEvent> *Timeline::listFor(TimelineRelations &set, const QString &relType)
{
    if (relType == kAnnotation)
        return &set.annotations;
    if (relType == kReplace)
        return &set.edits;
    if (relType == kThread)
        return &set.threads;
    return nullptr;
}

// The original content stays in `event`; an edit only covers it here. If the newest edit has no
// "m.new_content" object the original is shown, and a redacted event never shows an edit.
QJsonObject TimelineEvent::displayContent() const
{
    if (latestEdit && !event->isRedacted()) {
        const auto replacement = latestEdit->content.value(QLatin1String("m.new_content"));
        if (replacement.isObject())
            return replacement.toObject();
    }
    return event->content;
}

TimelineEvent TimelineEvent::of(SharedEvent event, EventStatus status)
{
    TimelineEvent item;
    item.status = status;
    item.setEvent(std::move(event));
    return item;
}

TimelineEvent TimelineEvent::of(MatrixEvent event, EventStatus status)
{
    return of(std::make_shared<const MatrixEvent>(std::move(event)), status);
}

// Keeps relType and relTarget in step with the event. They hold the relation as sent, so a plain
// reply leaves both empty here, although relationOf() reports it as "m.in_reply_to".
void TimelineEvent::setEvent(SharedEvent replacement)
{
    event = std::move(replacement);
    auto relates = readRelatesTo(*event);
    relType = std::move(relates.type);
    relTarget = std::move(relates.target);
}

Timeline::Timeline(QString roomId, QString ownUserId, QObject *parent)
    : QObject(parent), m_roomId(std::move(roomId)), m_ownUserId(std::move(ownUserId))
{
}

// Lowering the flag tells suspended requests that their `this` is gone; they hold their own
// reference to the flag, so they can still read it afterwards.
Timeline::~Timeline()
{
    *m_alive = false;
    cancelSubscriptions();
}

void Timeline::cancelSubscriptions()
{
    // Clearing m_typing first means that a second call, such as the destructor's after an explicit
    // one, sends no second notice. The lambda captures nothing and takes its values as parameters,
    // because those are copied into the coroutine and outlive both the lambda and the timeline.
    if (m_typing && m_client) {
        m_typing = false;
        // Runs on after this timeline is gone; a failure only means the
        // server lets the notice expire by itself.
        auto withdraw = [](QPointer<MatrixClient> client, QString roomId) -> QCoro::Task<> {
            try {
                if (client)
                    co_await client->setTyping(roomId, false);
            } catch (const MatrixException &error) {
                qCDebug(lcTimeline) << "withdrawing typing failed:" << error.toString();
            }
        };
        withdraw(m_client, m_roomId);
    }
    for (const auto &connection : std::as_const(m_connections))
        QObject::disconnect(connection);
    m_connections.clear();
    // Signals stay blocked from here on, so a request that is still running and finishes later
    // cannot reach listeners through this timeline.
    blockSignals(true);
}

QCoro::Task<std::unique_ptr<Timeline>> Timeline::open(MatrixClient &client, QString roomId, Options options)
{
    // Checked before anything is created or connected. As this is a coroutine, the exception
    // reaches the caller when it awaits the task.
    if (!isValidRoomId(roomId))
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("not a room id: ") + roomId);
    auto timeline = std::make_unique<Timeline>(roomId, client.userId());
    timeline->m_client = &client;
    timeline->m_options = options;
    // At least one event is asked for, even when the options give zero or a negative number.
    const int limit = std::max(1, options.initialLimit);
    // Follow syncs from the start, so nothing processed while loading is
    // missed; events met twice are recognised by id.
    Timeline *raw = timeline.get();
    timeline->m_connections = {
        QObject::connect(&client, &MatrixClient::synced, raw, [raw](const SyncUpdate &update) { raw->onSynced(update); }),
        QObject::connect(&client, &MatrixClient::sendStarted, raw, &Timeline::onSendStarted),
        QObject::connect(&client, &MatrixClient::sendFinished, raw, &Timeline::onSendFinished),
        QObject::connect(&client, &MatrixClient::eventsDecrypted, raw, &Timeline::onEventsDecrypted),
    };

    if (options.aroundEventId) {
        const auto context = co_await client.getEventContext(roomId, *options.aroundEventId, limit, options.filter);
        // The event itself goes in first, so that what came before it lands below and what came
        // after it lands on top. The order of these three calls is what makes the list come out
        // sorted.
        if (context.event)
            timeline->addOlder({*context.event});
        timeline->addOlder(context.before);
        timeline->addNewer(context.after);
        timeline->m_historyToken = context.start;
        timeline->m_futureToken = context.end;
        // The store is read by an offset from its newest row, which says nothing about a window in
        // the middle of the history. Marking it used up sends requestHistory() straight to the
        // server with the token.
        timeline->m_storeExhausted = true;
        // Without a token for what follows, the window already reaches the newest events and syncs
        // may add to it. Otherwise requestFuture() has to close the distance first.
        timeline->m_atLiveEnd = context.end.isEmpty();
        co_return timeline;
    }

    const auto stored = co_await client.storedTimeline(roomId, 0, limit);
    if (stored.isEmpty()) {
        // No store (or nothing in it yet): what the room holds in memory.
        if (const auto *room = client.room(roomId)) {
            timeline->addNewer(room->timeline());
            if (!room->prevBatch().isEmpty())
                timeline->m_historyToken = room->prevBatch();
        }
        timeline->m_storeExhausted = true;
    } else {
        timeline->addOlder(stored);
        timeline->m_storeOffset = int(stored.size());
        // A short page means the store has no more: with a limit of 20 and 12 rows returned, the
        // offset becomes 12 and the next history request goes to the server.
        timeline->m_storeExhausted = stored.size() < limit;
    }
    co_return timeline;
}

// The hash gives a key that does not change when other items come in below, and a binary search in
// m_keys, sorted from high to low, turns it into today's index. With keys 6, 5, 3 an event of key
// 3 is at index 2. A key whose item was removed is not found and gives -1, so gaps in the keys do
// no harm.
int Timeline::indexOf(const QString &eventId) const
{
    const auto it = m_keyOfEvent.constFind(eventId);
    if (it == m_keyOfEvent.constEnd())
        return -1;
    const auto pos = std::lower_bound(m_keys.cbegin(), m_keys.cend(), *it, std::greater<>());
    return (pos != m_keys.cend() && *pos == *it) ? int(pos - m_keys.cbegin()) : -1;
}

int Timeline::indexOfTransaction(const QString &transactionId) const
{
    const auto it = m_keyOfTransaction.constFind(transactionId);
    if (it == m_keyOfTransaction.constEnd())
        return -1;
    const auto pos = std::lower_bound(m_keys.cbegin(), m_keys.cend(), *it, std::greater<>());
    return (pos != m_keys.cend() && *pos == *it) ? int(pos - m_keys.cbegin()) : -1;
}

// The pointer leads into m_events and is good only until that list next changes. Don't keep it
// across an insertion, a reset or a co_await.
const TimelineEvent *Timeline::find(const QString &eventId) const
{
    const int index = indexOf(eventId);
    return index < 0 ? nullptr : &m_events[index];
}

QList<MatrixEvent> Timeline::relations(const QString &eventId, const QString &relType) const
{
    const auto it = m_relations.constFind(eventId);
    if (it == m_relations.constEnd())
        return {};
    const auto *list = listFor(**it, relType);
    QList<MatrixEvent> out;
    if (!list)
        return out;
    out.reserve(list->size());
    for (const auto &event : *list)
        out.append(*event);
    return out;
}

namespace {

Timeline::RelationLists listsOf(const TimelineRelations *set)
{
    // Empty lists come back as null, so callers test a single pointer for both "no set" and
    // "nothing of this kind". The pointers lead into the shared set and last no longer than it
    // does.
    if (!set)
        return {};
    auto listed = [](const QList<SharedEvent> &list) { return list.isEmpty() ? nullptr : &list; };
    return {listed(set->annotations), listed(set->edits), listed(set->threads)};
}

} // namespace

Timeline::RelationLists Timeline::relationLists(const QString &eventId) const
{
    const auto it = m_relations.constFind(eventId);
    return it == m_relations.constEnd() ? RelationLists{} : listsOf(it->get());
}

// Takes the set straight from the item, sparing the hash lookup by id that the other overload
// makes.
Timeline::RelationLists Timeline::relationLists(const TimelineEvent &item) { return listsOf(item.related.get()); }

// Groups by the reaction's "key" text and leaves out annotations without one. Nothing is merged by
// sender, so two events with the same key from one user count as two.
QHash<QString, QList<MatrixEvent>> Timeline::reactions(const QString &eventId) const
{
    QHash<QString, QList<MatrixEvent>> out;
    const auto *list = relationLists(eventId).annotations;
    if (!list)
        return out;
    for (const auto &event : *list) {
        const auto key = event->content.value(QLatin1String("m.relates_to")).toObject().value(QLatin1String("key"));
        if (key.isString())
            out[key.toString()].append(*event);
    }
    return out;
}

// Takes the larger of what is loaded and what the server bundled with the root. With 3 replies
// loaded and a bundled count of 12 the result is 12; once 13 are loaded it is 13. If the root
// itself is not loaded, only the loaded replies count.
int Timeline::threadReplyCount(const QString &rootEventId) const
{
    const auto *threads = relationLists(rootEventId).threads;
    qsizetype count = threads ? threads->size() : 0;
    if (const auto *root = find(rootEventId)) {
        const auto bundled = root->event->unsignedData.value(QLatin1String("m.relations"))
                                 .toObject()
                                 .value(kThread)
                                 .toObject()
                                 .value(QLatin1String("count"));
        if (bundled.isDouble())
            count = std::max<qsizetype>(count, qsizetype(bundled.toDouble()));
    }
    return int(count);
}

int Timeline::pendingRelationCount() const
{
    qsizetype count = 0;
    for (const auto &list : m_pending)
        count += list.size();
    return int(count);
}

// Makes the set on first use, even for a target that is not loaded; insertItem() links it when the
// target arrives. The set lives behind a shared pointer, so the returned reference stays good when
// m_relations grows.
TimelineRelations &Timeline::relationsFor(const QString &targetId)
{
    auto &set = m_relations[targetId];
    if (!set) {
        set = std::make_shared<TimelineRelations>();
        if (const int index = indexOf(targetId); index >= 0)
            m_events[index].related = set;
    }
    return *set;
}

// Newer items take a rising key and older ones a falling key, so m_keys stays sorted from high to
// low and no existing item has to be renumbered when paging back. m_events and m_keys must be
// changed together, as index i in one belongs to index i in the other.
void Timeline::insertItem(TimelineEvent item, Side side, bool notify)
{
    const qint64 key = side == Side::Newer ? ++m_newestKey : --m_oldestKey;
    if (!item.eventId().isEmpty()) {
        m_keyOfEvent.insert(item.eventId(), key);
        // Thread replies may have come before their root.
        if (!m_relations.isEmpty())
            item.related = m_relations.value(item.eventId());
    }
    if (!item.transactionId().isEmpty())
        m_keyOfTransaction.insert(item.transactionId(), key);
    int index = 0;
    if (side == Side::Newer) {
        // Own sends not yet synced stay the newest: the server put this
        // event before them. They move up one place each, and the event takes
        // the oldest one's place.
        int echoes = 0;
        if (item.status == EventStatus::Synced)
            while (echoes < m_events.size() && m_events[echoes].status != EventStatus::Synced)
                ++echoes;
        m_events.insert(echoes, std::move(item));
        m_keys.insert(echoes, key);
        // Sorts the keys again after the insertion. With two echoes of keys 5 and 4 above an item
        // of key 3, a new event gets key 6 and the list reads 5, 4, 6, 3; the swaps make it 6, 4,
        // 5, 3 and then 6, 5, 4, 3.
        for (int i = 0; i < echoes; ++i)
            std::swap(m_keys[i], m_keys[echoes]);
        // The echoes and the new event now have other keys than the hashes recorded, so each is
        // entered again under both its ids. Left out, lookups would find a neighbour instead.
        for (int i = 0; i <= echoes; ++i) {
            if (!m_events[i].eventId().isEmpty())
                m_keyOfEvent.insert(m_events[i].eventId(), m_keys[i]);
            if (!m_events[i].transactionId().isEmpty())
                m_keyOfTransaction.insert(m_events[i].transactionId(), m_keys[i]);
        }
        index = echoes;
    } else {
        m_events.append(std::move(item));
        m_keys.append(key);
        index = int(m_events.size()) - 1;
    }
    if (notify)
        emit inserted(index);
}

void Timeline::onEventsDecrypted(const QString &roomId, const QList<MatrixEvent> &events)
{
    if (roomId != m_roomId)
        return;
    for (const auto &event : events) {
        const int index = indexOf(event.eventId);
        // Only an item still shown as encrypted is replaced, so a repeated announcement changes
        // nothing. The item keeps its place, its status and its relations.
        if (index < 0 || m_events[index].event->type != QLatin1String("m.room.encrypted"))
            continue;
        m_events[index].setEvent(std::make_shared<const MatrixEvent>(event));
        emit changed(index);
    }
}

void Timeline::notifyChanged(const QString &eventId, bool notify)
{
    if (!notify)
        return;
    const int index = indexOf(eventId);
    if (index >= 0)
        emit changed(index);
}

// Returns true only when a new item was inserted; the history and future requests count by that.
// The checks run in a fixed order: first ids already known, then redactions, then relations to
// fold, and last a new item. With `notify` off no signals are sent, and the caller emits updated()
// once for the whole batch.
bool Timeline::addEvent(const MatrixEvent &incoming, Side side, bool notify)
{
    if (incoming.eventId.isEmpty())
        return false;
    // Known already: only an own send still waiting for its sync changes.
    if (const int index = indexOf(incoming.eventId); index >= 0) {
        auto &item = m_events[index];
        if (item.status != EventStatus::Synced) {
            item.setEvent(std::make_shared<const MatrixEvent>(incoming));
            item.status = EventStatus::Synced;
            m_outgoing.remove(incoming.transactionId);
            if (notify)
                emit changed(index);
            // The local echo was inserted without being entered under its thread root, so this
            // happens now that the server's copy is here. Pending relations need no look:
            // onSendFinished() applied them when the event id became known.
            recordThreadReply(item.event, relationOf(incoming), notify);
        }
        return false;
    }
    if (!incoming.transactionId.isEmpty()) {
        // The sync came before the answer to the send, so the echo has no event id yet and is
        // found by its transaction. It keeps its key, is registered under the new id, and then
        // collects the relations that were waiting for that id.
        if (const int index = indexOfTransaction(incoming.transactionId); index >= 0) {
            auto &item = m_events[index];
            item.setEvent(std::make_shared<const MatrixEvent>(incoming));
            item.status = EventStatus::Synced;
            m_keyOfEvent.insert(incoming.eventId, m_keys[index]);
            if (!item.related)
                item.related = m_relations.value(incoming.eventId);
            m_outgoing.remove(incoming.transactionId);
            if (notify)
                emit changed(index);
            recordThreadReply(item.event, relationOf(incoming), notify);
            applyPendingFor(incoming.eventId, notify);
            return false;
        }
    }
    // Known already as a relation, folded or waiting for its target: an
    // event under the same id again is that relation again, never a new item
    // nor a relation of another target (the list keys edited items by their
    // edit's id).
    if (m_relationTarget.contains(incoming.eventId) || m_pendingTarget.contains(incoming.eventId))
        return false;
    if (incoming.type == kRedaction) {
        applyRedaction(incoming, notify);
        return false;
    }
    // One look into the content: this runs for every event of every page.
    auto relates = readRelatesTo(incoming);
    const auto related = relatedOf(incoming, relates);
    const Relation relation{related.type, related.target};
    if (isFoldedRelation(relation.type)) {
        foldRelation(std::make_shared<const MatrixEvent>(incoming), relation, notify);
        return false;
    }

    TimelineEvent item;
    // When paging back, a redaction is met before the event it removes. The id was kept in
    // m_redacted, so the event goes in already emptied. The redaction itself is no longer at hand,
    // so a minimal object naming the id stands in for it.
    if (m_redacted.contains(incoming.eventId) && !incoming.isRedacted())
        item.event = stripForRedaction(incoming, QJsonObject{{QStringLiteral("redacts"), incoming.eventId}});
    else
        item.event = std::make_shared<const MatrixEvent>(incoming);
    // The item stores the relation as sent, while `relation` above holds its own copies with
    // replies resolved, so moving the strings out is fine at this point.
    item.relType = std::move(relates.type);
    item.relTarget = std::move(relates.target);
    const SharedEvent shared = item.event;
    insertItem(std::move(item), side, notify);

    recordThreadReply(shared, relation, notify);
    // Must follow insertItem(): foldRelation() looks the target up by index and would put the
    // relations back into the pending set if the item were not there yet.
    applyPendingFor(incoming.eventId, notify);
    return true;
}

// A thread reply is both an item of its own and an entry in its root's list. The root need not be
// loaded, unlike the target of an edit or a reaction. m_relationTarget keeps a reply from being
// entered twice.
void Timeline::recordThreadReply(const SharedEvent &event, const Relation &relation, bool notify)
{
    if (relation.type != kThread || relation.target.isEmpty() || m_relationTarget.contains(event->eventId))
        return;
    relationsFor(relation.target).threads.append(event);
    m_relationTarget.insert(event->eventId, relation.target);
    notifyChanged(relation.target, notify);
}

// Returns whether the target now looks different. A relation that is redacted, waiting, already
// known or not allowed to take effect gives false.
bool Timeline::foldRelation(SharedEvent event, const Relation &relation, bool notify)
{
    if (m_redacted.contains(event->eventId))
        return false;
    const QString &target = relation.target;
    const QString &relType = relation.type;
    if (target.isEmpty())
        return false;
    const int index = indexOf(target);
    if (index < 0) {
        // The target may come with an older page or a later sync.
        if (m_pendingTarget.contains(event->eventId))
            return false;
        m_pendingTarget.insert(event->eventId, target);
        m_pending[target].append(PendingRelation{std::move(event), relType});
        return false;
    }
    if (relType != kAnnotation && relType != kReplace && relType != kThread)
        return false;
    auto &group = *listFor(relationsFor(target), relType);
    for (const auto &known : std::as_const(group))
        if (known->eventId == event->eventId)
            return false;
    // Lets applyRedaction() find the group from the relation's own id, and lets addEvent() drop
    // the same event when it comes again.
    m_relationTarget.insert(event->eventId, target);

    auto &item = m_events[index];
    bool shown = true;
    if (relType == kReplace) {
        // Only the sender may edit an event, and a redacted event stays empty.
        shown = event->sender == item.event->sender && !item.isRedacted();
        // The latest timestamp wins, whatever order the edits arrive in: with 200 in place, an
        // edit of 150 changes nothing. On equal times the one handled last is taken. An edit from
        // another sender is still listed in the group but not shown.
        if (shown && (!item.latestEdit || event->originServerTs >= item.latestEdit->originServerTs))
            item.latestEdit = event;
    }
    group.append(std::move(event));
    if (shown && notify)
        emit changed(index);
    return shown;
}

void Timeline::applyRedaction(const MatrixEvent &redaction, bool notify)
{
    const QString target = redactedId(redaction);
    if (target.isEmpty())
        return;
    // Remembered whether or not the target is loaded, as it may come later. Both addEvent() and
    // foldRelation() look here.
    m_redacted.insert(target);

    // A relation: drop it from its group and refresh its target.
    if (const auto parent = m_relationTarget.take(target); !parent.isEmpty()) {
        auto &groups = relationsFor(parent);
        for (auto *group : {&groups.annotations, &groups.edits, &groups.threads})
            group->removeIf([&](const SharedEvent &e) { return e->eventId == target; });
        if (const int index = indexOf(parent); index >= 0) {
            auto &item = m_events[index];
            // Falls back to the best edit left, by the same rule as foldRelation(). With edits at
            // 100, 200 and 300, redacting the last brings back the one at 200; redacting the only
            // one shows the original again.
            if (item.latestEdit && item.latestEdit->eventId == target) {
                item.latestEdit.reset();
                for (const auto &edit : std::as_const(groups.edits))
                    if (edit->sender == item.event->sender &&
                        (!item.latestEdit || edit->originServerTs >= item.latestEdit->originServerTs))
                        item.latestEdit = edit;
            }
            if (notify)
                emit changed(index);
        }
    }
    // A relation still waiting for its target.
    if (const auto waitingFor = m_pendingTarget.take(target); !waitingFor.isEmpty()) {
        auto &waiting = m_pending[waitingFor];
        waiting.removeIf([&](const PendingRelation &p) { return p.event->eventId == target; });
        if (waiting.isEmpty())
            m_pending.remove(waitingFor);
    }

    if (const int index = indexOf(target); index >= 0) {
        auto &item = m_events[index];
        // An item that is already redacted is left alone, so a redaction met twice sends no second
        // signal. Edits are dropped along with the content.
        if (!item.isRedacted()) {
            item.setEvent(stripForRedaction(*item.event, redaction.json));
            item.latestEdit.reset();
            if (notify)
                emit changed(index);
        }
    }
}

void Timeline::applyPendingFor(const QString &eventId, bool notify)
{
    if (m_pending.isEmpty())
        return;
    // The list is taken out of the hash before folding, because foldRelation() may itself write to
    // m_pending. Each id also leaves m_pendingTarget first, or a relation that has to wait again
    // would be dropped as a duplicate.
    auto waiting = m_pending.take(eventId);
    for (auto &pending : waiting) {
        m_pendingTarget.remove(pending.event->eventId);
        const Relation relation{pending.type, eventId};
        foldRelation(std::move(pending.event), relation, notify);
    }
}

// Expects the oldest event first, since each one is put on top of those before it. addOlder()
// needs the opposite order, as it appends at the bottom.
void Timeline::addNewer(const QList<MatrixEvent> &chronological)
{
    m_keyOfEvent.reserve(m_keyOfEvent.size() + chronological.size());
    m_relationTarget.reserve(m_relationTarget.size() + chronological.size());
    for (const auto &event : chronological)
        addEvent(event, Side::Newer, true);
}

void Timeline::addOlder(const QList<MatrixEvent> &newestFirst)
{
    // Relations come before (newer than) their targets when paging back, so
    // they wait in the pending set until the target arrives.
    m_keyOfEvent.reserve(m_keyOfEvent.size() + newestFirst.size());
    m_relationTarget.reserve(m_relationTarget.size() + newestFirst.size());
    for (const auto &event : newestFirst)
        addEvent(event, Side::Older, true);
}

// Keeps m_redacted, so events loaded again still come out emptied, and m_outgoing, so failed sends
// can still be resent. The key counters run on as well.
void Timeline::reset()
{
    // Own sends not yet back from the server stay on top.
    QList<TimelineEvent> own;
    // m_events runs newest first, so prepending gives the own sends oldest first, the order in
    // which insertItem() has to get them to restore their places.
    for (const auto &item : std::as_const(m_events))
        if (item.status != EventStatus::Synced)
            own.prepend(item);
    m_events.clear();
    m_keys.clear();
    m_keyOfEvent.clear();
    m_keyOfTransaction.clear();
    m_relations.clear();
    m_relationTarget.clear();
    m_pending.clear();
    m_pendingTarget.clear();
    for (auto &item : own) {
        item.related.reset();
        insertItem(std::move(item), Side::Newer, false);
    }
}

void Timeline::applySync(const JoinedRoomUpdate &update)
{
    if (update.roomId != m_roomId)
        return;
    // New items would leave a hole between the window and themselves. They are fetched by
    // requestFuture() once the user moves forward.
    if (!m_atLiveEnd) {
        // Away from the live end new items are not shown, but what they do
        // to loaded events (edits, reactions, redactions) still applies.
        for (const auto &event : update.timeline)
            if (event.type == kRedaction || isFoldedRelation(relationOf(event).type) ||
                indexOfTransaction(event.transactionId) >= 0)
                addEvent(event, Side::Newer, true);
        return;
    }
    if (update.limited) {
        // A gap: the loaded events no longer join on to the new ones. Of
        // more news than a window shows only the newest are taken, as when
        // the room is opened: the older ones come from the server, from the
        // oldest one taken, once the user scrolls to them.
        const qsizetype first = std::max<qsizetype>(0, update.timeline.size() - kLiveWindow);
        reset();
        for (qsizetype i = 0; i < first; ++i) {
            // An own send among those left out still settles.
            const MatrixEvent &event = update.timeline.at(i);
            if (!event.transactionId.isEmpty() && indexOfTransaction(event.transactionId) >= 0)
                addEvent(event, Side::Newer, false);
        }
        for (qsizetype i = first; i < update.timeline.size(); ++i)
            addEvent(update.timeline.at(i), Side::Newer, false);
        // The answer's token points before its first event, so using it would jump over the events
        // left out. Without a token, requestHistory() asks the server where the oldest loaded
        // event sits. An empty token is also stored as none, for the same effect.
        if (first > 0)
            m_historyToken.reset();
        else
            m_historyToken = update.prevBatch.isEmpty() ? std::nullopt : std::optional<QString>(update.prevBatch);
        m_storeExhausted = true;
        m_historyEnd = false;
        emit updated();
        return;
    }
    addNewer(update.timeline);
}

void Timeline::onSynced(const SyncUpdate &update)
{
    if (!update.sync)
        return;
    for (const auto &room : update.sync->joined)
        if (room.roomId == m_roomId)
            applySync(room);
}

QCoro::Task<int> Timeline::requestHistory(int count)
{
    // One request at a time: a second call while the first is waiting returns 0 at once, as does a
    // call after the start of the history was reached.
    if (m_historyEnd || m_requestingHistory || !m_client)
        co_return 0;
    count = std::max(1, count);
    m_requestingHistory = true;
    auto alive = m_alive;
    const BusyFlagReset done{alive, &m_requestingHistory};

    int added = 0;
    // The store first: syncs may push rows down while paging, so an offset
    // can only lag behind (events met again are skipped), never jump ahead.
    while (added < count && !m_storeExhausted) {
        const auto page = co_await m_client->storedTimeline(m_roomId, m_storeOffset, count - added);
        // The timeline may have been destroyed during the wait, so no member may be touched before
        // this check. The same holds after each co_await below.
        if (!*alive)
            co_return 0;
        m_storeOffset += int(page.size());
        // Compared before the loop raises `added`. Asked for 30, a page of 20 ends the store; if 5
        // of those were known, `added` becomes 15 and the server is asked for the other 15.
        if (page.size() < count - added)
            m_storeExhausted = true;
        for (const auto &event : page)
            added += addEvent(event, Side::Older, false) ? 1 : 0;
    }
    while (added < count && !m_historyEnd) {
        if (!m_historyToken) {
            // Ask where the oldest loaded event sits in the room's history.
            QString oldest;
            // Local echoes that have no event id yet are passed over, as the server could not
            // place them.
            for (auto it = m_events.crbegin(); it != m_events.crend() && oldest.isEmpty(); ++it)
                oldest = it->eventId();
            if (!oldest.isEmpty()) {
                const auto context = co_await m_client->getEventContext(m_roomId, oldest, 0);
                if (!*alive)
                    co_return 0;
                m_historyToken = context.start;
            } else {
                // No loaded event has an id, so an empty token is sent instead. It differs from
                // "no token": the loop does not ask for a position again.
                m_historyToken = QString();
            }
        }
        const auto page =
            co_await m_client->getRoomMessages(m_roomId, *m_historyToken, Direction::Backward, count - added, m_options.filter);
        if (!*alive)
            co_return 0;
        for (const auto &event : page.chunk)
            added += addEvent(event, Side::Older, false) ? 1 : 0;
        // A page without events or without an end token is taken as the start of the room's
        // history, and later calls return at once.
        if (!page.end || page.chunk.isEmpty())
            m_historyEnd = true;
        else
            m_historyToken = page.end;
    }
    emit updated();
    co_return added;
}

QCoro::Task<int> Timeline::requestFuture(int count)
{
    if (m_atLiveEnd || m_requestingFuture || !m_client)
        co_return 0;
    m_requestingFuture = true;
    auto alive = m_alive;
    const BusyFlagReset done{alive, &m_requestingFuture};

    const auto page = co_await m_client->getRoomMessages(m_roomId, m_futureToken.value_or(QString()),
                                                         Direction::Forward, std::max(1, count), m_options.filter);
    if (!*alive)
        co_return 0;
    int added = 0;
    for (const auto &event : page.chunk)
        added += addEvent(event, Side::Newer, false) ? 1 : 0;
    // Nothing further ahead: from now on applySync() adds new events itself and this method
    // returns 0.
    if (!page.end || page.chunk.isEmpty())
        m_atLiveEnd = true;
    else
        m_futureToken = page.end;
    emit updated();
    co_return added;
}

// Adds no item itself. The echo comes from the client's sendStarted signal, so sends made directly
// through the client appear in the timeline too.
QCoro::Task<QString> Timeline::sendEvent(QString type, QJsonObject content, QString transactionId)
{
    if (!m_client)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the timeline has no client"));
    co_return co_await m_client->sendRoomEvent(m_roomId, type, content, transactionId);
}

QCoro::Task<QString> Timeline::sendMessage(OutgoingMessage message, QString transactionId)
{
    co_return co_await sendEvent(QStringLiteral("m.room.message"), messageContent(message), transactionId);
}

void Timeline::onSendStarted(const QString &roomId, const QString &transactionId, const QString &type,
                             const QJsonObject &content)
{
    if (roomId != m_roomId || transactionId.isEmpty())
        return;
    // A known transaction is a send going out again. Only a failed one goes back to Sending, in
    // its old place; no second echo is made.
    if (const int index = indexOfTransaction(transactionId); index >= 0) {
        auto &item = m_events[index];
        if (item.status == EventStatus::Error) {
            item.status = EventStatus::Sending;
            // A refused send goes again as the user edited it.
            if (item.event->content != content) {
                auto edited = *item.event;
                edited.content = content;
                edited.json.insert(QStringLiteral("content"), content);
                item.event = std::make_shared<const MatrixEvent>(std::move(edited));
                // Replaces the kept content too, so that a later resend() sends the edited text
                // and not the first one.
                m_outgoing.insert(transactionId, QJsonObject{{QStringLiteral("type"), type},
                                                             {QStringLiteral("content"), content}});
            }
            emit changed(index);
        }
        return;
    }
    if (type == kRedaction)
        return;
    const auto relates = content.value(QLatin1String("m.relates_to")).toObject();
    // Edits and reactions get no echo, as they are not items. They show on their target once the
    // sync brings them.
    if (isFoldedRelation(relates.value(QLatin1String("rel_type")).toString()))
        return;
    MatrixEvent echo;
    echo.type = type;
    echo.sender = m_ownUserId;
    echo.roomId = m_roomId;
    echo.originServerTs = QDateTime::currentMSecsSinceEpoch();
    echo.content = content;
    echo.transactionId = transactionId;
    echo.unsignedData.insert(QStringLiteral("transaction_id"), transactionId);
    echo.json = QJsonObject{{QStringLiteral("type"), type},
                            {QStringLiteral("sender"), m_ownUserId},
                            {QStringLiteral("room_id"), m_roomId},
                            {QStringLiteral("origin_server_ts"), echo.originServerTs},
                            {QStringLiteral("content"), content},
                            {QStringLiteral("unsigned"), echo.unsignedData}};
    // Kept for resend() until the sync confirms the event or the user cancels it.
    m_outgoing.insert(transactionId, QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("content"), content}});
    insertItem(TimelineEvent::of(std::move(echo), EventStatus::Sending), Side::Newer, true);
}

void Timeline::onSendFinished(const QString &roomId, const QString &transactionId, const QString &eventId)
{
    if (roomId != m_roomId)
        return;
    const int index = indexOfTransaction(transactionId);
    if (index < 0)
        return;
    auto &item = m_events[index];
    if (item.status == EventStatus::Synced)
        return; // the sync was quicker than the answer
    // An empty event id is how a failed send is reported. The item stays in the list as Error
    // until it is resent, cancelled or confirmed by a sync.
    if (eventId.isEmpty()) {
        item.status = EventStatus::Error;
        emit changed(index);
        return;
    }
    item.status = EventStatus::Sent;
    auto sent = *item.event;
    sent.eventId = eventId;
    sent.json.insert(QStringLiteral("event_id"), eventId);
    item.event = std::make_shared<const MatrixEvent>(std::move(sent));
    // Registers the id under the item's present key, so that the sync's copy is recognised by id
    // in addEvent() and not inserted a second time.
    m_keyOfEvent.insert(eventId, m_keys[index]);
    if (!item.related)
        item.related = m_relations.value(eventId);
    emit changed(index);
    // Someone may have reacted to the event before this answer came; such relations were waiting
    // under its id.
    applyPendingFor(eventId, true);
}

// Takes only a failed send whose content is still kept. The same transaction id is used again,
// which lets the server recognise a repeat and onSendStarted() find the existing item.
QCoro::Task<QString> Timeline::resend(QString transactionId)
{
    const int index = indexOfTransaction(transactionId);
    if (index < 0 || m_events[index].status != EventStatus::Error || !m_outgoing.contains(transactionId) || !m_client)
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("no failed send with that id"));
    const auto outgoing = m_outgoing.value(transactionId);
    // Named, not temporaries: GCC 12 mishandles temporaries inside co_await.
    const QString type = outgoing.value(QLatin1String("type")).toString();
    const QJsonObject content = outgoing.value(QLatin1String("content")).toObject();
    co_return co_await m_client->sendRoomEvent(m_roomId, type, content, transactionId);
}

// Only a failed send can be taken back, as one under way may still reach the server. The item
// leaves both parallel lists; the gap this leaves in the keys does not disturb lookups.
bool Timeline::cancelSend(const QString &transactionId)
{
    const int index = indexOfTransaction(transactionId);
    if (index < 0 || m_events[index].status != EventStatus::Error)
        return false;
    m_keyOfTransaction.remove(transactionId);
    m_outgoing.remove(transactionId);
    m_events.removeAt(index);
    m_keys.removeAt(index);
    emit removed(index);
    return true;
}

QCoro::Task<> Timeline::setTyping(bool typing, std::chrono::milliseconds timeout)
{
    if (!m_client)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the timeline has no client"));
    // Noted before the wait, so that a timeline closed while the request is running still
    // withdraws the notice.
    m_typing = typing;
    co_await m_client->setTyping(m_roomId, typing, timeout);
}

QCoro::Task<> Timeline::setReadMarker(QString eventId, QString threadId)
{
    if (!m_client)
        throw MatrixException(MatrixException::Kind::Cancelled, QStringLiteral("the timeline has no client"));
    co_await m_client->setReadMarker(m_roomId, eventId, threadId);
}

} // namespace quelt::matrix
