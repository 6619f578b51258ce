/*
 * Runs a room's group call as a set of one-to-one sessions, one for each remote device. The room's
 * call-member state says who takes part; refreshMembers turns it into the participant list and,
 * once we have entered, opens and closes sessions to match. Of two devices, the one with the
 * smaller id calls and the other answers in handleToDevice. The table m_sessions ties this
 * together: a session is taken out before it is hung up, so one that ends while still listed ended
 * by itself and is retried after a growing wait.
 */
#include "GroupCall.h"

#include "VoIP.h"

#include "Clock.h"

#include <QLoggingCategory>

#include <algorithm>

namespace quelt::matrix::voip {

// The default threshold is warning, so the info line in handleToDevice stays silent until the
// category is turned up.
Q_LOGGING_CATEGORY(lcGroupCall, "quelt.matrix.voip.group", QtWarningMsg)

namespace {

QString participantId(const QString &userId, const QString &deviceId) { return userId + QLatin1Char('|') + deviceId; }

} // namespace

GroupCall::GroupCall(QString roomId, QString callId, std::shared_ptr<GroupCallBackend> backend, VoIP &voip)
    : m_roomId(std::move(roomId)), m_callId(std::move(callId)), m_backend(std::move(backend)), m_voip(voip)
{
    m_renewTimer = m_voip.clock().createTimer(this);
    m_renewTimer->setSingleShot(false);
    connect(m_renewTimer.get(), &ClockTimer::timeout, this, [this] {
        if (m_state != GroupCallState::Entered)
            return;
        runDetached(publishEntry(true));
        // A member's entry can run out without any new event from the room, so the list is rebuilt
        // on the timer too.
        refreshMembers();
    });
    refreshMembers();
}

// The shared flag goes down first: the ended handlers set in watch then return early instead of
// using a half-destroyed object, and suspended coroutines see it when they resume. endLocally
// tells the peers nothing.
GroupCall::~GroupCall()
{
    *m_alive = false;
    for (const auto &session : std::as_const(m_sessions)) {
        if (session && !session->isEnded())
            session->endLocally(CallParty::Local, reason::kUserHangup);
    }
}

QString GroupCall::ownId() const
{
    return participantId(m_voip.signalling().ownUserId(), m_voip.signalling().ownDeviceId());
}

// refreshMembers adds the local entry while the state is Entered, so the answer dates from its
// last run.
bool GroupCall::hasLocalParticipant() const
{
    for (const auto &participant : m_participants) {
        if (participant.local)
            return true;
    }
    return false;
}

// Both devices compare the same two ids, so exactly one of them places the call and their offers
// do not cross. Between "a|1" and "b|1" the first calls. Two devices of one user differ in the
// part after the bar.
bool GroupCall::weCall(const GroupParticipant &other) const { return ownId() < other.id; }

std::shared_ptr<CallSession> GroupCall::sessionOf(const QString &participantId) const
{
    return m_sessions.value(participantId);
}

QList<std::shared_ptr<CallSession>> GroupCall::sessions() const { return m_sessions.values(); }

void GroupCall::setActiveSpeaker(const QString &participantId)
{
    if (m_activeSpeaker == participantId)
        return;
    m_activeSpeaker = participantId;
    emit activeSpeakerChanged();
}

void GroupCall::setState(GroupCallState state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged();
}

// Announces this device in the room, or withdraws it when present is false by passing an empty
// call id. The room keeps one entry event per user, so the content now there goes into the new
// one. An announced entry expires one lifetime from now, which is why it has to be renewed.
QCoro::Task<> GroupCall::publishEntry(bool present)
{
    auto &signalling = m_voip.signalling();
    const QString own = signalling.ownUserId();
    QJsonObject current;
    for (const auto &state : signalling.callMemberStates(m_roomId)) {
        if (state.stateKey == own)
            current = state.content;
    }
    const qint64 now = m_voip.clock().now().toMSecsSinceEpoch();
    const QJsonObject content = ownMembershipContent(current, own, signalling.ownDeviceId(),
                                                     present ? m_callId : QString(),
                                                     now + kMembershipLifetime.count(), now);
    const QString roomId = m_roomId;
    co_await signalling.sendCallMember(roomId, content);
}

// The state turns to Entering before the first suspension, so a second enter meanwhile returns at
// once. If the entry cannot be sent, the state falls back to Idle and the error reaches the
// caller.
QCoro::Task<> GroupCall::enter()
{
    if (m_state != GroupCallState::Idle)
        co_return;
    auto alive = m_alive;
    setState(GroupCallState::Entering);
    try {
        co_await publishEntry(true);
    } catch (...) {
        if (*alive)
            setState(GroupCallState::Idle);
        throw;
    }
    // leave may have run, or the object may have gone, while the entry was being sent.
    if (!*alive || m_state != GroupCallState::Entering)
        co_return;
    setState(GroupCallState::Entered);
    // Half the lifetime leaves room for a slow renewal: with a lifetime of 60, the renewal at 30
    // moves the expiry to 90.
    m_renewTimer->start(kMembershipLifetime / 2);
    m_voip.reportGroupCallEntered(*this);
    refreshMembers();
}

QCoro::Task<> GroupCall::leave()
{
    if (m_state == GroupCallState::Ended)
        co_return;
    auto alive = m_alive;
    // Entering counts as announced, since the entry may have reached the room already.
    const bool announced = m_state != GroupCallState::Idle;
    m_renewTimer->stop();
    for (const auto &timer : std::as_const(m_retries))
        timer->stop();
    m_failures.clear();
    // The table is emptied before the hang-ups, so that the ended handlers do not take them for
    // failures and schedule retries. The copy keeps the sessions alive for the loop.
    const auto running = m_sessions.values();
    m_sessions.clear();
    for (const auto &session : running) {
        if (session && !session->isEnded())
            runDetached(session->hangup());
    }
    emit callsChanged();
    if (announced) {
        try {
            co_await publishEntry(false);
        } catch (const std::exception &error) {
            // The entry runs out by itself.
            qCWarning(lcGroupCall) << "member entry not withdrawn:" << error.what();
        }
        if (!*alive)
            co_return;
    }
    if (m_state == GroupCallState::Ended)
        co_return;
    // The callback may destroy this object, hence the check of the flag after it. The check before
    // it covers a second leave that finished during the wait.
    m_voip.reportGroupCallEnded(*this);
    if (!*alive)
        co_return;
    setState(GroupCallState::Ended);
    refreshMembers();
}

void GroupCall::setAudioMuted(bool muted)
{
    if (m_audioMuted == muted)
        return;
    m_audioMuted = muted;
    for (const auto &session : std::as_const(m_sessions))
        session->setMicrophoneMuted(muted);
    emit streamsChanged();
}

void GroupCall::setVideoMuted(bool muted)
{
    if (m_videoMuted == muted)
        return;
    m_videoMuted = muted;
    for (const auto &session : std::as_const(m_sessions))
        session->setLocalVideoMuted(muted);
    emit streamsChanged();
}

// Safe to call at any time and in any state: it works from the room's present state, not from a
// change. Outside Entered it just updates the list; in Ended the list becomes empty.
void GroupCall::refreshMembers()
{
    const QString own = ownId();
    const qint64 now = m_voip.clock().now().toMSecsSinceEpoch();
    QList<GroupParticipant> list;
    QHash<QString, qint64> entryTimes;
    if (m_state == GroupCallState::Entered)
        list.append(GroupParticipant{own, m_voip.signalling().ownUserId(), m_voip.signalling().ownDeviceId(), true});
    if (m_state != GroupCallState::Ended) {
        auto live = liveMemberships(m_voip.signalling().callMemberStates(m_roomId), now);
        // In the order members came, whatever order the room keeps its state in.
        std::stable_sort(live.begin(), live.end(), [](const CallMembership &a, const CallMembership &b) {
            return a.originServerTs < b.originServerTs;
        });
        for (const auto &membership : std::as_const(live)) {
            if (membership.callId != m_callId)
                continue;
            const QString id = participantId(membership.userId, membership.deviceId);
            if (id == own || entryTimes.contains(id))
                continue;
            // The local entry counts towards the limit: if that were 4, an entered device would
            // list 3 others, the earliest ones. Members past the limit do not get into entryTimes
            // either, so a session with one of them is closed below.
            if (list.size() >= kMaxParticipants)
                break;
            entryTimes.insert(id, membership.originServerTs);
            list.append(GroupParticipant{id, membership.userId, membership.deviceId, false});
        }
    }
    if (list != m_participants) {
        m_participants = list;
        emit participantsChanged();
    }
    if (m_state != GroupCallState::Entered)
        return;
    bool changed = false;
    for (const auto &id : m_retries.keys()) {
        if (!entryTimes.contains(id))
            dropRetry(id);
    }
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (!entryTimes.contains(it.key())) {
            // This copy keeps the session alive once it is erased. Erasing comes first so that its
            // end is not taken for a failure.
            const auto session = it.value();
            it = m_sessions.erase(it);
            if (session && !session->isEnded())
                runDetached(session->hangup());
            changed = true;
        } else {
            ++it;
        }
    }
    for (const auto &participant : std::as_const(m_participants)) {
        // A failed session waits for its back-off, whatever else happens.
        if (participant.local || m_sessions.contains(participant.id) || !weCall(participant) ||
            waitsToRetry(participant.id))
            continue;
        placeCallTo(participant);
        changed = true;
    }
    if (changed)
        emit callsChanged();
}

std::shared_ptr<CallSession> GroupCall::makeSession(const GroupParticipant &other, CallSession::Setup setup)
{
    auto peer = m_voip.makePeer();
    // A coroutine lambda reads its captures from the closure, which may be gone by the time it
    // resumes. The outer lambda therefore hands everything to the inner one as parameters, which
    // are copied into the coroutine's frame.
    CallSession::Sender sender = [signalling = &m_voip.signalling(), alive = m_alive, userId = other.userId,
                                  deviceId = other.deviceId, confId = m_callId](QString type,
                                                                                QJsonObject content) -> QCoro::Task<> {
        return [](ICallSignalling *to, std::shared_ptr<bool> stillAlive, QString user, QString device, QString conf,
                  QString eventType, QJsonObject body) -> QCoro::Task<> {
            if (!*stillAlive)
                co_return;
            // The session has a call id of its own, so conf_id is what names the group call.
            body.insert(QStringLiteral("conf_id"), conf);
            body.insert(QStringLiteral("device_id"), to->ownDeviceId());
            co_await to->sendToDevice(user, device, eventType, body);
        }(signalling, alive, userId, deviceId, confId, type, content);
    };
    return std::make_shared<CallSession>(std::move(setup), std::move(peer), std::move(sender), m_voip.clock());
}

// The handlers hold the session weakly: they are stored in its own connections, and a shared
// pointer there would keep it alive for good.
void GroupCall::watch(const QString &participantId, const std::shared_ptr<CallSession> &session)
{
    std::weak_ptr<CallSession> weak = session;
    connect(session.get(), &CallSession::stateChanged, this, [this, weak, participantId] {
        const auto changed = weak.lock();
        // An older session must not reset the failure count once another has taken its place.
        if (changed && changed->state() == CallState::Connected && m_sessions.value(participantId) == changed)
            m_failures.remove(participantId);
        emit callsChanged();
    });
    connect(session.get(), &CallSession::callEvent, this, [this] { emit streamsChanged(); });
    connect(session.get(), &CallSession::ended, this, [this, weak, participantId, alive = m_alive] {
        const auto ended = weak.lock();
        if (!ended || !*alive)
            return;
        // Sessions we end ourselves are out of the table already: one still
        // in it ended by itself (failed, timed out, hung up by the peer).
        const bool byItself = m_sessions.value(participantId) == ended;
        if (byItself)
            m_sessions.remove(participantId);
        emit callsChanged();
        if (byItself && m_state == GroupCallState::Entered)
            scheduleRetry(participantId);
        m_voip.delegate().handleCallEnded(ended);
    });
}

// Doubles the wait with each failure in a row: the first waits kRetryFirst, the second twice that,
// the third four times, up to kRetryLongest. Connecting resets the count. Just the side that calls
// retries; the other waits for a new invite.
void GroupCall::scheduleRetry(const QString &participantId)
{
    const GroupParticipant *listed = nullptr;
    for (const auto &participant : std::as_const(m_participants)) {
        if (participant.id == participantId && !participant.local)
            listed = &participant;
    }
    if (!listed || !weCall(*listed))
        return;
    const int failures = m_failures.value(participantId) + 1;
    m_failures.insert(participantId, failures);
    auto wait = kRetryFirst;
    for (int i = 1; i < failures && wait < kRetryLongest; ++i)
        wait *= 2;
    wait = std::min(wait, kRetryLongest);
    auto &timer = m_retries[participantId];
    if (!timer) {
        timer = m_voip.clock().createTimer(this);
        timer->setSingleShot(true);
        connect(timer.get(), &ClockTimer::timeout, this, [this, participantId] { retry(participantId); });
    }
    timer->start(wait);
}

// The wait may have changed everything, so state, table and list are checked afresh; a member who
// has left gets no call.
void GroupCall::retry(const QString &participantId)
{
    if (m_state != GroupCallState::Entered || m_sessions.contains(participantId))
        return;
    for (const auto &participant : std::as_const(m_participants)) {
        if (participant.id == participantId && !participant.local && weCall(participant)) {
            placeCallTo(participant);
            emit callsChanged();
            return;
        }
    }
}

bool GroupCall::waitsToRetry(const QString &participantId) const
{
    const auto timer = m_retries.value(participantId);
    return timer && timer->isActive();
}

// Forgetting the failures lets a member who returns start again from the shortest wait.
void GroupCall::dropRetry(const QString &participantId)
{
    m_failures.remove(participantId);
    // Stopped, not destroyed: this may run inside the timer's own timeout.
    if (const auto timer = m_retries.value(participantId))
        timer->stop();
}

void GroupCall::placeCallTo(const GroupParticipant &other)
{
    CallSession::Setup setup;
    setup.callId = VoIP::newId(24);
    setup.roomId = m_roomId;
    setup.ownUserId = m_voip.signalling().ownUserId();
    setup.partyId = VoIP::newId(16);
    setup.direction = CallDirection::Outgoing;
    setup.type = CallType::Video;
    setup.opponentUserId = other.userId;
    setup.lifetime = VoIP::kInviteLifetime;
    std::shared_ptr<CallSession> session;
    try {
        session = makeSession(other, std::move(setup));
    } catch (const std::exception &error) {
        // Nothing is in the table yet and no retry is set, so the next refreshMembers tries this
        // member again.
        qCWarning(lcGroupCall) << "no peer connection for a member:" << error.what();
        return;
    }
    // Listed and watched before placeCall starts: a call that fails while being placed has to be
    // found in the table to be retried.
    m_sessions.insert(other.id, session);
    watch(other.id, session);
    runDetached([](std::shared_ptr<CallSession> call, bool audioMuted, bool videoMuted) -> QCoro::Task<> {
        co_await call->placeCall();
        call->setMicrophoneMuted(audioMuted);
        call->setLocalVideoMuted(videoMuted);
    }(session, m_audioMuted, m_videoMuted));
}

void GroupCall::handleToDevice(const QString &sender, const QString &senderDevice, const QString &type,
                               const QJsonObject &content)
{
    if (m_state != GroupCallState::Entered || !isCallEventType(type))
        return;
    const QString id = participantId(sender, senderDevice);
    const GroupParticipant *from = nullptr;
    for (const auto &participant : std::as_const(m_participants)) {
        if (participant.id == id && !participant.local)
            from = &participant;
    }
    // Only a device the room's state lists for its sender takes part.
    if (!from) {
        qCInfo(lcGroupCall) << "call event from a device not in the call ignored";
        return;
    }
    const auto parsed = readCallContent(type, content);
    if (!parsed)
        return;
    if (const auto *invite = std::get_if<CallInvite>(&*parsed)) {
        const auto existing = m_sessions.value(id);
        // One session per device: while one runs, further offers wait for
        // it to end (a flood of offers changes nothing).
        if (existing && !existing->isEnded())
            return;
        CallSession::Setup setup;
        setup.callId = invite->callId;
        setup.roomId = m_roomId;
        setup.ownUserId = m_voip.signalling().ownUserId();
        setup.partyId = VoIP::newId(16);
        setup.direction = CallDirection::Incoming;
        setup.type = CallType::Video;
        setup.opponentUserId = sender;
        setup.opponentPartyId = invite->partyId;
        setup.opponentVersion = invite->version;
        setup.lifetime = VoIP::kInviteLifetime;
        std::shared_ptr<CallSession> session;
        try {
            session = makeSession(*from, std::move(setup));
        } catch (const std::exception &error) {
            qCWarning(lcGroupCall) << "no peer connection for a member:" << error.what();
            return;
        }
        // The message comes without an age, so the invite gets the full lifetime. It has to be in
        // place before answer, which needs the offer it keeps.
        session->receiveInvite(*invite, VoIP::kInviteLifetime);
        m_sessions.insert(id, session);
        watch(id, session);
        emit callsChanged();
        // Offers from listed members are answered at once, without asking the user. The session is
        // a parameter so that the coroutine shares its ownership.
        runDetached([](std::shared_ptr<CallSession> call, bool audioMuted, bool videoMuted) -> QCoro::Task<> {
            co_await call->answer();
            call->setMicrophoneMuted(audioMuted);
            call->setLocalVideoMuted(videoMuted);
        }(session, m_audioMuted, m_videoMuted));
        return;
    }
    const QString callId = std::visit([](const auto &c) { return c.callId; }, *parsed);
    const auto session = m_sessions.value(id);
    // Late events of an earlier session with the same device carry another call id and are dropped
    // here.
    if (session && session->callId() == callId)
        session->handleEvent(sender, *parsed);
}

} // namespace quelt::matrix::voip
