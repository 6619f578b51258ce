#include "Room.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace quelt::matrix {

Room::Room(QString id) : m_id(std::move(id)) {}

namespace {

// Orders state by type, then state key: one type's events lie together.
int compareState(const MatrixEvent &event, const QString &type, const QString &key)
{
    const int byType = QString::compare(event.type, type);
    return byType != 0 ? byType : QString::compare(*event.stateKey, key);
}

std::atomic<quint64> stateRevisions{0};

} // namespace

qsizetype Room::stateOrderAt(const QString &type, const QString &key) const
{
    const auto at = std::lower_bound(m_stateOrder.cbegin(), m_stateOrder.cend(), 0,
                                     [&](qint32 place, int) { return compareState(m_state.at(place), type, key) < 0; });
    return at - m_stateOrder.cbegin();
}

const MatrixEvent *Room::stateEvent(const QString &type, const QString &stateKey) const
{
    const qsizetype at = stateOrderAt(type, stateKey);
    if (at == m_stateOrder.size())
        return nullptr;
    const MatrixEvent &event = m_state.at(m_stateOrder.at(at));
    return compareState(event, type, stateKey) == 0 ? &event : nullptr;
}

QList<const MatrixEvent *> Room::stateEvents(const QString &type) const
{
    QList<const MatrixEvent *> out;
    for (qsizetype at = stateOrderAt(type, QString()); at < m_stateOrder.size(); ++at) {
        const MatrixEvent &event = m_state.at(m_stateOrder.at(at));
        if (event.type != type)
            break;
        out << &event;
    }
    return out;
}

QList<MatrixEvent> Room::allState() const
{
    QList<MatrixEvent> out;
    out.reserve(m_stateOrder.size());
    for (const qint32 place : m_stateOrder)
        out << m_state.at(place);
    return out;
}

void Room::setState(const MatrixEvent &event)
{
    if (!event.stateKey)
        return;
    const qsizetype at = stateOrderAt(event.type, *event.stateKey);
    if (at < m_stateOrder.size() && compareState(m_state.at(m_stateOrder.at(at)), event.type, *event.stateKey) == 0) {
        m_state[m_stateOrder.at(at)] = event;
    } else {
        m_stateOrder.insert(at, qint32(m_state.size()));
        m_state.append(event);
    }
    m_stateRevision = ++stateRevisions;
    keepRowFields(event);
}

namespace {

// The places in `events` of its state events ordered by type and key, the
// last of each (type, key) only: of events with the same type and key the
// last one set counts, as it would set one by one.
QList<qint32> lastOfEachKey(const QList<MatrixEvent> &events)
{
    QList<qint32> order;
    order.reserve(events.size());
    for (qsizetype place = 0; place < events.size(); ++place)
        if (events.at(place).stateKey)
            order << qint32(place);
    const auto before = [&](qint32 a, qint32 b) {
        return compareState(events.at(a), events.at(b).type, *events.at(b).stateKey) < 0;
    };
    // The sync's worker hands long lists over in this order already.
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::stable_sort(order.begin(), order.end(), before);
    const auto sameKey = [&](qint32 a, qint32 b) {
        return compareState(events.at(a), events.at(b).type, *events.at(b).stateKey) == 0;
    };
    qsizetype kept = 0;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && sameKey(order.at(i), order.at(i + 1)))
            continue;
        order[kept++] = order.at(i);
    }
    order.resize(kept);
    return order;
}

} // namespace

void Room::setStates(const QList<MatrixEvent> &events)
{
    // A few events go in one by one; many (a server flooding a room's
    // state) are merged in one pass: inserted one by one, each would move
    // the order's tail, thousands of times over for keys spread through it.
    constexpr qsizetype kMergedFrom = 64;
    const bool fits = m_state.size() + events.size() < std::numeric_limits<qint32>::max();
    if (!fits || (!m_state.isEmpty() && events.size() < kMergedFrom)) {
        for (const auto &event : events)
            setState(event);
        return;
    }
    const QList<qint32> incoming = lastOfEachKey(events);
    if (incoming.isEmpty())
        return;
    if (m_state.isEmpty()) {
        // Nothing held yet: the list is taken as it is (shared with the
        // answer, not copied), and ordered by place; the events a later one
        // of the same key replaced stay unreached in it.
        m_state = events;
        m_stateOrder = incoming;
        m_stateOrder.squeeze();
    } else {
        QList<qint32> merged;
        merged.reserve(m_stateOrder.size() + incoming.size());
        m_state.reserve(m_state.size() + incoming.size());
        qsizetype held = 0;
        for (const qint32 place : incoming) {
            const MatrixEvent &event = events.at(place);
            int order = 1;
            while (held < m_stateOrder.size() &&
                   (order = compareState(m_state.at(m_stateOrder.at(held)), event.type, *event.stateKey)) < 0)
                merged << m_stateOrder.at(held++);
            if (held < m_stateOrder.size() && order == 0) {
                m_state[m_stateOrder.at(held)] = event;
                merged << m_stateOrder.at(held++);
            } else {
                merged << qint32(m_state.size());
                m_state.append(event);
            }
        }
        while (held < m_stateOrder.size())
            merged << m_stateOrder.at(held++);
        m_stateOrder = std::move(merged);
    }
    m_stateRevision = ++stateRevisions;
    for (const qint32 place : incoming)
        if (events.at(place).stateKey->isEmpty())
            keepRowFields(events.at(place));
}

void Room::keepRowFields(const MatrixEvent &event)
{
    // The fields every room list row reads are kept at hand, so a list of
    // many rooms does not walk each room's state for them.
    if (!event.stateKey->isEmpty())
        return;
    if (event.type == QLatin1String("m.room.name")) {
        const auto c = event.as<NameContent>();
        m_name = c ? c->name : QString();
    } else if (event.type == QLatin1String("m.room.canonical_alias")) {
        const auto c = event.as<CanonicalAliasContent>();
        m_canonicalAlias = c ? c->alias : QString();
    } else if (event.type == QLatin1String("m.room.avatar")) {
        const auto c = event.as<AvatarContent>();
        m_avatarUrl = c ? c->url : QString();
    }
}

namespace {
// Callers pass QStringLiteral keys: the lookups of every row of a room list
// allocate nothing.
template <typename T>
std::optional<T> typed(const Room &room, const QString &type)
{
    const auto *event = room.stateEvent(type);
    return event ? event->as<T>() : std::nullopt;
}
} // namespace

QString Room::name() const { return m_name; }

QString Room::topic() const
{
    const auto c = typed<TopicContent>(*this, QStringLiteral("m.room.topic"));
    return c ? c->topic : QString();
}

QString Room::avatarUrl() const { return m_avatarUrl; }

QString Room::canonicalAlias() const { return m_canonicalAlias; }

QStringList Room::altAliases() const
{
    const auto c = typed<CanonicalAliasContent>(*this, QStringLiteral("m.room.canonical_alias"));
    return c ? c->altAliases : QStringList();
}

QString Room::joinRule() const
{
    const auto c = typed<JoinRulesContent>(*this, QStringLiteral("m.room.join_rules"));
    return c ? c->joinRule : QStringLiteral("invite");
}

QString Room::guestAccess() const
{
    const auto c = typed<GuestAccessContent>(*this, QStringLiteral("m.room.guest_access"));
    return c ? c->guestAccess : QStringLiteral("forbidden");
}

PowerLevelsContent Room::powerLevels() const
{
    if (const auto c = typed<PowerLevelsContent>(*this, QStringLiteral("m.room.power_levels")))
        return *c;
    // Without a power-levels event the creator has 100 and everyone else 0.
    PowerLevelsContent defaults;
    defaults.stateDefault = 0;
    defaults.ban = defaults.kick = defaults.redact = 50;
    if (const auto *create = stateEvent(QStringLiteral("m.room.create")))
        defaults.users.insert(create->sender, 100);
    return defaults;
}

bool Room::isEncrypted() const { return !encryptionAlgorithm().isEmpty(); }

QString Room::encryptionAlgorithm() const
{
    const auto c = typed<EncryptionContent>(*this, QStringLiteral("m.room.encryption"));
    return c ? c->algorithm : QString();
}

QStringList Room::pinnedEventIds() const
{
    const auto c = typed<PinnedEventsContent>(*this, QStringLiteral("m.room.pinned_events"));
    return c ? c->pinned : QStringList();
}

std::optional<TombstoneContent> Room::tombstone() const
{
    const auto c = typed<TombstoneContent>(*this, QStringLiteral("m.room.tombstone"));
    if (!c || c->replacementRoom.isEmpty())
        return std::nullopt;
    return c;
}

std::optional<CreateContent> Room::create() const
{
    return typed<CreateContent>(*this, QStringLiteral("m.room.create"));
}

QList<RoomMember> Room::members(const QString &membership) const
{
    QList<RoomMember> out;
    for (const auto *event : stateEvents(QStringLiteral("m.room.member"))) {
        const auto c = event->as<MemberContent>();
        if (!c || (!membership.isEmpty() && c->membership != membership))
            continue;
        out.append({*event->stateKey, c->membership, c->displayName, c->avatarUrl});
    }
    return out;
}

std::optional<RoomMember> Room::member(const QString &userId) const
{
    const auto *event = stateEvent(QStringLiteral("m.room.member"), userId);
    if (!event)
        return std::nullopt;
    const auto c = event->as<MemberContent>();
    if (!c)
        return std::nullopt;
    return RoomMember{userId, c->membership, c->displayName, c->avatarUrl};
}

QString Room::memberDisplayName(const QString &userId) const
{
    const auto m = member(userId);
    return m && !m->displayName.isEmpty() ? m->displayName : userId;
}

QStringList Room::heroes() const
{
    if (m_summary.heroes)
        return *m_summary.heroes;
    return {};
}

bool Room::hasAllMembers(const QString &ownUserId) const
{
    if (m_membersCompleteFor.isEmpty() || m_membership != QLatin1String("join"))
        return false;
    const auto *own = stateEvent(QStringLiteral("m.room.member"), ownUserId);
    return own && own->eventId == m_membersCompleteFor;
}

qint64 Room::joinedMemberCount() const
{
    if (m_summary.joinedMemberCount)
        return *m_summary.joinedMemberCount;
    return members(QStringLiteral("join")).size();
}

qint64 Room::invitedMemberCount() const
{
    if (m_summary.invitedMemberCount)
        return *m_summary.invitedMemberCount;
    return members(QStringLiteral("invite")).size();
}

QString Room::displayName(const QString &ownUserId) const
{
    const auto explicitName = name();
    if (!explicitName.isEmpty())
        return explicitName;
    const auto alias = canonicalAlias();
    if (!alias.isEmpty())
        return alias;
    QStringList heroIds = heroes();
    if (heroIds.isEmpty()) {
        for (const auto &m : members()) {
            if (m.userId != ownUserId && (m.membership == QLatin1String("join") || m.membership == QLatin1String("invite")))
                heroIds << m.userId;
        }
        heroIds.sort();
        heroIds = heroIds.mid(0, 5);
    }
    heroIds.removeAll(ownUserId);
    if (heroIds.isEmpty())
        return QStringLiteral("Empty room");
    QStringList names;
    for (const auto &id : heroIds)
        names << memberDisplayName(id);
    const qint64 others = joinedMemberCount() + invitedMemberCount() - 1 - names.size();
    if (others > 0)
        return names.join(QStringLiteral(", ")) + QStringLiteral(" and %1 others").arg(others);
    return names.join(QStringLiteral(", "));
}

void Room::setTimeline(QList<MatrixEvent> events, const QString &prevBatch)
{
    for (auto &event : events) {
        if (!event.stateKey)
            continue;
        // Read apart from the state, the same event would be held twice
        // (a copy changed since, say by a redaction, stays its own).
        const auto *current = stateEvent(event.type, *event.stateKey);
        if (current && current->eventId == event.eventId && current->json.text() == event.json.text())
            event = *current;
    }
    m_timeline = std::move(events);
    m_prevBatch = prevBatch;
}

void Room::appendTimeline(const QList<MatrixEvent> &events, bool limited, const QString &prevBatch)
{
    if (limited) {
        // A gap: what we held no longer joins on to the new events.
        m_timeline.clear();
    }
    if (limited || m_prevBatch.isEmpty())
        m_prevBatch = prevBatch;
    // Two answers may overlap (a busy server can hand a new room's first
    // events out twice): an event already held is kept once, and a state
    // event seen again does not undo newer state. Only events joining on to
    // held ones can repeat them; the window is short, so a scan from its
    // newest end costs less than any index.
    const bool joinsHeld = !m_timeline.isEmpty();
    if (!joinsHeld && events.size() <= kRecentTimeline) {
        // A first window (or one after a gap) is the answer's list as it
        // is: shared, not copied event by event, in every room of a first
        // sync.
        m_timeline = events;
        for (const auto &event : events)
            if (event.stateKey)
                setState(event);
        if (m_timeline.capacity() > m_timeline.size())
            m_timeline.squeeze();
        return;
    }
    const auto held = [this](const QString &eventId) {
        for (auto it = m_timeline.crbegin(); it != m_timeline.crend(); ++it)
            if (it->eventId == eventId)
                return true;
        return false;
    };
    for (const auto &event : events) {
        if (joinsHeld && !event.eventId.isEmpty() && held(event.eventId))
            continue;
        m_timeline.append(event);
        if (event.stateKey)
            setState(event);
    }
    if (m_timeline.size() > kRecentTimeline)
        m_timeline.remove(0, m_timeline.size() - kRecentTimeline);
    // Appending grows the list ahead of need, and dropping the oldest leaves
    // room before them: every room keeps its recent events, so spare slots
    // add up over hundreds of rooms.
    if (m_timeline.capacity() > m_timeline.size())
        m_timeline.squeeze();
}

std::optional<Room::ReceiptInfo> Room::latestReceipt(const QString &userId, const QString &threadKey) const
{
    const auto byThread = m_receipts.constFind(threadKey);
    if (byThread == m_receipts.cend())
        return std::nullopt;
    const auto receipt = byThread->constFind(userId);
    if (receipt == byThread->cend())
        return std::nullopt;
    return *receipt;
}

QString Room::readReceipt(const QString &userId) const
{
    const auto receipt = latestReceipt(userId);
    return receipt ? receipt->eventId : QString();
}

void Room::addReadReceipt(const QString &userId, const QString &eventId, qint64 ts, const QString &threadId)
{
    const ReceiptInfo info{eventId, ts};
    if (!threadId.isEmpty())
        m_receipts[threadId].insert(userId, info);
    // The room-wide record keeps each user's newest receipt, threaded or not.
    auto &global = m_receipts[kGlobalReceipts];
    const auto current = global.constFind(userId);
    if (current == global.cend() || current->ts <= ts || threadId.isEmpty())
        global.insert(userId, info);
}

QJsonObject Room::tags() const
{
    return m_accountData.value(QStringLiteral("m.tag")).value(QLatin1String("tags")).toObject();
}

void Room::applyJoined(const JoinedRoomUpdate &update)
{
    m_membership = QStringLiteral("join");
    setStates(update.state);
    appendTimeline(update.timeline, update.limited, update.prevBatch);
    if (update.summary.heroes)
        m_summary.heroes = update.summary.heroes;
    if (update.summary.joinedMemberCount)
        m_summary.joinedMemberCount = update.summary.joinedMemberCount;
    if (update.summary.invitedMemberCount)
        m_summary.invitedMemberCount = update.summary.invitedMemberCount;
    if (update.typing)
        m_typing = *update.typing;
    for (const auto &receipt : update.receipts) {
        if (receipt.receiptType == QLatin1String("m.read"))
            addReadReceipt(receipt.userId, receipt.eventId, receipt.ts, receipt.threadId);
    }
    for (const auto &data : update.accountData)
        m_accountData.insert(data.type, data.content);
    if (update.notificationCount)
        m_notificationCount = *update.notificationCount;
    if (update.highlightCount)
        m_highlightCount = *update.highlightCount;
}

void Room::applyInvited(const InvitedRoomUpdate &update)
{
    m_membership = QStringLiteral("invite");
    setStates(update.inviteState);
}

void Room::applyLeft(const LeftRoomUpdate &update)
{
    m_membership = QStringLiteral("leave");
    setStates(update.state);
    appendTimeline(update.timeline, false, {});
    for (const auto &data : update.accountData)
        m_accountData.insert(data.type, data.content);
    // A room left or banned from: nothing unread any more.
    m_typing.clear();
    m_notificationCount = m_highlightCount = 0;
}

} // namespace quelt::matrix
