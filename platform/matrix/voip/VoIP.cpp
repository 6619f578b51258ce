/*
 * Runs one account's calls: one-to-one calls kept by call id, and group calls kept by room and
 * call id. Each sync arrives as a batch; processBatch feeds its events to the sessions, holds new
 * invites back until the whole batch is read, and then hands them to the delegate. Sessions get
 * their peer connection from the delegate and send through the signalling, and the ends of
 * one-to-one calls go back to the delegate. Two single-shot timers renew the TURN credentials and
 * notice group entries running out. Callbacks that could outlive the object hold a copy of m_alive
 * and check it first.
 */
#include "VoIP.h"

#include <algorithm>

#include "Clock.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QVariantList>

namespace quelt::matrix::voip {

// The threshold is warning, so the info line about a missing TURN server stays silent unless the
// category is switched on by a logging rule.
Q_LOGGING_CATEGORY(lcVoip, "quelt.matrix.voip.calls", QtWarningMsg)

namespace {

// Ended calls kept so that their ids are not taken up again.
constexpr int kKeptCalls = 64;
// An entry may claim to last for ages: the timer wakes at least this often
// and looks again.
constexpr qint64 kLongestExpiryWaitMs = 3600 * 1000;
const QString kUnifiedPlan = QStringLiteral("unified-plan");

} // namespace

// Neither timer is started here. The TURN cycle begins with the first call of refreshTurnServer,
// which then re-arms its own timer; the expiry timer is armed whenever a room's memberships are
// read.
VoIP::VoIP(std::unique_ptr<ICallSignalling> signalling, IVoipDelegate &delegate, Clock &clock, QObject *parent)
    : QObject(parent), m_signalling(std::move(signalling)), m_delegate(delegate), m_clock(clock)
{
    m_turnTimer = m_clock.createTimer(this);
    m_turnTimer->setSingleShot(true);
    connect(m_turnTimer.get(), &ClockTimer::timeout, this, [this] { runDetached(refreshTurnServer()); });
    m_expiryTimer = m_clock.createTimer(this);
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer.get(), &ClockTimer::timeout, this, &VoIP::onExpiry);
    m_signalling->setBatchHandler([this, alive = m_alive](const CallBatch &batch) {
        if (*alive)
            processBatch(batch);
    });
    m_signalling->setToDeviceHandler([this, alive = m_alive](const ToDeviceCall &message) {
        if (*alive)
            handleToDevice(message);
    });
}

// The order matters. The handlers go first so that no batch arrives during teardown, and the flag
// falls last, so the sessions ended in the loop still find the signalling usable and their ends
// still reach the delegate. Coroutines that resume later see the flag down and stop.
VoIP::~VoIP()
{
    m_signalling->setBatchHandler({});
    m_signalling->setToDeviceHandler({});
    m_groupCalls.clear();
    // The account's calls cannot go on without its signalling: their media
    // stops here (reported as ended) rather than running unseen.
    for (const auto &session : calls()) {
        if (session && !session->isEnded())
            session->endLocally(CallParty::Local, reason::kUserHangup);
    }
    *m_alive = false;
}

// Draws each character evenly from the 62 letters and digits with the system's secure generator.
// 24 characters carry about 143 bits and 16 about 95, so ids are not checked for collisions.
QString VoIP::randomId(int length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString id;
    id.reserve(length);
    for (int i = 0; i < length; ++i)
        id.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return id;
}

// Read each time a session is made, so a new call gets the latest TURN answer. Before the first
// answer, or when it is empty, the list of ICE servers is empty.
QVariantMap VoIP::configuration() const
{
    QVariantList servers;
    if (m_turn && !m_turn->isEmpty())
        servers.append(QVariantMap{{QStringLiteral("urls"), m_turn->uris},
                                   {QStringLiteral("username"), m_turn->username},
                                   {QStringLiteral("credential"), m_turn->password}});
    return QVariantMap{{QStringLiteral("iceServers"), servers}, {QStringLiteral("sdpSemantics"), kUnifiedPlan}};
}

QCoro::Task<> VoIP::refreshTurnServer()
{
    // A copy of the shared flag, not the member: after the wait this object may be gone, and
    // reading m_alive through it would already be invalid.
    auto alive = m_alive;
    std::optional<TurnServer> answer;
    try {
        answer = co_await m_signalling->turnServer();
    } catch (const std::exception &error) {
        qCInfo(lcVoip) << "no TURN server:" << error.what();
    }
    if (!*alive)
        co_return;
    // Both branches re-arm the timer, so the cycle goes on after a failure. A failed request
    // leaves the earlier m_turn in place. A lifetime of 600 s is renewed after 540 s.
    if (answer) {
        m_turn = answer;
        // Asked again before the credentials run out; a server without TURN
        // answers with no lifetime at all, and is asked once a minute, not
        // in a loop.
        const auto refresh = std::chrono::duration_cast<std::chrono::milliseconds>(answer->ttl) * 9 / 10;
        m_turnTimer->start(std::max<std::chrono::milliseconds>(refresh, std::chrono::minutes(1)));
    } else {
        m_turnTimer->start(std::chrono::minutes(1));
    }
}

// The oldest tracked call that has not ended. Group sessions are not in m_order, so they do not
// count here.
std::shared_ptr<CallSession> VoIP::currentCall() const
{
    for (const auto &id : m_order) {
        const auto &session = m_calls.value(id);
        if (session && !session->isEnded())
            return session;
    }
    return nullptr;
}

// A fresh list in order of tracking. Callers loop over this copy while ending sessions or tracking
// new ones, which may change m_order and m_calls under them.
QList<std::shared_ptr<CallSession>> VoIP::calls() const
{
    QList<std::shared_ptr<CallSession>> list;
    for (const auto &id : m_order)
        list.append(m_calls.value(id));
    return list;
}

void VoIP::restartIceOnAllCalls()
{
    for (const auto &session : calls()) {
        if (session && !session->isEnded())
            runDetached(session->restartIce());
    }
    for (const auto &call : groupCalls()) {
        for (const auto &session : call->sessions()) {
            if (session && !session->isEnded())
                runDetached(session->restartIce());
        }
    }
}

std::shared_ptr<CallSession> VoIP::makeSession(CallSession::Setup setup)
{
    auto peer = m_delegate.createPeerConnection(configuration());
    // Copied before setup is moved into the session below; the sender still needs the room.
    const QString roomId = setup.roomId;
    CallSession::Sender sender = [signalling = m_signalling.get(), alive = m_alive,
                                  roomId](QString type, QJsonObject content) -> QCoro::Task<> {
        // The coroutine is a lambda without captures that takes everything as by-value parameters.
        // Parameters live in the coroutine's own frame, whereas captures live in the lambda
        // object, which the session owns and which may be destroyed while a send is still waiting.
        return [](ICallSignalling *to, std::shared_ptr<bool> stillAlive, QString room, QString eventType,
                  QJsonObject body) -> QCoro::Task<> {
            if (!*stillAlive)
                co_return;
            co_await to->send(room, eventType, body);
        }(signalling, alive, roomId, type, content);
    };
    return std::make_shared<CallSession>(std::move(setup), std::move(peer), std::move(sender), m_clock);
}

// Keeps m_calls and m_order in step: an id enters both here and leaves both in prune. Each id must
// be tracked once; onInvite sees to that by turning away ids already known or pending.
void VoIP::track(const std::shared_ptr<CallSession> &session)
{
    m_calls.insert(session->callId(), session);
    m_order.append(session->callId());
    prune();
}

// Drops ended calls from the oldest on and stops at the first live one, even if ended calls stand
// behind it. With 65 ids and an ended oldest, one goes; with a live oldest, all 65 stay until it
// ends.
void VoIP::prune()
{
    while (m_order.size() > kKeptCalls) {
        const QString oldest = m_order.first();
        const auto session = m_calls.value(oldest);
        if (session && !session->isEnded())
            break;
        m_order.removeFirst();
        m_calls.remove(oldest);
    }
}

void VoIP::reportEnds(const std::shared_ptr<CallSession> &session)
{
    // The connection lives as long as the session, so capturing a shared pointer would make the
    // session keep itself alive for ever.
    std::weak_ptr<CallSession> weak = session;
    connect(session.get(), &CallSession::ended, this, [this, weak] {
        const auto ended = weak.lock();
        if (!ended)
            return;
        m_delegate.handleCallEnded(ended);
        if (ended->hangupParty() == CallParty::Remote && !ended->wasConnected() &&
            ended->hangupReason() != reason::kAnsweredElsewhere)
            m_delegate.handleMissedCall(ended);
    });
}

// Arguments are taken by value because the coroutine outlives the caller's expressions. Throws for
// an unknown room or while another one-to-one call is live; a failure in placeCall also reaches
// the caller.
QCoro::Task<std::shared_ptr<CallSession>> VoIP::inviteToCall(QString roomId, CallType type, QString invitee)
{
    const auto room = m_signalling->room(roomId);
    if (!room)
        throw std::runtime_error("no such room");
    if (currentCall())
        throw std::runtime_error("a call is under way");
    CallSession::Setup setup;
    setup.callId = randomId(24);
    setup.roomId = roomId;
    setup.ownUserId = m_signalling->ownUserId();
    setup.partyId = randomId(16);
    setup.direction = CallDirection::Outgoing;
    setup.type = type;
    setup.opponentUserId = invitee;
    setup.lifetime = kInviteLifetime;
    auto session = makeSession(std::move(setup));
    // Tracked before the first wait, so that answers arriving meanwhile find the session and a
    // second attempt to call is refused by currentCall.
    track(session);
    reportEnds(session);
    auto alive = m_alive;
    co_await session->placeCall();
    if (*alive && !session->isEnded())
        m_delegate.handleNewCall(session);
    co_return session;
}

// Turns an invite into a pending session, or drops it without a reply. The session is not tracked
// yet: processBatch decides its fate once the rest of the batch has been applied to it.
void VoIP::onInvite(const CallEvent &event, const CallInvite &invite, QList<Pending> &pending)
{
    const QString own = m_signalling->ownUserId();
    // Our own invites (this device's echo or another device's call).
    if (event.sender == own)
        return;
    if (m_calls.contains(invite.callId))
        return;
    for (const auto &p : pending) {
        if (p.session->callId() == invite.callId)
            return;
    }
    if (!invite.invitee.isEmpty() && invite.invitee != own)
        return;
    const auto room = m_signalling->room(event.roomId);
    // Anyone else in the room could take the call: one other member only.
    if (!room || room->isPublic || room->otherJoinedMembers != QStringList{event.sender})
        return;
    // The caller chooses the lifetime; ringing stops at our own bound.
    const std::chrono::milliseconds remaining =
        std::min(std::chrono::milliseconds{invite.lifetimeMs - event.ageMs}, kInviteLifetime);
    // An invite of 60000 ms that is 45000 ms old has 15000 ms left, if our bound is not lower. One
    // already 60000 ms old has none and is dropped.
    if (remaining <= std::chrono::milliseconds(0))
        return;

    // Both sides may call each other at once. Comparing the ids gives both the same verdict: if
    // ours starts with B and theirs with a, ours sorts first and stands, and their invite is
    // dropped. The other way round ours is hung up and theirs answered without ringing. A call of
    // ours still in preparation gives way whatever its id, as the peer has not seen it.
    bool autoAnswer = false;
    for (const auto &session : calls()) {
        if (!session || session->isEnded() || !session->isOutgoing() || session->roomId() != event.roomId)
            continue;
        const CallState state = session->state();
        const bool preparing = state == CallState::Fledgling || state == CallState::WaitLocalMedia ||
                               state == CallState::CreateOffer;
        if (state == CallState::InviteSent && session->callId() < invite.callId)
            return;  // ours is the lesser: the peer gives way
        if (preparing || state == CallState::InviteSent) {
            // A sent invite is withdrawn, so that the peer's other devices
            // stop ringing for it; one still being made ends here.
            runDetached(session->hangup(reason::kReplaced));
            autoAnswer = true;
        }
    }

    CallSession::Setup setup;
    setup.callId = invite.callId;
    setup.roomId = event.roomId;
    setup.ownUserId = own;
    setup.partyId = randomId(16);
    setup.direction = CallDirection::Incoming;
    setup.type = invite.type();
    setup.opponentUserId = event.sender;
    setup.opponentPartyId = invite.partyId;
    setup.opponentVersion = invite.version;
    setup.lifetime = kInviteLifetime;
    std::shared_ptr<CallSession> session;
    // Creating the peer connection may throw. Caught here, it costs this one invite and not the
    // rest of the batch.
    try {
        session = makeSession(std::move(setup));
    } catch (const std::exception &error) {
        qCWarning(lcVoip) << "an incoming call cannot be taken:" << error.what();
        return;
    }
    session->receiveInvite(invite, remaining);
    pending.append(Pending{session, autoAnswer});
}

void VoIP::processBatch(const CallBatch &batch)
{
    QList<Pending> pending;
    // Looks among the pending calls too, so a hangup in the same batch as its invite reaches the
    // session before it could ring.
    const auto find = [&](const QString &callId) -> std::shared_ptr<CallSession> {
        if (auto session = m_calls.value(callId))
            return session;
        for (const auto &p : pending) {
            if (p.session->callId() == callId)
                return p.session;
        }
        return nullptr;
    };
    for (const auto &event : batch.events) {
        if (const auto *invite = std::get_if<CallInvite>(&event.content)) {
            onInvite(event, *invite, pending);
            continue;
        }
        const QString callId = std::visit([](const auto &c) { return c.callId; }, event.content);
        const auto session = find(callId);
        // An event must come from the call's own room; knowing the call id alone is not enough.
        if (!session || session->roomId() != event.roomId)
            continue;
        session->handleEvent(event.sender, event.content);
    }
    for (const auto &[roomId, userId] : batch.leaves) {
        for (const auto &session : calls()) {
            if (session && session->roomId() == roomId && session->opponentUserId() == userId)
                session->peerLeft();
        }
        for (const auto &p : pending) {
            if (p.session->roomId() == roomId && p.session->opponentUserId() == userId)
                p.session->peerLeft();
        }
    }
    for (const auto &roomId : batch.callMemberRooms) {
        // The result is dropped on purpose: the reading puts the room's new expiry times under
        // watch.
        groupMemberships(roomId);
        for (const auto &call : groupCalls()) {
            if (call->roomId() == roomId)
                call->refreshMembers();
        }
        emit groupCallMembersChanged(roomId);
    }
    // Only now, with every later event of the sync seen, does a call ring.
    for (const auto &p : pending) {
        const auto &session = p.session;
        // Ended within its own sync: never rings, and its id stays taken.
        if (session->isEnded()) {
            track(session);
            continue;
        }
        // The delegate is not asked whether it can take this call, since it replaces one the user
        // was already placing to the same room.
        if (p.autoAnswer) {
            track(session);
            reportEnds(session);
            m_delegate.handleNewCall(session);
            runDetached(session->answer());
            continue;
        }
        // Asked anew for each pending call, after the earlier ones were handed over. A refused
        // call is tracked but not connected to reportEnds, so the delegate hears of it once, as
        // missed.
        if (!m_delegate.canHandleNewCall()) {
            track(session);
            runDetached(session->reject());
            m_delegate.handleMissedCall(session);
            continue;
        }
        track(session);
        // Connected before the delegate sees the call, so an end during handleNewCall is reported
        // as well.
        reportEnds(session);
        m_delegate.handleNewCall(session);
    }
}

namespace {

QString groupKey(const QString &roomId, const QString &callId) { return roomId + QLatin1Char('|') + callId; }

} // namespace

QCoro::Task<std::shared_ptr<GroupCall>> VoIP::fetchOrCreateGroupCall(QString roomId, QString callId,
                                                                     std::shared_ptr<GroupCallBackend> backend)
{
    auto alive = m_alive;
    if (!m_signalling->room(roomId))
        throw std::runtime_error("no such room");
    // Members who may not send their entry cannot join: whoever may change
    // the room's levels lets them, for the member event only.
    const bool lowered = co_await m_signalling->enableGroupCalls(roomId);
    if (!*alive)
        throw std::runtime_error("the account is gone");
    if (!lowered && !m_signalling->maySendCallMember(roomId))
        throw std::runtime_error("not allowed to join group calls in this room");
    // A call we left is over for this device: joining it again is a new
    // stay in it, with sessions of its own.
    if (auto known = groupCall(roomId, callId); known && !known->isEnded())
        co_return known;
    auto call = std::make_shared<GroupCall>(roomId, callId, std::move(backend), *this);
    m_groupCalls.insert(groupKey(roomId, callId), call);
    co_return call;
}

std::shared_ptr<GroupCall> VoIP::groupCall(const QString &roomId, const QString &callId) const
{
    return m_groupCalls.value(groupKey(roomId, callId));
}

void VoIP::removeGroupCall(const QString &roomId, const QString &callId)
{
    m_groupCalls.remove(groupKey(roomId, callId));
}

std::shared_ptr<GroupCall> VoIP::currentGroupCall() const
{
    for (const auto &call : m_groupCalls) {
        if (call->state() == GroupCallState::Entering || call->state() == GroupCallState::Entered)
            return call;
    }
    return nullptr;
}

QStringList VoIP::activeGroupCallIds(const QString &roomId) const
{
    const auto states = m_signalling->callMemberStates(roomId);
    const qint64 now = m_clock.now().toMSecsSinceEpoch();
    watchExpiry(roomId, liveMemberships(states, now));
    return activeCallIds(states, now);
}

QList<CallMembership> VoIP::groupMemberships(const QString &roomId) const
{
    auto live = liveMemberships(m_signalling->callMemberStates(roomId), m_clock.now().toMSecsSinceEpoch());
    watchExpiry(roomId, live);
    return live;
}

namespace {

QSet<QString> entryKeys(const QList<CallMembership> &live)
{
    QSet<QString> keys;
    for (const auto &membership : live)
        keys.insert(membership.userId + QLatin1Char('|') + membership.deviceId + QLatin1Char('|') + membership.callId);
    return keys;
}

} // namespace

void VoIP::watchExpiry(const QString &roomId, const QList<CallMembership> &live) const
{
    qint64 earliest = 0;
    for (const auto &membership : live) {
        if (earliest == 0 || membership.expiresTs < earliest)
            earliest = membership.expiresTs;
    }
    if (earliest == 0)
        m_expiryRooms.remove(roomId);
    else
        m_expiryRooms.insert(roomId, WatchedRoom{earliest, entryKeys(live)});
    qint64 due = 0;
    for (const auto &watched : std::as_const(m_expiryRooms)) {
        if (due == 0 || watched.earliestExpiry < due)
            due = watched.earliestExpiry;
    }
    if (due == 0) {
        m_expiryTimer->stop();
        return;
    }
    const qint64 wait = std::clamp<qint64>(due - m_clock.now().toMSecsSinceEpoch(), 0, kLongestExpiryWaitMs);
    m_expiryTimer->start(std::chrono::milliseconds(wait));
}

void VoIP::onExpiry()
{
    // Each watched room read again (which arms the timer anew): one where
    // an entry live at the last look is gone has changed. A renewed entry
    // is still live; a timer that fired early finds nothing gone.
    QStringList ranOut;
    const auto before = m_expiryRooms;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QSet<QString> now = entryKeys(groupMemberships(it.key()));
        if (!now.contains(it.value().live))
            ranOut.append(it.key());
    }
    auto alive = m_alive;
    for (const auto &roomId : std::as_const(ranOut)) {
        for (const auto &call : groupCalls()) {
            if (call->roomId() == roomId)
                call->refreshMembers();
        }
        if (!*alive)
            return;
        emit groupCallMembersChanged(roomId);
        if (!*alive)
            return;
    }
}

bool VoIP::hasOwnGroupMembership(const QString &roomId) const
{
    const QString own = m_signalling->ownUserId();
    const QString device = m_signalling->ownDeviceId();
    for (const auto &membership : groupMemberships(roomId)) {
        if (membership.userId == own && membership.deviceId == device)
            return true;
    }
    return false;
}

void VoIP::handleToDevice(const ToDeviceCall &message)
{
    const QJsonValue conf = message.content.value(QLatin1String("conf_id"));
    if (!conf.isString())
        return;
    for (const auto &call : groupCalls()) {
        if (call->callId() == conf.toString())
            call->handleToDevice(message.sender, message.senderDevice, message.type, message.content);
    }
}

void VoIP::reportGroupCallEntered(const GroupCall &call)
{
    if (auto shared = groupCall(call.roomId(), call.callId()))
        m_delegate.handleNewGroupCall(shared);
}

void VoIP::reportGroupCallEnded(const GroupCall &call)
{
    if (auto shared = groupCall(call.roomId(), call.callId()))
        m_delegate.handleGroupCallEnded(shared);
}

} // namespace quelt::matrix::voip
