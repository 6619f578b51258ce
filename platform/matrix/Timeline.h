#pragma once

#include "MatrixEvent.h"
#include "OutgoingMessage.h"
#include "SyncResponse.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

namespace quelt::matrix {

class MatrixClient;
struct SyncUpdate;

// Where an event of the timeline stands on its way to the server.
enum class EventStatus {
    Error,   // the send failed; resend or cancel it
    Sending, // local echo, request in flight
    Sent,    // the server accepted it; not yet back in a sync
    Synced,  // came from the server
};

// An event held by a timeline: shared, never changed once made. Whoever
// keeps an event of the timeline (list items, pages of relations) shares it
// instead of copying it.
using SharedEvent = std::shared_ptr<const MatrixEvent>;

// What relates to one event, oldest first within each kind.
struct TimelineRelations {
    QList<SharedEvent> annotations;
    QList<SharedEvent> edits;
    QList<SharedEvent> threads;
};

// One item of a timeline: the event and what was folded into it.
struct TimelineEvent {
    SharedEvent event; // never null in a timeline's items
    EventStatus status = EventStatus::Synced;
    // The newest replacement ("m.replace") by the event's own sender; null
    // when there is none.
    SharedEvent latestEdit;
    // The events relating to this one, as far as the timeline knows them;
    // null while there are none. Shared with the timeline, so it follows
    // relations arriving later.
    std::shared_ptr<const TimelineRelations> related;
    // The event's own "m.relates_to": its "rel_type" and "event_id" as sent,
    // empty when missing or not text. Read once when the event enters.
    QString relType;
    QString relTarget;

    const QString &eventId() const { return event->eventId; }
    const QString &transactionId() const { return event->transactionId; }
    bool isRedacted() const { return event->isRedacted(); }
    bool isEdited() const { return latestEdit != nullptr; }
    // What to show: the edit's "m.new_content" when there is one.
    QJsonObject displayContent() const;
    // An item for an event, its relation fields read.
    static TimelineEvent of(SharedEvent event, EventStatus status = EventStatus::Synced);
    static TimelineEvent of(MatrixEvent event, EventStatus status = EventStatus::Synced);
    // Replaces the event (same place), its relation fields read again.
    void setEvent(SharedEvent replacement);
};

// A room's events, newest first, kept current by syncs and paged on demand.
// Edits by the same sender are folded into their target, reactions and other
// relations are grouped per target, redactions empty their target. A
// relation whose target is not loaded yet is kept aside until it is.
// Own sends appear at once as local echo (keyed by transaction id) and move
// through Sending -> Sent -> Synced, or to Error.
class Timeline : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Open around this event (older and newer events paged from there).
        std::optional<QString> aroundEventId;
        int initialLimit = 50;
        // A RoomEventFilter for the server's history pages; empty: none.
        QJsonObject filter;
    };

    // Opens a room's timeline: the newest stored events, or the server's
    // context of `aroundEventId`.
    static QCoro::Task<std::unique_ptr<Timeline>> open(MatrixClient &client, QString roomId, Options options);

    // A timeline not tied to a client (events are fed in directly).
    explicit Timeline(QString roomId, QString ownUserId = {}, QObject *parent = nullptr);
    ~Timeline() override;

    const QString &roomId() const { return m_roomId; }
    const QList<TimelineEvent> &events() const { return m_events; }
    int size() const { return int(m_events.size()); }
    // -1 when absent.
    int indexOf(const QString &eventId) const;
    int indexOfTransaction(const QString &transactionId) const;
    const TimelineEvent *find(const QString &eventId) const;

    // Relation events of a target (annotations, threads …), oldest first.
    QList<MatrixEvent> relations(const QString &eventId, const QString &relType) const;
    // All relation kinds of a target from one look-up; a null list for a
    // kind with none. Valid until the timeline next changes.
    struct RelationLists {
        const QList<SharedEvent> *annotations = nullptr;
        const QList<SharedEvent> *edits = nullptr;
        const QList<SharedEvent> *threads = nullptr;
    };
    RelationLists relationLists(const QString &eventId) const;
    static RelationLists relationLists(const TimelineEvent &item);
    // Reaction key -> reaction events, for one event.
    QHash<QString, QList<MatrixEvent>> reactions(const QString &eventId) const;
    // Replies of a thread known to this timeline, and what the server said
    // about the thread in the root's bundled relations, whichever is larger.
    int threadReplyCount(const QString &rootEventId) const;
    // Relations still waiting for their target.
    int pendingRelationCount() const;

    bool canRequestHistory() const { return !m_historyEnd; }
    bool canRequestFuture() const { return !m_atLiveEnd; }
    // Where the newer events continue while the window does not reach the
    // live end; empty otherwise.
    std::optional<QString> futureToken() const { return m_atLiveEnd ? std::nullopt : m_futureToken; }
    bool isAtLiveEnd() const { return m_atLiveEnd; }
    bool isRequestingHistory() const { return m_requestingHistory; }
    bool isRequestingFuture() const { return m_requestingFuture; }
    // Older events; the number of items added. Empty pages at the start of
    // the room end the history.
    QCoro::Task<int> requestHistory(int count = 50);
    // Newer events when the window does not reach the live end.
    QCoro::Task<int> requestFuture(int count = 50);

    // Sends through the client; the echo appears through the client's send
    // notices, so sends made on the client directly show here too. Answers
    // the event id, or throws after marking the echo as Error. Edits and
    // reactions get no item of their own: they fold in once synced.
    QCoro::Task<QString> sendEvent(QString type, QJsonObject content, QString transactionId = {});
    QCoro::Task<QString> sendMessage(OutgoingMessage message, QString transactionId = {});
    // Sends a failed echo again with its own transaction id.
    QCoro::Task<QString> resend(QString transactionId);
    // Drops a failed echo; false when there is none.
    bool cancelSend(const QString &transactionId);

    // Moves the read marker and receipt to an event of this timeline.
    QCoro::Task<> setReadMarker(QString eventId, QString threadId = {});

    // Tells the room the user is typing (for at most `timeout`) or has
    // stopped. Closing the timeline while typing withdraws it.
    QCoro::Task<> setTyping(bool typing, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    bool isTyping() const { return m_typing; }

    // Stops following the client; no further signals. Withdraws typing.
    void cancelSubscriptions();

    // Feeding, used by the client glue and by tests. `chronological`: oldest
    // first, each becoming the newest item. `newestFirst`: each becoming the
    // oldest item.
    void addNewer(const QList<MatrixEvent> &chronological);
    void addOlder(const QList<MatrixEvent> &newestFirst);
    // A sync's update for this room.
    void applySync(const JoinedRoomUpdate &update);

signals:
    void inserted(int index);
    void changed(int index);
    void removed(int index);
    // Anything larger (a page, a reset after a gap).
    void updated();

private:
    enum class Side { Newer, Older };
    // Returns true when an item was added.
    bool addEvent(const MatrixEvent &event, Side side, bool notify);
    struct Relation {
        QString type;
        QString target;
    };
    static Relation relationOf(const MatrixEvent &event);
    bool foldRelation(SharedEvent event, const Relation &relation, bool notify);
    void applyRedaction(const MatrixEvent &redaction, bool notify);
    void recordThreadReply(const SharedEvent &event, const Relation &relation, bool notify);
    // The relation set of a target, made when missing and handed to its item.
    TimelineRelations &relationsFor(const QString &targetId);
    void applyPendingFor(const QString &eventId, bool notify);
    void insertItem(TimelineEvent item, Side side, bool notify);
    void notifyChanged(const QString &eventId, bool notify);
    void reset();
    void onSynced(const SyncUpdate &update);
    void onSendStarted(const QString &roomId, const QString &transactionId, const QString &type,
                       const QJsonObject &content);
    void onSendFinished(const QString &roomId, const QString &transactionId, const QString &eventId);
    // Encrypted items whose room key arrived late take their readable form.
    void onEventsDecrypted(const QString &roomId, const QList<MatrixEvent> &events);

    QString m_roomId;
    QString m_ownUserId;
    QPointer<MatrixClient> m_client;
    QList<QMetaObject::Connection> m_connections;
    Options m_options;

    QList<TimelineEvent> m_events; // newest first
    // Position keys grow towards newer events and never repeat, so an index
    // is found by binary search while items are added at either end.
    QList<qint64> m_keys;
    qint64 m_newestKey = 0;
    qint64 m_oldestKey = 1;
    QHash<QString, qint64> m_keyOfEvent;
    QHash<QString, qint64> m_keyOfTransaction;

    static QList<SharedEvent> *listFor(TimelineRelations &set, const QString &relType);
    // target id -> its relations; items of loaded targets share them.
    QHash<QString, std::shared_ptr<TimelineRelations>> m_relations;
    QHash<QString, QString> m_relationTarget; // relation event id -> target id
    struct PendingRelation {
        SharedEvent event;
        QString type;
    };
    QHash<QString, QList<PendingRelation>> m_pending; // target id -> relations waiting for it
    QHash<QString, QString> m_pendingTarget;          // waiting relation id -> target id
    QSet<QString> m_redacted;                     // ids redacted before or after they arrived
    QHash<QString, QJsonObject> m_outgoing;       // transaction id -> {type, content}

    bool m_typing = false;
    bool m_atLiveEnd = true;
    bool m_historyEnd = false;
    bool m_requestingHistory = false;
    bool m_requestingFuture = false;
    int m_storeOffset = 0;
    bool m_storeExhausted = false;
    std::optional<QString> m_historyToken;
    std::optional<QString> m_futureToken;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt::matrix
