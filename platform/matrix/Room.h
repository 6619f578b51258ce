#pragma once

#include "MatrixEvent.h"
#include "SyncResponse.h"

#include <QHash>
#include <QList>
#include <QMap>

#include <optional>

namespace quelt::matrix {

struct RoomMember {
    QString userId;
    QString membership;
    QString displayName;
    QString avatarUrl;
};

// What the client knows of one room: its current state, a window of recent
// timeline events, counts, ephemeral data and room account data. Plain data
// with accessors; the client changes it only on its own thread.
class Room {
public:
    // The newest events a room keeps in memory, as many as a start loads
    // from the store: what a room holds does not grow with the time the
    // program runs. Older events are read from the store (or the server).
    static constexpr int kRecentTimeline = 20;

    explicit Room(QString id = {});

    const QString &id() const { return m_id; }
    // "join", "invite", "leave" (also "ban" or "knock" when the state says so).
    const QString &membership() const { return m_membership; }
    void setMembership(const QString &membership) { m_membership = membership; }

    // Current state.
    const MatrixEvent *stateEvent(const QString &type, const QString &stateKey = {}) const;
    QList<const MatrixEvent *> stateEvents(const QString &type) const;
    QList<MatrixEvent> allState() const;
    void setState(const MatrixEvent &event);
    // The same as setting each in turn.
    void setStates(const QList<MatrixEvent> &events);
    // Changes with every state event set, and is never the same for two
    // different states of any rooms of the process (0: no state yet), so
    // what was read from a room's state holds while this stays the same.
    quint64 stateRevision() const { return m_stateRevision; }

    QString name() const;
    QString topic() const;
    QString avatarUrl() const;
    QString canonicalAlias() const;
    QStringList altAliases() const;
    QString joinRule() const;
    QString guestAccess() const;
    PowerLevelsContent powerLevels() const;
    bool isEncrypted() const;
    QString encryptionAlgorithm() const;
    QStringList pinnedEventIds() const;
    std::optional<TombstoneContent> tombstone() const;
    std::optional<CreateContent> create() const;

    QList<RoomMember> members(const QString &membership = {}) const;
    std::optional<RoomMember> member(const QString &userId) const;
    QString memberDisplayName(const QString &userId) const;
    QStringList heroes() const;
    // Whether the state holds every member: a sync that loads members
    // lazily brings only those its events need, so the whole list is
    // fetched apart. Told by our own membership event at the time of the
    // fetch: joining again (or any change of our own membership event)
    // makes the list partial again.
    bool hasAllMembers(const QString &ownUserId) const;
    const QString &membersCompleteFor() const { return m_membersCompleteFor; }
    void setMembersCompleteFor(const QString &ownMemberEventId) { m_membersCompleteFor = ownMemberEventId; }
    qint64 joinedMemberCount() const;
    qint64 invitedMemberCount() const;
    // The name a user sees: name, canonical alias, heroes, or a fallback.
    QString displayName(const QString &ownUserId) const;

    qint64 notificationCount() const { return m_notificationCount; }
    qint64 highlightCount() const { return m_highlightCount; }
    void setCounts(qint64 notifications, qint64 highlights)
    {
        m_notificationCount = notifications;
        m_highlightCount = highlights;
    }

    const QList<MatrixEvent> &timeline() const { return m_timeline; }
    const MatrixEvent *lastEvent() const { return m_timeline.isEmpty() ? nullptr : &m_timeline.last(); }
    const QString &prevBatch() const { return m_prevBatch; }
    void appendTimeline(const QList<MatrixEvent> &events, bool limited, const QString &prevBatch);
    // Replaces the window without touching the state (loading from the store).
    // Events of the window that are the current state share its copy.
    void setTimeline(QList<MatrixEvent> events, const QString &prevBatch);

    const QStringList &typingUserIds() const { return m_typing; }

    // Latest public read receipts ("m.read"). Thread keys: kGlobalReceipts
    // (the newest receipt of each user anywhere in the room), "main" (the
    // main timeline) and a thread root event id.
    struct ReceiptInfo {
        QString eventId;
        qint64 ts = 0;
    };
    static inline const QString kGlobalReceipts = QStringLiteral("");
    std::optional<ReceiptInfo> latestReceipt(const QString &userId, const QString &threadKey = kGlobalReceipts) const;
    QHash<QString, ReceiptInfo> receipts(const QString &threadKey = kGlobalReceipts) const
    {
        return m_receipts.value(threadKey);
    }
    // The event each user has read up to, anywhere in the room.
    QString readReceipt(const QString &userId) const;
    // `threadId` as the server gives it: empty (unthreaded), "main" or a root id.
    void addReadReceipt(const QString &userId, const QString &eventId, qint64 ts, const QString &threadId);

    QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
    const QMap<QString, QJsonObject> &allAccountData() const { return m_accountData; }
    void setAccountData(const QString &type, const QJsonObject &content) { m_accountData.insert(type, content); }
    // Tag name -> tag content ("m.favourite" -> {"order": …}).
    QJsonObject tags() const;
    bool hasTag(const QString &tag) const { return tags().contains(tag); }

    RoomSummary summary() const { return m_summary; }
    void setSummary(const RoomSummary &summary) { m_summary = summary; }

    void applyJoined(const JoinedRoomUpdate &update);
    void applyInvited(const InvitedRoomUpdate &update);
    void applyLeft(const LeftRoomUpdate &update);

private:
    QString m_id;
    QString m_membership = QStringLiteral("join");
    // The current state: the events in the order they came, and their
    // places in that list ordered by type, then state key (one type's
    // events lie together). A first sync's (or the store's) list of a
    // room's state is taken as it is, shared, not copied event by event,
    // in every room of the account; an event that replaces another takes
    // its place, a new one goes at the end. Of a key the list taken holds
    // twice, the last counts and the other is never reached.
    QList<MatrixEvent> m_state;
    QList<qint32> m_stateOrder;
    // Where (type, key) is or would go in m_stateOrder.
    qsizetype stateOrderAt(const QString &type, const QString &key) const;
    void keepRowFields(const MatrixEvent &event);
    quint64 m_stateRevision = 0;
    // From the state above, set with it.
    QString m_name;
    QString m_canonicalAlias;
    QString m_avatarUrl;
    QList<MatrixEvent> m_timeline;
    QString m_prevBatch;
    // The id of our own membership event when the members were fetched.
    QString m_membersCompleteFor;
    RoomSummary m_summary;
    qint64 m_notificationCount = 0;
    qint64 m_highlightCount = 0;
    QStringList m_typing;
    QHash<QString, QHash<QString, ReceiptInfo>> m_receipts; // thread key -> user -> receipt
    // A map for the reason the state is one: a room holds one or two types.
    QMap<QString, QJsonObject> m_accountData;
};

} // namespace quelt::matrix
