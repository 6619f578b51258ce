/*
 * Answers a client's sync request: it checks the query, then builds an answer from the server
 * state and, while that holds nothing new, sleeps until the state changes or the timeout runs out.
 * sync() makes a fresh SyncBuilder on each turn of its loop, and build() sorts the rooms by the
 * user's membership and gathers the rest around them. What is new is decided by comparing stored
 * stream numbers with the since position. The state lock is released only during the sleep, so an
 * answer and its next_batch describe one moment. commitLazySent() belongs to the returned answer
 * alone.
 */
#include "ApiSupport.h"
#include "EventFilter.h"
#include "HomeserverApis.h"
#include "PushRules.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace quelt::tesths {

using namespace api;

namespace {

// Stands in when the filter names no timeline limit. A limit that is given replaces it, even when
// it is 0.
constexpr int kDefaultTimelineLimit = 10;

// Builds one sync answer for one device from a since position (none for an
// initial sync). Everything runs with the state lock held.
class SyncBuilder
{
public:
    // Both ctx and filter are kept by reference and must outlive the builder. The clock and the
    // ignored users are read once, so the whole answer uses the same values. ctx.userId has to
    // name an existing account, because the ignored users are read through it.
    SyncBuilder(HsContext &ctx, std::optional<qint64> since, const SyncFilter &filter, bool fullState)
        : m_ctx(ctx)
        , m_st(ctx.state)
        , m_since(since)
        , m_filter(filter)
        , m_fullState(fullState)
        , m_now(ServerState::nowMs())
        , m_ignored(ctx.state.account(ctx.userId)->ignoredUsers())
    {
        // An initial sync starts a new sequence: the client remembers nothing.
        const auto device = m_st.devices.find(ServerState::deviceKey(ctx.userId, ctx.deviceId));
        // With a since position the builder works on a copy of the device's record. The stored
        // record stays as it was until commitLazySent(), so an answer that is built and then
        // dropped leaves no trace in it.
        if (m_since && device != m_st.devices.end())
            m_lazySent = device->second.lazyMembersSent;
    }

    // Sets hasContent to tell sync() whether the answer is worth sending before the timeout. A
    // room lands in at most one section, chosen by the user's own member event in it.
    QJsonObject build(bool &hasContent)
    {
        QJsonObject join;
        QJsonObject invite;
        QJsonObject leave;
        const Account &account = *m_st.account(m_ctx.userId);
        for (const auto &[roomId, room] : m_st.rooms) {
            if (!m_filter.rooms.acceptsRoom(roomId))
                continue;
            const qsizetype idx = room.membershipIndex(m_ctx.userId);
            // A negative index means the user has no membership in this room, so the room must not
            // show up at all.
            if (idx < 0)
                continue;
            const StoredEvent &member = room.events[static_cast<size_t>(idx)];
            const QString membership = member.content.value(s("membership")).toString();
            // Without a since position this is true for every room, which is how pending invites
            // get into an initial sync.
            const bool changed = after(member.stream);
            if (membership == QLatin1String("join")) {
                // An empty object is joinedRoom()'s way of saying that nothing happened here.
                // Inserting it would make join non-empty and end the long poll for nothing.
                const QJsonObject r = joinedRoom(room, member, account);
                if (!r.isEmpty())
                    join.insert(roomId, r);
            } else if (membership == QLatin1String("invite")) {
                // An invite is sent once, when it falls after since. One from an ignored user is
                // left out of the answer altogether.
                if (changed && !m_ignored.contains(member.sender))
                    invite.insert(roomId, QJsonObject{{s("invite_state"), QJsonObject{{s("events"), inviteState(room, member)}}}});
            } else if (!account.forgottenRooms.contains(roomId)
                       && ((m_since && changed) || (!m_since && m_filter.includeLeave))) {
                // Reached by every membership other than join and invite, such as leave or ban.
                // With a since position the change itself must be new; an initial sync lists such
                // rooms only if the filter asks for them. Rooms the user has forgotten appear in
                // neither case.
                leave.insert(roomId, leftRoom(room, idx));
            }
        }

        QJsonArray accountData = accountDataEvents(account.accountData, m_filter.accountData);
        // A new client gets the push rules as account data even while they are
        // still the defaults (changed rules are stored account data already).
        if (!m_since && !account.accountData.contains(s("m.push_rules")) && m_filter.accountData.acceptsType(s("m.push_rules")))
            accountData.append(QJsonObject{{s("type"), s("m.push_rules")}, {s("content"), PushRules::defaultRuleset(m_ctx.userId)}});
        const QJsonArray toDevice = toDeviceEvents();
        const QJsonArray presence = presenceEvents();
        QStringList changedUsers;
        QStringList leftUsers;
        deviceListChanges(changedUsers, leftUsers);

        // The key counts and fallback key types are in every answer but are not counted here, so
        // they never end a long poll by themselves.
        hasContent = !join.isEmpty() || !invite.isEmpty() || !leave.isEmpty() || !accountData.isEmpty()
                     || !toDevice.isEmpty() || !presence.isEmpty() || !changedUsers.isEmpty() || !leftUsers.isEmpty();
        // The position is read under the same lock as all the content above. An event stored later
        // gets a higher stream number and so falls to the next sync, neither lost nor sent twice.
        return QJsonObject{
            {s("next_batch"), streamToken(m_st.stream)},
            {s("rooms"), QJsonObject{{s("join"), join}, {s("invite"), invite}, {s("leave"), leave}, {s("knock"), QJsonObject{}}}},
            {s("account_data"), QJsonObject{{s("events"), accountData}}},
            {s("presence"), QJsonObject{{s("events"), presence}}},
            {s("to_device"), QJsonObject{{s("events"), toDevice}}},
            {s("device_lists"), QJsonObject{{s("changed"), QJsonArray::fromStringList(changedUsers)},
                                            {s("left"), QJsonArray::fromStringList(leftUsers)}}},
            {s("device_one_time_keys_count"), oneTimeKeyCountsForDevice()},
            {s("device_unused_fallback_key_types"), unusedFallbackKeyTypes()},
        };
    }

private:
    // The test for "new to this client". The bound is exclusive: with since 40, an item at 40 was
    // already covered by that token and one at 41 is new. With no since position everything is
    // new.
    bool after(qint64 stream) const { return !m_since || stream > *m_since; }

    QJsonObject clientEvent(const StoredEvent &e) const
    {
        // The room is looked up by the event's own roomId, and at() throws if the state has no
        // such room, so pass only events stored in a room of this state.
        return m_st.rooms.at(e.roomId).clientEvent(e, m_now, false, m_ctx.accessToken, m_ctx.userId);
    }

    // Timeline and state of a room, up to and including `lastIndex`. The
    // timeline starts at `since` unless `initial`; the state is complete when
    // `initial` or a full state was asked for, else only what changed since.
    //
    // With members loaded lazily (the state filter's lazy_load_members), as
    // the real server does: a complete state carries only the members of the
    // timeline's senders (and the user's own); an incremental one carries
    // the senders' members even when unchanged, and a gappy one every
    // membership change of the gap as well. Unless include_redundant_members
    // is set, a member event already sent to this device since its initial
    // sync is not sent again. `heroes`: users whose members the room's name
    // needs, sent as the senders' are.
    void timelineAndState(const Room &room, qsizetype lastIndex, bool initial, QJsonObject &out,
                          const QStringList &heroes = {}) const
    {
        const bool completeState = initial || m_fullState;
        const bool lazy = m_filter.state.lazyLoadMembers;
        // One flag for each event of the room, by index: whether this user may see it. It is
        // tested before anything else, so a hidden event neither uses up the limit nor makes the
        // timeline count as limited.
        const std::vector<bool> visible = room.visibleTo(m_ctx.userId);
        std::vector<qsizetype> candidates;
        for (qsizetype i = 0; i <= lastIndex; ++i) {
            const StoredEvent &e = room.events[static_cast<size_t>(i)];
            // Messages of ignored users are dropped, but their state events stay, since the client
            // would otherwise hold a wrong picture of the room.
            if (visible[static_cast<size_t>(i)] && (initial || after(e.stream)) && m_filter.timeline.accepts(e)
                && (e.isState() || !m_ignored.contains(e.sender)))
                candidates.push_back(i);
        }
        const int limit = m_filter.timeline.limit.value_or(kDefaultTimelineLimit);
        // The newest events win. With 13 candidates and a limit of 10, first is 3: candidates 3 to
        // 12 form the timeline and limited is true. With 10 or fewer, first is 0 and nothing was
        // cut off.
        const size_t first = candidates.size() > static_cast<size_t>(limit) ? candidates.size() - static_cast<size_t>(limit) : 0;
        const bool limited = first > 0;
        QJsonArray timeline;
        QSet<QString> senders;
        // A complete state must carry the user's own member event even when they sent nothing in
        // the timeline.
        if (completeState)
            senders.insert(m_ctx.userId);
        // These pointers lead into room.events. They hold because the room is const here and the
        // state lock keeps others from adding events.
        QList<const StoredEvent *> timelineMembers;
        for (size_t i = first; i < candidates.size(); ++i) {
            const StoredEvent &e = room.events[static_cast<size_t>(candidates[i])];
            timeline.append(clientEvent(e));
            senders.insert(e.sender);
            if (e.type == QLatin1String("m.room.member"))
                timelineMembers.append(&e);
        }
        // The index at which the state must be taken. If no candidate made it into the timeline,
        // it is one past lastIndex, so stateBefore() takes in the whole range and changes that the
        // timeline filter refused can still be sent as state.
        const qsizetype startIndex = first < candidates.size() ? candidates[first] : lastIndex + 1;
        // The token for paging backwards lies just before the first timeline event: if that event
        // has stream 57, the token is 56. An empty timeline falls back to since, or to the current
        // position on an initial sync.
        const qint64 prevBatch = startIndex <= lastIndex ? room.events[static_cast<size_t>(startIndex)].stream - 1
                                                         : m_since.value_or(m_st.stream);

        QJsonArray state;
        QSet<QString> membersInState;
        // The state before the first timeline event, not the current one. The client applies the
        // timeline on top of it, so state events in the timeline must not be applied beforehand.
        const StateMap before = room.stateBefore(startIndex);
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const StoredEvent &e = room.events[static_cast<size_t>(*it)];
            if (!m_filter.state.accepts(e))
                continue;
            const bool member = e.type == QLatin1String("m.room.member");
            // Only lazy loading makes a member event needed. The state key of a member event is
            // the user it is about, so it is that user, not the event's sender, who is looked up
            // among the timeline's senders.
            const bool needed = lazy && member && senders.contains(*e.stateKey);
            if (completeState) {
                // Under lazy loading a complete state leaves out members who sent nothing in this
                // timeline.
                if (lazy && member && !needed)
                    continue;
            } else if (!after(e.stream) && !needed) {
                // In an incremental answer unchanged state is known to the client. A sender's
                // member event still passes, since lazy loading may have held it back until now.
                continue;
            } else if (lazy && member && !needed && !limited) {
                // Between syncs without a gap every membership change is in
                // the timeline itself.
                continue;
            }
            // Comes after the other tests, so it can only take away: even a needed member event is
            // dropped if this device already has exactly that event.
            if (member && redundant(e))
                continue;
            state.append(clientEvent(e));
            if (member) {
                membersInState.insert(*e.stateKey);
                noteSent(e);
            }
        }
        if (lazy) {
            // Read before the timeline's members are added below, because the test for a gap asks
            // about the state alone.
            const bool stateHasMembers = !membersInState.isEmpty();
            for (const StoredEvent *e : std::as_const(timelineMembers)) {
                membersInState.insert(*e->stateKey);
                // Member events in the timeline reach the client just as those in the state do, so
                // they are noted too and not repeated by a later sync.
                noteSent(*e);
            }
            // The room's name is worked out again, as the real server does,
            // on a first sync, when its timeline changes a membership, or
            // when a gap's state does.
            const bool summaryAgain = completeState || !timelineMembers.isEmpty() || (limited && stateHasMembers);
            for (const QString &hero : summaryAgain ? heroes : QStringList()) {
                const StoredEvent *e = room.stateEvent(s("m.room.member"), hero);
                // Skips a hero without a member event, one already in this answer's state or
                // timeline, and one the device was sent earlier. Without the second test the same
                // event could go out twice when redundant members are asked for, as redundant() is
                // then false.
                if (!e || membersInState.contains(hero) || redundant(*e))
                    continue;
                state.append(clientEvent(*e));
                noteSent(*e);
            }
        }
        out.insert(s("timeline"), QJsonObject{{s("events"), timeline},
                                              {s("limited"), limited},
                                              {s("prev_batch"), streamToken(prevBatch)}});
        out.insert(s("state"), QJsonObject{{s("events"), state}});
    }

    // A member event this device was sent since its initial sync.
    bool redundant(const StoredEvent &e) const
    {
        // When members are not loaded lazily, or repeats are asked for, nothing is ever held back
        // and the record is not consulted.
        if (!m_filter.state.lazyLoadMembers || m_filter.state.includeRedundantMembers)
            return false;
        // Compares the event and not just the user. If a user changes their display name, their
        // new member event has another id than the one recorded and is sent.
        return m_lazySent.value(*e.stateKey) == e.eventId;
    }

    // Must be called for each member event put into the answer. It is const because only the
    // mutable m_lazySent changes, and that is the builder's own copy.
    void noteSent(const StoredEvent &e) const
    {
        if (m_filter.state.lazyLoadMembers && !m_filter.state.includeRedundantMembers)
            m_lazySent.insert(*e.stateKey, e.eventId);
    }

    // Builds the entry of a joined room, or returns an empty object if an incremental sync has
    // nothing to tell about it.
    QJsonObject joinedRoom(const Room &room, const StoredEvent &member, const Account &account) const
    {
        // A join event is also written for a change of name or avatar, and then the previous
        // content already says join. Looking there tells a real join from a mere profile change.
        const bool wasJoined =
            member.unsignedData.value(s("prev_content")).toObject().value(s("membership")).toString() == QLatin1String("join");
        // A room joined since the last sync is sent as if for the first time. With since 40, an
        // invited user who joins at 45 gets the complete state and a timeline from before 40 as
        // well; a member who changes their name at 45 gets only what is new.
        const bool initial = !m_since || (after(member.stream) && !wasJoined);
        QJsonObject out;
        // Lazily loaded members: a room named by its members needs theirs.
        QStringList heroMembers;
        // Members are needed for the name only if the room has neither a name nor an alias. An
        // empty string counts as none, as when a name was removed.
        if (m_filter.state.lazyLoadMembers && room.stateContent(s("m.room.name")).value(s("name")).toString().isEmpty()
            && room.stateContent(s("m.room.canonical_alias")).value(s("alias")).toString().isEmpty())
            heroMembers = heroes(room);
        timelineAndState(room, static_cast<qsizetype>(room.events.size()) - 1, initial, out, heroMembers);

        QJsonArray ephemeral;
        // When somebody stops typing the typing stream moves too, and an incremental sync then
        // sends the shorter or empty list, which is how the client clears its notice. An initial
        // sync has nothing to clear, so it sends the event only while someone types.
        if ((m_since && room.typingStream > *m_since) || (!m_since && !room.typingUntil.isEmpty())) {
            if (m_filter.ephemeral.acceptsType(s("m.typing")))
                ephemeral.append(QJsonObject{{s("type"), s("m.typing")},
                                             {s("content"), QJsonObject{{s("user_ids"), QJsonArray::fromStringList(room.typingUntil.keys())}}}});
        }
        QJsonObject receipts;
        for (const Receipt &r : room.receipts) {
            // Private read receipts go to no one but the user who set them.
            if (!after(r.stream) || (r.type == QLatin1String("m.read.private") && r.userId != m_ctx.userId))
                continue;
            // Receipts nest as event, then type, then user. value() returns copies, so the changed
            // inner objects have to be written back from the inside out; leaving out either insert
            // would lose the receipt.
            QJsonObject byEvent = receipts.value(r.eventId).toObject();
            QJsonObject byType = byEvent.value(r.type).toObject();
            QJsonObject receipt{{s("ts"), r.ts}};
            if (!r.threadId.isEmpty())
                receipt.insert(s("thread_id"), r.threadId);
            byType.insert(r.userId, receipt);
            byEvent.insert(r.type, byType);
            receipts.insert(r.eventId, byEvent);
        }
        if (!receipts.isEmpty() && m_filter.ephemeral.acceptsType(s("m.receipt")))
            ephemeral.append(QJsonObject{{s("type"), s("m.receipt")}, {s("content"), receipts}});
        const QJsonArray roomAccountData =
            accountDataEvents(account.roomAccountData.value(room.id), m_filter.roomAccountData);

        const bool timelineEmpty = out.value(s("timeline")).toObject().value(s("events")).toArray().isEmpty();
        const bool stateEmpty = out.value(s("state")).toObject().value(s("events")).toArray().isEmpty();
        // Decided before the counts are worked out, so unread counts alone do not bring a quiet
        // room into the answer. A newly joined room and a request for full state are always
        // reported.
        if (!initial && !m_fullState && timelineEmpty && stateEmpty && ephemeral.isEmpty() && roomAccountData.isEmpty())
            return {};

        out.insert(s("ephemeral"), QJsonObject{{s("events"), ephemeral}});
        out.insert(s("account_data"), QJsonObject{{s("events"), roomAccountData}});
        out.insert(s("summary"), summary(room));

        qint64 notifications = 0;
        qint64 highlights = 0;
        const std::vector<bool> visible = room.visibleTo(m_ctx.userId);
        // Counts from the event after the user's read position to the end of the room. The whole
        // unread range is covered, whatever the timeline's limit, so a timeline of 10 events may
        // come with a count of 25.
        for (qsizetype i = PushRules::readUpTo(room, m_ctx.userId) + 1; i < static_cast<qsizetype>(room.events.size()); ++i) {
            if (!visible[static_cast<size_t>(i)])
                continue;
            // The decision for each user is stored with the event, so no push rules are evaluated
            // here.
            const PushDecision d = room.events[static_cast<size_t>(i)].push.value(m_ctx.userId);
            notifications += d.notify ? 1 : 0;
            highlights += d.highlight ? 1 : 0;
        }
        out.insert(s("unread_notifications"),
                   QJsonObject{{s("notification_count"), notifications}, {s("highlight_count"), highlights}});
        return out;
    }

    QJsonObject summary(const Room &room) const
    {
        // The counts include the user themselves, while the heroes do not.
        return QJsonObject{
            {s("m.heroes"), QJsonArray::fromStringList(heroes(room))},
            {s("m.joined_member_count"), room.membersWith(s("join")).size()},
            {s("m.invited_member_count"), room.membersWith(s("invite")).size()},
        };
    }

    QStringList heroes(const Room &room) const
    {
        // Heroes: the first five joined or invited members in the order they
        // became so; only when there are none, those who left or were banned.
        const auto firstFive = [&](const QStringList &memberships) {
            // Pairs sort by event index first, which gives the order of joining or inviting; the
            // user id settles ties. Joins and invites are put into one list before sorting, so an
            // early invite can come before a later join.
            QList<QPair<qsizetype, QString>> ordered;
            for (const QString &m : memberships)
                for (const QString &u : room.membersWith(m))
                    if (u != m_ctx.userId)
                        ordered.append({room.membershipIndex(u), u});
            std::sort(ordered.begin(), ordered.end());
            QStringList out;
            for (qsizetype i = 0; i < ordered.size() && i < 5; ++i)
                out.append(ordered.at(i).second);
            return out;
        };
        QStringList heroes = firstFive({s("join"), s("invite")});
        if (heroes.isEmpty())
            heroes = firstFive({s("leave"), s("ban")});
        return heroes;
    }

    // The room as it was up to the user's leaving. Ending at leaveIndex keeps later events from
    // someone who is no longer a member, while the leave or ban itself is still in range.
    QJsonObject leftRoom(const Room &room, qsizetype leaveIndex) const
    {
        QJsonObject out;
        timelineAndState(room, leaveIndex, !m_since, out);
        out.insert(s("account_data"), QJsonObject{{s("events"), accountDataEvents(m_st.accounts.at(m_ctx.userId).roomAccountData.value(room.id),
                                                                                  m_filter.roomAccountData)}});
        return out;
    }

    // Someone invited may not see the room yet, so they get just enough stripped state to show the
    // invite: what the room is, who invited them and the invite itself, which comes last.
    QJsonArray inviteState(const Room &room, const StoredEvent &invite) const
    {
        QJsonArray events;
        for (const char *type : {"m.room.create", "m.room.join_rules", "m.room.name", "m.room.avatar", "m.room.topic",
                                 "m.room.canonical_alias", "m.room.encryption"})
            if (const StoredEvent *e = room.stateEvent(s(type)))
                events.append(e->toStrippedJson());
        if (const StoredEvent *inviter = room.stateEvent(s("m.room.member"), invite.sender))
            events.append(inviter->toStrippedJson());
        events.append(invite.toStrippedJson());
        return events;
    }

    // Serves both global and room account data; each caller passes the filter that belongs to its
    // kind.
    QJsonArray accountDataEvents(const QMap<QString, VersionedContent> &data, const EventFilter &filter) const
    {
        QJsonArray out;
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            if (after(it->stream) && filter.acceptsType(it.key()))
                out.append(QJsonObject{{s("type"), it.key()}, {s("content"), it->content}});
        return out;
    }

    QJsonObject oneTimeKeyCountsForDevice() const
    {
        // The zero is stated outright so that a client without keys left learns that it must
        // upload some. Real counts overwrite it below.
        QJsonObject counts{{s("signed_curve25519"), 0}};
        const auto it = m_st.devices.find(ServerState::deviceKey(m_ctx.userId, m_ctx.deviceId));
        if (it != m_st.devices.end()) {
            const QJsonObject known = oneTimeKeyCounts(it->second);
            for (auto c = known.begin(); c != known.end(); ++c)
                counts.insert(c.key(), c.value());
        }
        return counts;
    }

    QJsonArray unusedFallbackKeyTypes() const
    {
        QJsonArray types;
        const auto it = m_st.devices.find(ServerState::deviceKey(m_ctx.userId, m_ctx.deviceId));
        if (it == m_st.devices.end())
            return types;
        for (auto key = it->second.fallbackKeys.cbegin(); key != it->second.fallbackKeys.cend(); ++key) {
            // Keys are stored under names such as signed_curve25519:AAAA, and the part before the
            // colon is the algorithm. Several keys of one algorithm give a single entry.
            const QString algorithm = key.key().section(QLatin1Char(':'), 0, 0);
            if (!it->second.usedFallbackAlgorithms.contains(algorithm) && !types.contains(algorithm))
                types.append(algorithm);
        }
        return types;
    }

    // Reads the inbox without emptying it. A message goes out again for as long as the client
    // repeats the same since, and sync() deletes it once a later since shows that it arrived.
    QJsonArray toDeviceEvents() const
    {
        QJsonArray out;
        const auto it = m_st.devices.find(ServerState::deviceKey(m_ctx.userId, m_ctx.deviceId));
        if (it == m_st.devices.end())
            return out;
        for (const ToDeviceMessage &m : it->second.inbox)
            if (after(m.stream))
                out.append(m.event);
        return out;
    }

    QJsonArray presenceEvents() const
    {
        QJsonArray out;
        for (const auto &[id, account] : m_st.accounts) {
            // A stream of 0 means that no presence was ever set. This needs its own test, because
            // without a since position after() accepts 0 too.
            if (account.presenceStream == 0 || !after(account.presenceStream) || !m_filter.presence.acceptsSender(id))
                continue;
            // Presence is visible to people who share a room with the user. The user's own is
            // always allowed, even if they are in no room.
            if (id != m_ctx.userId && !m_st.shareRoom(id, m_ctx.userId))
                continue;
            QJsonObject content{{s("presence"), account.presence},
                                {s("currently_active"), account.presence == QLatin1String("online")},
                                {s("last_active_ago"), m_now - account.lastActiveTs}};
            if (!account.statusMessage.isEmpty())
                content.insert(s("status_msg"), account.statusMessage);
            out.append(QJsonObject{{s("type"), s("m.presence")}, {s("sender"), id}, {s("content"), content}});
        }
        return out;
    }

    // Users whose devices the client must refetch, and users it no longer shares a room with.
    void deviceListChanges(QStringList &changed, QStringList &left) const
    {
        // An initial sync leaves both lists empty, as there is no earlier position to compare
        // with.
        if (m_since)
            m_st.deviceListChangesBetween(m_ctx.userId, *m_since, m_st.stream, changed, left);
    }

    HsContext &m_ctx;
    ServerState &m_st;
    std::optional<qint64> m_since;
    const SyncFilter &m_filter;
    bool m_fullState;
    qint64 m_now;
    QSet<QString> m_ignored;
    // User id -> the member event this device was last sent for them, from
    // its initial sync on: what the answer being built sends is added.
    mutable QHash<QString, QString> m_lazySent;

public:
    // Keeps what this answer sent, once it is the one returned.
    void commitLazySent()
    {
        // Replaces the device's record as a whole. After an initial sync it therefore holds just
        // what that answer sent, because the builder started from nothing. The device is looked up
        // afresh and may be missing, in which case there is nothing to keep.
        const auto it = m_st.devices.find(ServerState::deviceKey(m_ctx.userId, m_ctx.deviceId));
        if (it != m_st.devices.end() && m_filter.state.lazyLoadMembers && !m_filter.state.includeRedundantMembers)
            it->second.lazyMembersSent = m_lazySent;
    }
};

// Runs with ctx.lock held and holds it again on return. All parameters are checked before anything
// in the state changes, so a refused request leaves presence and inbox alone.
HsResponse sync(HsContext &ctx)
{
    ServerState &st = ctx.state;
    const HsRequest &req = ctx.request;
    std::optional<qint64> since;
    if (req.hasQuery(s("since"))) {
        since = parseStreamToken(req.queryValue(s("since")));
        if (!since)
            return HsResponse::badParam(s("Invalid since token"));
    }
    // No timeout means 0, so the deadline has passed by the first look and the answer goes out at
    // once, even if empty.
    const auto timeout = queryInt(req, s("timeout"), 0);
    if (!timeout)
        return HsResponse::badParam(s("Invalid timeout"));
    const bool fullState = req.queryValue(s("full_state")) == QLatin1String("true");

    QJsonObject filterJson;
    const QString filterParam = req.queryValue(s("filter"));
    // The parameter is either a filter written out as JSON, known by its opening brace, or the id
    // of one the user stored earlier. With neither, the filter is built from an empty object.
    if (filterParam.startsWith(QLatin1Char('{'))) {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(filterParam.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject() || !isValidFilter(doc.object()))
            return HsResponse::error(400, s("M_BAD_JSON"), s("Invalid filter"));
        filterJson = doc.object();
    } else if (!filterParam.isEmpty()) {
        const Account &account = *st.account(ctx.userId);
        if (!account.filters.contains(filterParam))
            return HsResponse::badParam(s("No such filter"));
        filterJson = account.filters.value(filterParam);
    }
    const SyncFilter filter(filterJson);

    // Syncing marks the user online unless the client asks for idle, or for
    // no change at all with "offline".
    const QString setPresence = req.hasQuery(s("set_presence")) ? req.queryValue(s("set_presence")) : s("online");
    if (setPresence != QLatin1String("online") && setPresence != QLatin1String("offline")
        && setPresence != QLatin1String("unavailable"))
        return HsResponse::badParam(s("Invalid set_presence"));
    if (setPresence != QLatin1String("offline")) {
        Account &account = *st.account(ctx.userId);
        account.lastActiveTs = ServerState::nowMs();
        // The stream moves only on a real change. If each sync advanced it, the user's own
        // presence would be new every time and no long poll would ever wait.
        if (account.presence != setPresence) {
            account.presence = setPresence;
            account.presenceStream = st.advance();
        }
    }

    // Messages a device has acknowledged by syncing past them are gone for good.
    if (since) {
        auto device = st.devices.find(ServerState::deviceKey(ctx.userId, ctx.deviceId));
        // The opposite of the test in after(): since 40 deletes messages up to 40 and keeps 41,
        // which the builder will send.
        if (device != st.devices.end())
            std::erase_if(device->second.inbox, [&](const ToDeviceMessage &m) { return m.stream <= *since; });
    }

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(*timeout);
    for (;;) {
        qint64 nextExpiry = std::numeric_limits<qint64>::max();
        const qint64 now = ServerState::nowMs();
        // Done before building, so that a typing notice that has just run out is already gone from
        // this answer. The same pass finds the next one to expire, which decides how long to
        // sleep.
        for (auto &[id, room] : st.rooms) {
            if (room.expireTyping(now))
                room.typingStream = st.advance();
            nextExpiry = std::min(nextExpiry, room.nextTypingExpiry());
        }
        bool hasContent = false;
        SyncBuilder builder(ctx, since, filter, fullState);
        const QJsonObject response = builder.build(hasContent);
        // An initial sync and one for full state never wait. The stopping flag lets the server
        // shut down without sitting out the timeouts of open syncs.
        if (hasContent || !since || fullState || Clock::now() >= deadline || st.stopping) {
            builder.commitLazySent();
            return HsResponse::json(response);
        }
        auto wake = deadline;
        // An expiring notice signals nobody, so the sleep has to end in time for it. If it expires
        // at 5000 and now is 4200, the wait is 801 ms; the extra millisecond puts the waking past
        // the expiry.
        if (nextExpiry != std::numeric_limits<qint64>::max())
            wake = std::min(wake, Clock::now() + std::chrono::milliseconds(std::max<qint64>(0, nextExpiry - now) + 1));
        // Gives up the state lock while asleep, which is what lets other requests change the
        // state, and takes it back before the next turn. The wait needs no condition of its own: a
        // wake for some other user's change just builds again, finds nothing and sleeps on.
        st.changed.wait_until(ctx.lock, wake);
    }
}

} // namespace

void SyncApi::install(Router &r)
{
    r.add(s("GET"), s("/_matrix/client/{v}/sync"), AuthMode::Required, sync);
}

} // namespace quelt::tesths
