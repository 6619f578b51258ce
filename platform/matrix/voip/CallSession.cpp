/*
 * Runs one call from invite to end: it drives the peer connection, sends call events and reacts to
 * those received. A call starts with placeCall, or with receiveInvite and then answer;
 * handleEvent, the peer's signals and single-shot timers move m_state on, and the endings meet in
 * terminate. Events other than the invite leave in order through the queue in send. Local
 * candidates wait until the invite is sent or the answer queued, and addRemoteCandidates holds
 * remote ones until the remote description is set. Coroutines that use the session after a
 * co_await copy m_alive and test it first.
 */
#include "CallSession.h"

#include "Clock.h"

#include <QLoggingCategory>

namespace quelt::matrix::voip {

Q_LOGGING_CATEGORY(lcCall, "quelt.matrix.voip", QtWarningMsg)

namespace {

// Candidates found soon after the offer or answer go out together.
constexpr std::chrono::milliseconds kCandidateBatch{200};
const QString kUserMedia = QStringLiteral("m.usermedia");

} // namespace

// For a step with no session to end: a std::exception is logged and goes no further. The task
// travels as a coroutine parameter, which lives in the coroutine's frame; a lambda capture would
// die with the temporary lambda at the first suspension.
void runDetached(QCoro::Task<> task)
{
    [](QCoro::Task<> running) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (const std::exception &error) {
            qCWarning(lcCall) << "call step failed:" << error.what();
        }
    }(std::move(task));
}

CallSession::CallSession(Setup setup, std::unique_ptr<ICallPeer> peer, Sender sender, Clock &clock, QObject *parent)
    : QObject(parent), m_setup(std::move(setup)), m_peer(std::move(peer)), m_sender(std::move(sender)), m_clock(clock)
{
    m_lifetimeTimer = m_clock.createTimer(this);
    m_lifetimeTimer->setSingleShot(true);
    connect(m_lifetimeTimer.get(), &ClockTimer::timeout, this, [this] {
        // An incoming call that rang out ends without an event, while an outgoing one goes through
        // hangup, which tells the invitee. In other states the timeout does nothing.
        if (m_state == CallState::Ringing) {
            terminate(CallParty::Remote, reason::kInviteTimeout);
        } else if (m_state == CallState::InviteSent) {
            own(hangup(reason::kInviteTimeout));
        }
    });
    m_candidateTimer = m_clock.createTimer(this);
    m_candidateTimer->setSingleShot(true);
    connect(m_candidateTimer.get(), &ClockTimer::timeout, this, &CallSession::flushCandidates);
    m_failureTimer = m_clock.createTimer(this);
    m_failureTimer->setSingleShot(true);
    connect(m_failureTimer.get(), &ClockTimer::timeout, this, [this] {
        if (isEnded())
            return;
        if (m_state == CallState::Connecting || m_state == CallState::Connected) {
            // Sent before terminate, because that emits ended() and a receiver may let go of the
            // session then. The version stays empty, since commonJson writes its own.
            send(CallHangup{{m_setup.callId, m_setup.partyId, {}}, reason::kIceFailed});
            terminate(CallParty::Local, reason::kIceFailed);
        }
    });
    m_connectTimer = m_clock.createTimer(this);
    m_connectTimer->setSingleShot(true);
    // Serves two waits: for the first connection after Connecting, and for the return after a
    // disconnect. m_wasConnected tells them apart: ice_failed for a call that was never up,
    // ice_timeout for one that was.
    connect(m_connectTimer.get(), &ClockTimer::timeout, this, [this] {
        if (isEnded() || m_peerConnected)
            return;
        // Told to the peer, so that its side stops waiting as well.
        const QString why = m_wasConnected ? reason::kIceTimeout : reason::kIceFailed;
        qCWarning(lcCall) << "the call's connection did not come up in time:" << why;
        send(CallHangup{{m_setup.callId, m_setup.partyId, {}}, why});
        terminate(CallParty::Local, why);
    });
    if (m_peer) {
        connect(m_peer.get(), &ICallPeer::localCandidate, this, &CallSession::onLocalCandidate);
        connect(m_peer.get(), &ICallPeer::stateChanged, this, &CallSession::onPeerState);
    }
}

// Clears the shared flag first, so steps still suspended find it false when they resume and leave
// the object alone. No hang-up is sent and ended() is not emitted.
CallSession::~CallSession()
{
    *m_alive = false;
    if (m_peer)
        m_peer->close();
}

template <typename T>
void CallSession::own(QCoro::Task<T> task)
{
    // Failures of a step started from a signal end the call; they never
    // escape into the event loop.
    [](QCoro::Task<T> running, CallSession *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        try {
            co_await std::move(running);
        } catch (const std::exception &error) {
            qCWarning(lcCall) << "call step failed:" << error.what();
            // The flag is tested before self is touched, as the session may be gone by now. A step
            // that already ended the call and rethrew is just logged.
            if (*alive && !self->isEnded())
                self->terminate(CallParty::Local, reason::kUnknownError);
        }
    }(std::move(task), this, m_alive);
}

// Ended is final, and a repeated state emits nothing. Callers can therefore set Connecting and
// then Connected in a row without checking whether a receiver ended the call in between.
void CallSession::setState(CallState state)
{
    if (m_state == state || m_state == CallState::Ended)
        return;
    m_state = state;
    if (state == CallState::Connected) {
        m_wasConnected = true;
        m_connectTimer->stop();
    } else if (state == CallState::Connecting) {
        m_connectTimer->start(kConnectTimeout);
    }
    emit stateChanged(state);
}

// The first caller wins: later calls return at once, so the party and reason it set stay. They are
// stored before setState, so receivers of stateChanged and ended can rely on them.
void CallSession::terminate(CallParty party, const QString &reason)
{
    if (m_state == CallState::Ended)
        return;
    m_hangupParty = party;
    m_hangupReason = reason;
    m_lifetimeTimer->stop();
    m_candidateTimer->stop();
    m_connectTimer->stop();
    m_failureTimer->stop();
    if (m_peer)
        m_peer->close();
    setState(CallState::Ended);
    emit ended();
}

// Queues an event and starts the sending loop if none is running. With one event awaited at a
// time, a hang-up cannot overtake the candidates queued before it. A failed event is logged and
// dropped, and the loop goes on with the next.
void CallSession::send(CallContent content)
{
    m_outbox->append(std::move(content));
    if (m_sending)
        return;
    m_sending = true;
    // The loop holds its own references to the flag and the queue, so its condition can be
    // evaluated after the session is gone; events still queued then are not sent.
    [](CallSession *self, std::shared_ptr<bool> alive, std::shared_ptr<QList<CallContent>> outbox) -> QCoro::Task<> {
        while (*alive && !outbox->isEmpty()) {
            CallContent next = outbox->takeFirst();
            try {
                co_await self->sendNow(std::move(next));
            } catch (const std::exception &error) {
                qCWarning(lcCall) << "call event not sent:" << error.what();
            }
        }
        if (*alive)
            self->m_sending = false;
    }(this, m_alive, m_outbox);
}

QCoro::Task<> CallSession::sendNow(CallContent content)
{
    const QString eventType = eventTypeOf(content);
    const QJsonObject json = toJson(content);
    // A local copy keeps the callable alive across the co_await should the session be destroyed
    // meanwhile; no member is used after it.
    auto sender = m_sender;
    co_await sender(eventType, json);
}

StreamMetadataMap CallSession::localMetadata() const
{
    StreamMetadataMap map;
    const QString stream = m_peer ? m_peer->localStreamId() : QString();
    if (!stream.isEmpty())
        map.insert(stream, StreamMetadata{kUserMedia, m_micMuted, m_videoMuted});
    return map;
}

QCoro::Task<> CallSession::placeCall()
{
    auto alive = m_alive;
    setState(CallState::WaitLocalMedia);
    QString offer;
    try {
        m_peer->startMedia(m_setup.type);
        setState(CallState::CreateOffer);
        m_makingOffer = true;
        offer = co_await m_peer->createOffer(false);
    } catch (const std::exception &error) {
        if (*alive) {
            m_makingOffer = false;
            qCWarning(lcCall) << "no offer:" << error.what();
            terminate(CallParty::Local, reason::kUserMediaFailed);
        }
        throw;
    }
    if (!*alive)
        co_return;
    m_makingOffer = false;
    // Replaced (glare) or hung up while the offer was being made.
    if (isEnded())
        co_return;
    CallInvite invite;
    invite.callId = m_setup.callId;
    invite.partyId = m_setup.partyId;
    invite.offer = CallDescription{QStringLiteral("offer"), offer};
    invite.lifetimeMs = m_setup.lifetime.count();
    invite.invitee = m_setup.opponentUserId;
    invite.metadata = localMetadata();
    try {
        // Awaited directly because send would log a failure and go on, and without an invite there
        // is no call. m_signallingOpen is still false, so candidates found meanwhile stay in
        // m_localCandidates until the flush below.
        co_await sendNow(invite);
    } catch (...) {
        if (*alive)
            terminate(CallParty::Local, reason::kUnknownError);
        throw;
    }
    if (!*alive || isEnded())
        co_return;
    setState(CallState::InviteSent);
    m_lifetimeTimer->start(m_setup.lifetime);
    m_signallingOpen = true;
    flushCandidates();
}

// Stores the offer and rings; the peer is not touched before answer(). A negative remaining time,
// say -3000 ms, becomes 0, so the timer fires as soon as the event loop runs.
void CallSession::receiveInvite(const CallInvite &invite, std::chrono::milliseconds remaining)
{
    m_remoteOffer = invite.offer.sdp;
    applyRemoteMetadata(invite.metadata);
    setState(CallState::Ringing);
    m_lifetimeTimer->start(std::max(remaining, std::chrono::milliseconds(0)));
}

QCoro::Task<> CallSession::answer()
{
    if (m_state != CallState::Ringing)
        co_return;
    auto alive = m_alive;
    m_lifetimeTimer->stop();
    setState(CallState::WaitLocalMedia);
    QString answerSdp;
    try {
        m_peer->startMedia(m_setup.type);
        setState(CallState::CreateAnswer);
        answerSdp = co_await m_peer->acceptOffer(m_remoteOffer);
    } catch (const std::exception &error) {
        if (*alive) {
            qCWarning(lcCall) << "no answer:" << error.what();
            send(CallHangup{{m_setup.callId, m_setup.partyId, {}}, reason::kUserMediaFailed});
            terminate(CallParty::Local, reason::kUserMediaFailed);
        }
        throw;
    }
    if (!*alive || isEnded())
        co_return;
    // The peer has taken the remote offer, so the candidates held until now can go to it, and
    // later ones skip the holding list.
    m_remoteDescriptionSet = true;
    applyHeldCandidates();
    CallAnswer answer;
    answer.callId = m_setup.callId;
    answer.partyId = m_setup.partyId;
    answer.answer = CallDescription{QStringLiteral("answer"), answerSdp};
    answer.metadata = localMetadata();
    // Queued before signalling opens and the candidates are flushed, so that they follow the
    // answer.
    send(answer);
    m_signallingOpen = true;
    setState(CallState::Connecting);
    // The peer may have connected while the state was still CreateAnswer; onPeerState then notes
    // it in m_peerConnected but does not change the state.
    if (m_peerConnected)
        setState(CallState::Connected);
    flushCandidates();
}

QCoro::Task<> CallSession::reject()
{
    if (m_state != CallState::Ringing && m_state != CallState::Fledgling)
        co_return;
    // Version 0 has no reject event, so such a caller is told with a hang-up.
    if (m_setup.opponentVersion == QLatin1String("0"))
        send(CallHangup{{m_setup.callId, m_setup.partyId, {}}, reason::kUserHangup});
    else
        send(CallReject{{m_setup.callId, m_setup.partyId, {}}});
    terminate(CallParty::Local, reason::kRejected);
}

QCoro::Task<> CallSession::hangup(QString reason)
{
    if (isEnded())
        co_return;
    // Nothing reached the peer yet: there is nothing to hang up there.
    const bool told = m_state != CallState::Fledgling && m_state != CallState::WaitLocalMedia &&
                      m_state != CallState::CreateOffer;
    if (told)
        send(CallHangup{{m_setup.callId, m_setup.partyId, {}}, reason});
    terminate(CallParty::Local, reason);
}

void CallSession::setMicrophoneMuted(bool muted)
{
    if (isEnded() || m_micMuted == muted)
        return;
    m_micMuted = muted;
    m_peer->setAudioMuted(muted);
    // Until signalling opens no event is sent for the change; localMetadata puts the flag into the
    // invite or answer when that is built.
    if (m_signallingOpen)
        send(CallMetadataChanged{{m_setup.callId, m_setup.partyId, {}}, localMetadata()});
    emit callEvent();
}

void CallSession::setLocalVideoMuted(bool muted)
{
    if (isEnded() || m_videoMuted == muted)
        return;
    m_videoMuted = muted;
    m_peer->setVideoMuted(muted);
    if (m_signallingOpen)
        send(CallMetadataChanged{{m_setup.callId, m_setup.partyId, {}}, localMetadata()});
    emit callEvent();
}

// Sends a new offer in a negotiate event; the peer's answer comes back through onNegotiate.
// m_makingOffer blocks a second restart meanwhile and lets onNegotiate notice crossing offers. A
// failed attempt is logged and does not end the call.
QCoro::Task<> CallSession::restartIce()
{
    if (m_state != CallState::Connecting && m_state != CallState::Connected)
        co_return;
    if (m_makingOffer)
        co_return;
    auto alive = m_alive;
    m_makingOffer = true;
    QString offer;
    try {
        offer = co_await m_peer->createOffer(true);
    } catch (const std::exception &error) {
        if (*alive)
            m_makingOffer = false;
        qCWarning(lcCall) << "no ICE restart offer:" << error.what();
        co_return;
    }
    if (!*alive || isEnded())
        co_return;
    m_makingOffer = false;
    send(CallNegotiate{{m_setup.callId, m_setup.partyId, {}},
                       CallDescription{QStringLiteral("offer"), offer},
                       m_setup.lifetime.count(),
                       localMetadata()});
}

bool CallSession::fromOpponent(const QString &sender, const CallCommon &common) const
{
    if (sender != m_setup.opponentUserId)
        return false;
    // Compared even when empty: for a version 0 peer without a party id, empty equals empty and
    // the sender alone decides.
    return common.partyId == m_setup.opponentPartyId;
}

void CallSession::handleEvent(const QString &sender, const CallContent &content)
{
    if (isEnded())
        return;
    const auto &common = std::visit([](const auto &c) -> const CallCommon & { return c; }, content);
    // Our own echo.
    if (sender == m_setup.ownUserId && common.partyId == m_setup.partyId)
        return;

    if (const auto *answer = std::get_if<CallAnswer>(&content)) {
        if (!isOutgoing()) {
            // Our other device took the call.
            if (sender == m_setup.ownUserId && m_state == CallState::Ringing)
                endLocally(CallParty::Remote, reason::kAnsweredElsewhere);
            return;
        }
        // The first answer wins: onAnswer runs at once up to its first co_await and has left
        // InviteSent by then, so a second device's answer stops at this test.
        if (sender != m_setup.opponentUserId || m_state != CallState::InviteSent)
            return;
        own(onAnswer(*answer));
        return;
    }
    if (const auto *reject = std::get_if<CallReject>(&content)) {
        if (isOutgoing()) {
            if (sender == m_setup.opponentUserId && m_state == CallState::InviteSent)
                terminate(CallParty::Remote, reason::kRejected);
        } else if (sender == m_setup.ownUserId && m_state == CallState::Ringing) {
            // Refused on another device of ours.
            endLocally(CallParty::Local, reason::kRejected);
        }
        Q_UNUSED(reject);
        return;
    }
    if (const auto *candidates = std::get_if<CallCandidates>(&content)) {
        if (sender != m_setup.opponentUserId)
            return;
        if (isOutgoing() && m_setup.opponentPartyId.isEmpty()) {
            // A few answering devices at most, each with the per-call bound.
            if (!m_unchosenCandidates.contains(candidates->partyId) && m_unchosenCandidates.size() >= 8)
                return;
            auto &pending = m_unchosenCandidates[candidates->partyId];
            if (pending.size() + candidates->candidates.size() <= kMaxRemoteCandidates)
                pending += candidates->candidates;
            return;
        }
        if (!fromOpponent(sender, *candidates))
            return;
        addRemoteCandidates(candidates->candidates);
        return;
    }
    if (const auto *select = std::get_if<CallSelectAnswer>(&content)) {
        if (isOutgoing() || !fromOpponent(sender, *select))
            return;
        // Our own party id here means the caller chose this device, and nothing changes; another
        // id ends the call on this one.
        if (select->selectedPartyId != m_setup.partyId)
            endLocally(CallParty::Remote, reason::kAnsweredElsewhere);
        return;
    }
    if (const auto *hangup = std::get_if<CallHangup>(&content)) {
        // Before an answer is chosen, a hang-up can only come from the caller
        // (incoming) or, for an outgoing call, from the invitee refusing it.
        const bool fromPeer = isOutgoing() && m_setup.opponentPartyId.isEmpty()
                                  ? sender == m_setup.opponentUserId
                                  : fromOpponent(sender, *hangup);
        if (fromPeer)
            terminate(CallParty::Remote, hangup->reason.isEmpty() ? reason::kUserHangup : hangup->reason);
        return;
    }
    if (const auto *negotiate = std::get_if<CallNegotiate>(&content)) {
        if (!fromOpponent(sender, *negotiate))
            return;
        own(onNegotiate(*negotiate));
        return;
    }
    if (const auto *changed = std::get_if<CallMetadataChanged>(&content)) {
        if (!fromOpponent(sender, *changed))
            return;
        applyRemoteMetadata(changed->metadata);
        emit callEvent();
        return;
    }
}

QCoro::Task<> CallSession::onAnswer(CallAnswer answer)
{
    auto alive = m_alive;
    m_setup.opponentPartyId = answer.partyId;
    m_setup.opponentVersion = answer.version;
    // The chosen party's early candidates count from now on; the others'
    // are dropped.
    const QList<CallCandidate> early = m_unchosenCandidates.take(answer.partyId);
    m_unchosenCandidates.clear();
    // m_remoteDescriptionSet is still false, so these are held and reach the peer after
    // acceptAnswer.
    addRemoteCandidates(early);
    m_lifetimeTimer->stop();
    setState(CallState::Connecting);
    if (m_peerConnected)
        setState(CallState::Connected);
    if (answer.version != QLatin1String("0"))
        send(CallSelectAnswer{{m_setup.callId, m_setup.partyId, {}}, answer.partyId});
    applyRemoteMetadata(answer.metadata);
    co_await m_peer->acceptAnswer(answer.answer.sdp);
    if (!*alive || isEnded())
        co_return;
    // Set after the await, so candidates that arrived during it were held as well and are applied
    // here in order of arrival.
    m_remoteDescriptionSet = true;
    applyHeldCandidates();
}

QCoro::Task<> CallSession::onNegotiate(CallNegotiate negotiate)
{
    auto alive = m_alive;
    applyRemoteMetadata(negotiate.metadata);
    if (negotiate.description.type == QLatin1String("answer")) {
        co_await m_peer->acceptAnswer(negotiate.description.sdp);
        co_return;
    }
    // Both sides offering at once: the caller keeps its offer, the callee
    // gives way (the polite party).
    if (m_makingOffer && isOutgoing())
        co_return;
    const QString answer = co_await m_peer->acceptOffer(negotiate.description.sdp);
    if (!*alive || isEnded())
        co_return;
    send(CallNegotiate{{m_setup.callId, m_setup.partyId, {}},
                       CallDescription{QStringLiteral("answer"), answer},
                       m_setup.lifetime.count(),
                       localMetadata()});
}

void CallSession::peerLeft()
{
    if (!isEnded())
        terminate(CallParty::Remote, reason::kUserHangup);
}

void CallSession::endLocally(CallParty party, const QString &reason) { terminate(party, reason); }

void CallSession::onLocalCandidate(const CallCandidate &candidate)
{
    if (isEnded())
        return;
    m_localCandidates.append(candidate);
    if (!m_signallingOpen)
        return;
    // Later candidates do not restart the timer, so the wait counts from the first: candidates at
    // 0, 150 and 190 ms leave together at 200 ms. The empty end mark does not wait and takes the
    // rest along.
    if (candidate.candidate.isEmpty())
        flushCandidates();
    else if (!m_candidateTimer->isActive())
        m_candidateTimer->start(kCandidateBatch);
}

void CallSession::flushCandidates()
{
    m_candidateTimer->stop();
    if (!m_signallingOpen || m_localCandidates.isEmpty() || isEnded())
        return;
    while (!m_localCandidates.isEmpty()) {
        // Split by the bound that readCandidates enforces, as it refuses a larger event: 250
        // candidates go out as 100, 100 and 50.
        const int take = std::min<int>(int(m_localCandidates.size()), kMaxCandidatesPerEvent);
        CallCandidates batch;
        batch.callId = m_setup.callId;
        batch.partyId = m_setup.partyId;
        batch.candidates = m_localCandidates.mid(0, take);
        m_localCandidates.remove(0, take);
        send(batch);
    }
}

// Counts held and applied candidates together over the whole call; those beyond
// kMaxRemoteCandidates are dropped silently.
void CallSession::addRemoteCandidates(const QList<CallCandidate> &candidates)
{
    for (const auto &candidate : candidates) {
        if (m_remoteCandidateCount >= kMaxRemoteCandidates)
            return;
        ++m_remoteCandidateCount;
        if (!m_remoteDescriptionSet)
            m_remoteCandidates.append(candidate);
        else
            applyRemoteCandidate(candidate);
    }
}

void CallSession::applyRemoteCandidate(const CallCandidate &candidate)
{
    try {
        m_peer->addRemoteCandidate(candidate);
    } catch (const std::exception &) {
        // One unusable candidate does not end the call; the others may do.
    }
}

void CallSession::applyHeldCandidates()
{
    // std::exchange empties the member before the loop, so a held candidate is applied once and
    // the list being walked cannot change.
    for (const auto &candidate : std::exchange(m_remoteCandidates, {}))
        applyRemoteCandidate(candidate);
}

// An absent map leaves the flags as they are, and so does one without a usermedia stream. If
// several match, the first by stream id counts, as QMap iterates in key order.
void CallSession::applyRemoteMetadata(const std::optional<StreamMetadataMap> &metadata)
{
    if (!metadata)
        return;
    for (const auto &entry : *metadata) {
        if (entry.purpose == kUserMedia) {
            m_remoteAudioMuted = entry.audioMuted;
            m_remoteVideoMuted = entry.videoMuted;
            return;
        }
    }
}

void CallSession::onPeerState(PeerState state)
{
    if (isEnded())
        return;
    switch (state) {
    case PeerState::Connected:
        m_peerConnected = true;
        m_failureTimer->stop();
        // Needed beside the stop in setState: after a reconnect the state is Connected already, so
        // setState is not reached.
        m_connectTimer->stop();
        if (m_state == CallState::Connecting)
            setState(CallState::Connected);
        break;
    case PeerState::Disconnected:
        // It may come back by itself or through an ICE restart; not forever.
        m_peerConnected = false;
        // m_state stays Connected while the peer is away. A deadline already running is left
        // alone, so repeated Disconnected signals do not extend it.
        if (m_state == CallState::Connected && !m_connectTimer->isActive())
            m_connectTimer->start(kReconnectTimeout);
        break;
    case PeerState::Failed:
        // Failed does not end the call at once: a Connected signal within kFailureGrace stops this
        // timer, and a repeated Failed does not restart it.
        if ((m_state == CallState::Connecting || m_state == CallState::Connected) && !m_failureTimer->isActive())
            m_failureTimer->start(kFailureGrace);
        break;
    default:
        break;
    }
}

} // namespace quelt::matrix::voip
