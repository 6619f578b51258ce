#include "MessageItemsBuilder.h"

#include "ChatRenderParametersManager.h"
#include "ChatSendingManager.h"

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <unordered_set>

namespace quelt {

Q_LOGGING_CATEGORY(lcMessageItems, "quelt.chat.messagelist")

namespace {

const QString kReaction = QStringLiteral("m.reaction");
const QString kAnnotation = QStringLiteral("m.annotation");
const QString kReplace = QStringLiteral("m.replace");
const QString kThread = QStringLiteral("m.thread");
const QString kRedaction = QStringLiteral("m.room.redaction");
const QString kEncrypted = QStringLiteral("m.room.encrypted");
const QString kGroupCall = QStringLiteral("com.famedly.call.member");

const QRegularExpression &parentPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^ParentEvent:(.+)$"));
    return pattern;
}

std::optional<QString> parentOf(const QJsonValue &reason)
{
    if (!reason.isString())
        return std::nullopt;
    const auto match = parentPattern().match(reason.toString());
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

bool hasMembers(const QJsonValue &memberships) { return memberships.isArray() && !memberships.toArray().isEmpty(); }

QString textAt(const QJsonObject &object, QLatin1String key);

// Local calendar days of time stamps. Converting to local time is slow and
// neighbouring events mostly share a day, so the last day's span is kept.
class DayOf {
public:
    QDate operator()(qint64 ts)
    {
        if (m_day.isValid() && ts >= m_start && ts < m_end)
            return m_day;
        m_day = QDateTime::fromMSecsSinceEpoch(ts).date();
        m_start = QDateTime(m_day, QTime(0, 0)).toMSecsSinceEpoch();
        m_end = QDateTime(m_day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
        if (ts < m_start || ts >= m_end) // a day cut short by a time zone change
            m_start = m_end = ts;
        return m_day;
    }

private:
    QDate m_day;
    qint64 m_start = 0;
    qint64 m_end = 0;
};

QDate dayOf(qint64 ts) { return QDateTime::fromMSecsSinceEpoch(ts).date(); }

struct Relation {
    QString type;
    QString target;
};

// One look into "m.relates_to": the relation type ("m.in_reply_to" for a
// plain reply) and the related event.
Relation relationOf(const matrix::MatrixEvent &event)
{
    const auto relates = event.content.value(QLatin1String("m.relates_to"));
    if (!relates.isObject())
        return {};
    const auto object = relates.toObject();
    Relation relation{textAt(object, QLatin1String("rel_type")), textAt(object, QLatin1String("event_id"))};
    if (relation.type != QLatin1String("m.thread")) {
        const auto reply = object.value(QLatin1String("m.in_reply_to"));
        if (reply.isObject()) {
            if (relation.type.isEmpty())
                relation.type = QStringLiteral("m.in_reply_to");
            if (relation.target.isEmpty())
                relation.target = textAt(reply.toObject(), QLatin1String("event_id"));
        }
    }
    return relation;
}

// The same from what the timeline read of the event when it came in: only
// a relation lacking its event looks into the content again.
Relation relationOf(const matrix::TimelineEvent &item)
{
    Relation relation{item.relType, item.relTarget};
    if (relation.target.isEmpty() && !relation.type.isEmpty() && relation.type != QLatin1String("m.thread")) {
        const auto reply = item.event->content.value(QLatin1String("m.relates_to"))
                               .toObject()
                               .value(QLatin1String("m.in_reply_to"));
        if (reply.isObject())
            relation.target = textAt(reply.toObject(), QLatin1String("event_id"));
    }
    return relation;
}

QDateTime midnight(QDate day) { return QDateTime(day, QTime(0, 0)); }

bool typeStartsWithAny(const QString &type, std::initializer_list<QLatin1String> prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(), [&](QLatin1String p) { return type.startsWith(p); });
}

bool isUserCallType(const QString &type)
{
    return type == QLatin1String("m.call.reject") || type == QLatin1String("m.call.hangup") ||
           type == QLatin1String("m.call.invite");
}

bool isVisibleType(const QString &type)
{
    if (type == QLatin1String("m.room.message"))
        return true;
    if (typeStartsWithAny(type, {QLatin1String("ever.room"), QLatin1String("m.room.redaction"),
                                 QLatin1String("org.matrix.call"), QLatin1String("org.matrix.msc3401"),
                                 QLatin1String("chat.quelt.nft")}))
        return false;
    if (type.startsWith(QLatin1String("m.call")))
        return isUserCallType(type);
    return true;
}

QString textAt(const QJsonObject &object, QLatin1String key)
{
    const auto value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

// The thread an event belongs to, from its relation, a "threadRootEventId"
// or the relation inside its "m.new_content"; empty for none.
QString threadRootOf(const matrix::MatrixEvent &event, const Relation &relation)
{
    if (relation.type == kThread)
        return relation.target;

    if (const auto root = textAt(event.content, QLatin1String("threadRootEventId")); !root.isEmpty())
        return root;
    if (!event.content.contains(QLatin1String("m.new_content")))
        return {};
    const auto relates = event.content.value(QLatin1String("m.new_content"))
                             .toObject()
                             .value(QLatin1String("m.relates_to"))
                             .toObject();
    if (textAt(relates, QLatin1String("rel_type")) == kThread)
        return textAt(relates, QLatin1String("event_id"));
    return {};
}

} // namespace

QString parentEventReason(const QString &parentId) { return QStringLiteral("ParentEvent:") + parentId; }

std::optional<QString> parseDeleteReason(const matrix::MatrixEvent &event)
{
    if (auto parent = parentOf(event.content.value(QLatin1String("reason"))))
        return parent;
    if (const auto redacts = event.content.value(QLatin1String("redacts")); redacts.isString())
        return redacts.toString();
    if (QString id = event.redacts(); !id.isEmpty())
        return id;
    const auto because = event.unsignedData.value(QLatin1String("redacted_because")).toObject();
    return parentOf(because.value(QLatin1String("content")).toObject().value(QLatin1String("reason")));
}

matrix::MatrixEvent displayEventOf(const matrix::TimelineEvent &item)
{
    if (!item.latestEdit || item.isRedacted())
        return *item.event;
    matrix::MatrixEvent display = *item.latestEdit;
    display.type = QStringLiteral("m.room.message");
    const auto newContent = item.latestEdit->content.value(QLatin1String("m.new_content"));
    if (newContent.isObject()) {
        display.content = newContent.toObject();
        // An edit changes what a message says, not what it answers: the
        // relation stays the original's, so an edited reply keeps its quote.
        const auto relation = item.event->content.value(QLatin1String("m.relates_to"));
        if (relation.isObject())
            display.content.insert(QStringLiteral("m.relates_to"), relation);
        else
            display.content.remove(QStringLiteral("m.relates_to"));
    }
    return display;
}

bool isSystemEvent(const matrix::MatrixEvent &event)
{
    if (event.isRedacted())
        return true;
    const QString &type = event.type;
    if (type == QLatin1String("m.room.message") ||
        (!type.startsWith(QLatin1String("m.room.")) && !type.startsWith(QLatin1String("chat.quelt."))))
        return false;
    return typeStartsWithAny(
        event.type,
        {QLatin1String("m.room.create"), QLatin1String("m.room.member"), QLatin1String("m.room.power_levels"),
         QLatin1String("m.room.join_rules"), QLatin1String("m.room.name"), QLatin1String("m.room.guest_access"),
         QLatin1String("m.room.history_visibility"), QLatin1String("m.room.encryption"),
         QLatin1String("m.room.avatar"), QLatin1String("m.room.topic"), QLatin1String("m.room.encrypted"),
         QLatin1String("m.room.canonical_alias"), QLatin1String("m.room.tombstone"), QLatin1String("m.room.aliases"),
         QLatin1String("m.room.pinned_events"), QLatin1String("chat.quelt.room.token"),
         QLatin1String("chat.quelt.nft")});
}

bool isGroupCallEvent(const matrix::MatrixEvent &event) { return event.type.startsWith(kGroupCall); }

bool isUserCallEvent(const matrix::MatrixEvent &event) { return isUserCallType(event.type); }

namespace {

bool isVisibleEvent(const matrix::MatrixEvent &display, const matrix::MatrixEvent &event, const Relation &relation,
                    const MessageItemsBuilder::Inputs &inputs)
{
    bool shown = false;
    if (display.type == kEncrypted && !display.isRedacted())
        shown = true;
    else if (isVisibleType(display.type))
        shown = !isSystemEvent(display) || inputs.showSystemMessages;
    if (!shown)
        return false;
    // The first-sent event holds the thread relation; an edit's new content
    // usually does not repeat it.
    QString root = threadRootOf(event, relation);
    if (root.isEmpty() && &display != &event)
        root = threadRootOf(display, relationOf(display));
    // An event naming itself its thread's root is in no thread (and, in its
    // own thread's list, only the root item).
    if (root == event.eventId || root == display.eventId)
        root.clear();
    if (!inputs.threadEvent)
        return root.isEmpty();
    return root == inputs.threadEvent->eventId;
}

} // namespace

struct MessageItemsBuilder::Pass {
    std::unordered_set<QString, QStringKeyHash> consumed;
    QHash<QDate, int> titles; // day -> titles made for it so far
    QHash<QString, QList<SharedEvent>> collected; // target id -> annotations met on the way
    // Display forms of edited messages made or kept by this rebuild.
    QHash<QString, DisplayForm> displays;
};

SharedEvent MessageItemsBuilder::displayOf(const matrix::TimelineEvent &item, Pass &pass)
{
    // The display form depends on the newest edit only: reuse the last
    // rebuild's while that edit is the same event.
    const QString &key = item.latestEdit->eventId;
    auto known = m_displays.constFind(key);
    DisplayForm form;
    if (known != m_displays.cend() && known->edit == item.latestEdit)
        form = *known;
    else
        form = {item.latestEdit, std::make_shared<const matrix::MatrixEvent>(displayEventOf(item))};
    pass.displays.insert(key, form);
    return form.display;
}

MessageUiModels MessageItemsBuilder::build(const MessagesData &data, const Inputs &inputs)
{
    Pass pass;
    pass.displays.reserve(m_displays.size());
    MessageUiModels result;
    result.topItems = buildHalf(data.topList, false, QDate(), pass, inputs);

    // The bottom half continues the day of the item nearest the centre,
    // whatever its kind: a title there would repeat the top half's title of
    // that day (and its key).
    QDate startDay;
    if (!result.topItems.isEmpty()) {
        startDay = std::visit(
            [](const auto &item) -> QDate {
                using T = std::decay_t<decltype(item)>;
                if constexpr (std::is_same_v<T, ChatMessageUiModel>)
                    return dayOf(item.event->originServerTs);
                else if constexpr (std::is_same_v<T, ChatProcessingMessageUiModel>)
                    return dataOf(*item.processingMessage).date.toLocalTime().date();
                else if constexpr (std::is_same_v<T, ChatSectionTitleUiModel>)
                    return item.date.date();
                else
                    return dayOf(item.event->originServerTs);
            },
            result.topItems.first());
    }
    result.bottomItems = buildHalf(data.bottomList, true, startDay, pass, inputs);

    // Read only now: matching echoes above takes items off the sending queue.
    if (inputs.timeline && inputs.live && inputs.timeline->isAtLiveEnd()) {
        const std::optional<QString> threadRoot =
            inputs.threadEvent ? std::optional<QString>(inputs.threadEvent->eventId) : std::nullopt;
        auto pending = buildSendingUiModels(inputs.sending, inputs.timeline->roomId(), threadRoot, inputs.ownUserId,
                                            inputs.timeline);
        if (!pending.isEmpty()) {
            if (!result.bottomItems.isEmpty()) {
                result.bottomItems.append(pending);
                checkAnimation(result.bottomItems.last());
            } else {
                // The newest pending item nearest the centre, in one pass.
                QList<ChatUiModel> top;
                top.reserve(pending.size() + result.topItems.size());
                for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                    top.append(std::move(*it));
                for (auto &item : result.topItems)
                    top.append(std::move(item));
                result.topItems = std::move(top);
                checkAnimation(result.topItems.first());
            }
        } else if (!result.bottomItems.isEmpty()) {
            checkAnimation(result.bottomItems.last());
        } else if (!result.topItems.isEmpty()) {
            checkAnimation(result.topItems.first());
        }
    }

    if (inputs.threadEvent && inputs.allMessagesLoaded) {
        const auto root = std::make_shared<const matrix::MatrixEvent>(*inputs.threadEvent);
        const auto display = inputs.threadDisplayEvent
                                 ? std::make_shared<const matrix::MatrixEvent>(*inputs.threadDisplayEvent)
                                 : root;
        result.topItems.append(eventToUiModel(root, display, false, {}, {}, inputs, true, true));
    }
    result.newEventAnimation = m_animation;
    m_displays = std::move(pass.displays);
    return result;
}

QList<ChatUiModel> MessageItemsBuilder::buildHalf(const MessagesData::Events &events, bool bottom,
                                                  QDate startDay, Pass &pass, const Inputs &inputs)
{
    QList<ChatUiModel> items;
    items.reserve(events.size());
    std::unordered_set<QString, QStringKeyHash> hidden;
    DayOf days;
    // An invalid date: no current day yet.
    QDate currentDay = bottom ? startDay : QDate();
    auto listOf = [](const QList<SharedEvent> *list) { return list ? *list : QList<SharedEvent>(); };

    for (const auto &item : events) {
        const matrix::MatrixEvent &x = *item.event;
        if (!pass.consumed.empty() && pass.consumed.contains(x.eventId))
            continue;
        const Relation relation = relationOf(item);
        const QString &relType = relation.type;
        const QString &relTarget = relation.target;

        // Reactions and donations fold into the message they annotate.
        if (x.type == kReaction || relType == kAnnotation) {
            if (!x.isRedacted() && item.status != matrix::EventStatus::Error && !hidden.contains(x.eventId) &&
                !relTarget.isEmpty())
                pass.collected[relTarget].append(item.event);
            continue;
        }
        if (relType == kReplace && !relTarget.isEmpty())
            continue;
        if (x.type == kRedaction) {
            if (!x.isRedacted())
                if (const auto parent = parseDeleteReason(x))
                    hidden.insert(*parent);
            continue;
        }
        if (!x.isRedacted() && isGroupCallEvent(x)) {
            // Only changes between no members and some members stay.
            const bool now = hasMembers(x.content.value(QLatin1String("memberships")));
            const bool before = hasMembers(x.prevContent().value(QLatin1String("memberships")));
            if (now == before)
                continue;
        }

        // Every relation kind of the event, held by the item itself.
        const auto related = matrix::Timeline::relationLists(item);
        QList<SharedEvent> threads = listOf(related.threads);
        SharedEvent edit; // the display event of an edited message
        bool edited = false;
        QList<SharedEvent> annotations;
        if (x.isRedacted()) {
            if (x.type == kReaction)
                continue;
            // Of a message group deleted together only the first met stays.
            const auto parent = parseDeleteReason(x);
            if (parent && pass.consumed.contains(*parent))
                continue;
            pass.consumed.insert(parent.value_or(x.eventId));
        } else {
            // Shared with the timeline unless something must be left out.
            annotations = listOf(related.annotations);
            if (std::any_of(annotations.cbegin(), annotations.cend(), [](const auto &a) { return a->isRedacted(); }))
                annotations.removeIf([](const SharedEvent &a) { return a->isRedacted(); });
            if (item.latestEdit) {
                edit = displayOf(item, pass);
                edited = true;
                if (pass.consumed.contains(edit->eventId))
                    continue;
                if (!pass.collected.isEmpty() && related.edits)
                    for (const auto &edit : *related.edits)
                        annotations.append(pass.collected.take(edit->eventId));
            }
            // Only events others relate to can be met again through them.
            if (edited || !annotations.isEmpty() || !threads.isEmpty())
                pass.consumed.insert(x.eventId);
        }
        const matrix::MatrixEvent &display = edit ? *edit : x;
        if (!pass.collected.isEmpty()) {
            annotations.append(pass.collected.take(x.eventId));
            if (edit)
                annotations.append(pass.collected.take(display.eventId));
        }

        if (!isVisibleEvent(display, x, relation, inputs) || (!hidden.empty() && (hidden.contains(display.eventId) ||
                                                                              hidden.contains(x.eventId))))
            continue;

        // Days follow the events' places in the timeline: an edit made days
        // later keeps the message under the day it was sent.
        const QDate day = days(x.originServerTs);
        if (!bottom) {
            if (currentDay.isValid() && currentDay != day)
                items.append(ChatSectionTitleUiModel{midnight(currentDay), pass.titles[currentDay]++});
            currentDay = day;
        } else if (!currentDay.isValid() || currentDay != day) {
            items.append(ChatSectionTitleUiModel{midnight(day), pass.titles[day]++});
            currentDay = day;
        }

        if (display.type == kEncrypted && !m_decryptRequested.contains(display.eventId)) {
            m_decryptRequested.insert(display.eventId);
            qCDebug(lcMessageItems) << "Try decrypt event";
            if (inputs.decrypt)
                inputs.decrypt->decryptByAnother(display);
        }

        QList<SharedEvent> threadEvents;
        if (!inputs.threadEvent && !threads.isEmpty()) {
            threadEvents = std::move(threads);
            std::stable_sort(threadEvents.begin(), threadEvents.end(),
                             [](const auto &a, const auto &b) { return a->originServerTs > b->originServerTs; });
        }
        items.append(eventToUiModel(item.event, edit ? edit : item.event, edited, annotations,
                                    std::move(threadEvents), inputs));
    }
    return items;
}

ChatUiModel MessageItemsBuilder::eventToUiModel(const SharedEvent &sharedEvent, const SharedEvent &sharedDisplay,
                                                bool edited, const QList<SharedEvent> &annotations,
                                                QList<SharedEvent> threadEvents, const Inputs &inputs,
                                                bool isThreadRoot, bool hideThread)
{
    const matrix::MatrixEvent &event = *sharedEvent;
    const matrix::MatrixEvent &display = *sharedDisplay;
    QList<ChatUiModelReaction> reactions;
    if (!display.isRedacted() && !annotations.isEmpty()) {
        reactions.reserve(annotations.size());
        for (const auto &a : annotations) {
            auto reaction = ChatUiModelReaction::fromEvent(a);
            // A donation carries no key; it is shown by its transfer.
            if (!reaction.key.isEmpty() || DonateReaction::fromEvent(*a))
                reactions.append(std::move(reaction));
        }
    }

    // The echo of this client's own message keeps its pending item's key.
    const QString &txId = display.transactionId.isEmpty() ? event.transactionId : display.transactionId;
    if (inputs.sending && !txId.isEmpty()) {
        const auto &resolved = inputs.sending->resolved();
        const auto room = resolved.constFind(display.roomId);
        if (room != resolved.cend()) {
            const auto stored = room->constFind(txId);
            if (stored != room->cend()) {
                if (display.isRedacted()) {
                    auto copy = display;
                    copy.transactionId = txId;
                    inputs.sending->removeResolved(copy);
                } else if (std::holds_alternative<ProcessingMessageError>(*stored) && display.eventId.isEmpty()) {
                    // A refused message: its echo shows as the failed item.
                    return ChatProcessingMessageUiModel{std::make_shared<const IProcessingMessage>(*stored),
                                                        inputs.ownUserId, std::nullopt, {}, isThreadRoot, hideThread};
                } else {
                    const IProcessingMessage state = *stored;
                    ProcessingMessageComplete complete =
                        std::holds_alternative<ProcessingMessageComplete>(state)
                            ? completeFromMessage(display, state, event, isThreadRoot)
                            : inputs.sending->completeSent(display, state, event, isThreadRoot);
                    return ChatProcessingMessageUiModel{std::make_shared<const IProcessingMessage>(std::move(complete)),
                                                        inputs.ownUserId, reactions, std::move(threadEvents),
                                                        isThreadRoot, hideThread};
                }
            }
        }
    }

    if (isSystemEvent(display))
        return ChatSystemMessageUiModel{sharedDisplay};
    if (isGroupCallEvent(display))
        return ChatGroupCallMessageUiModel{sharedDisplay};
    if (isUserCallEvent(display))
        return ChatUserCallMessageUiModel{sharedDisplay};
    SharedEvent replacement;
    if (display.eventId != event.eventId)
        replacement = sharedDisplay;
    return ChatMessageUiModel{sharedEvent, std::move(replacement), edited, std::move(reactions),
                              std::move(threadEvents), isThreadRoot, hideThread};
}

QList<ChatUiModel> MessageItemsBuilder::buildSendingUiModels(ChatSendingManager *sending, const QString &roomId,
                                                             const std::optional<QString> &threadRootId,
                                                             const QString &ownUserId,
                                                             const matrix::Timeline *timeline)
{
    QList<ChatUiModel> items;
    if (!sending)
        return items;
    const auto list = sending->processing().constFind(roomId);
    if (list == sending->processing().cend())
        return items;
    for (const auto &message : *list) {
        const auto &data = dataOf(message);
        if (data.editEvent || data.threadRootEventId != threadRootId)
            continue;
        if (timeline && statusOf(message) == ProcessingMessageStatus::error &&
            timeline->indexOfTransaction(data.txId) >= 0)
            continue;
        items.append(ChatProcessingMessageUiModel{std::make_shared<const IProcessingMessage>(message), ownUserId,
                                                  std::nullopt, {}, false, false});
    }
    return items;
}

void MessageItemsBuilder::checkAnimation(const ChatUiModel &item)
{
    std::optional<QString> candidate;
    if (const auto *pending = std::get_if<ChatProcessingMessageUiModel>(&item)) {
        if (statusOf(*pending->processingMessage) == ProcessingMessageStatus::initial)
            candidate = itemId(item);
    } else if (!std::holds_alternative<ChatSectionTitleUiModel>(item)) {
        candidate = itemId(item);
    }
    if (!candidate)
        return;
    if (!m_animation.id)
        m_animation = {true, candidate};
    else if (*m_animation.id != *candidate)
        m_animation = {false, candidate};
}

NewEventAnimation MessageItemsBuilder::setNewEventAnimated()
{
    m_animation.isAnimated = true;
    return m_animation;
}

} // namespace quelt
