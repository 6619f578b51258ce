/*
 * Follows the signed-in user's call from the first ring to its end. The call manager's signals
 * bring a session to onNewCall; initCall then readies devices, tone, video sinks and screen,
 * onCallState follows the session's states, and onEndCall runs the end steps once and resets what
 * belonged to that call. The session is held in m_call, which the getters read and which stays set
 * after the call has ended. Work that waits runs as detached coroutines, so the manager can be
 * disposed or the call replaced during a wait; initCall compares both after each one.
 */
#include "UserCallManager.h"

#include "CallDevicesHelper.h"
#include "CallHelper.h"
#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include "Clock.h"
#include "MatrixClient.h"
#include "MatrixUriExt.h"

#include <QAudioOutput>
#include <QLoggingCategory>
#include <QMediaPlayer>
#include <QUrl>

namespace quelt::call {

using namespace matrix::voip;

namespace {

Q_LOGGING_CATEGORY(lcUserCall, "quelt.call.user", QtDebugMsg)

// The player is made at the first ring: a scope that never calls starts no
// media backend.
class MediaTonePlayer final : public ITonePlayer {
public:
    explicit MediaTonePlayer(QString resourcePath) : m_path(std::move(resourcePath)) {}
    ~MediaTonePlayer() override { release(); }
    void play() override
    {
        // Release is final: a play that comes later, for example after the main window closed,
        // stays silent and builds no new player.
        if (m_released)
            return;
        if (!m_player) {
            m_output = std::make_unique<QAudioOutput>();
            m_player = std::make_unique<QMediaPlayer>();
            m_player->setAudioOutput(m_output.get());
            // The tone has no end of its own; it repeats until stop or release.
            m_player->setLoops(QMediaPlayer::Infinite);
            // The path brings its own colon, so ":/tones/ring.ogg" becomes "qrc:/tones/ring.ogg".
            m_player->setSource(QUrl(QStringLiteral("qrc") + m_path));
        }
        m_player->play();
    }
    void stop() override
    {
        if (m_player)
            m_player->stop();
    }
    void release() override
    {
        m_released = true;
        if (m_player) {
            // Qt's GStreamer player does not let go of its decoder's
            // signals when destroyed: a decoder whose pads outlive the
            // player's own part calls back into freed memory. Without a
            // source the decoder goes now, while the player is whole.
            m_player->stop();
            m_player->setSource(QUrl());
        }
        // The player goes before the output, because it holds only a plain pointer to it and does
        // not own it.
        m_player.reset();
        m_output.reset();
    }

private:
    QString m_path;
    std::unique_ptr<QAudioOutput> m_output;
    std::unique_ptr<QMediaPlayer> m_player;
    bool m_released = false;
};

// The end steps ask the session to drop its streams; our sessions close
// their peer connection (and with it every stream) when they end.
class EndedStreams final : public ICallStreamsSession {
public:
    QCoro::Task<> deleteAllStreams() override { co_return; }
};

} // namespace

std::unique_ptr<ITonePlayer> makeTonePlayer(const QString &resourcePath)
{
    return std::make_unique<MediaTonePlayer>(resourcePath);
}

UserCallManager::UserCallManager(Parts parts, QObject *parent)
    : QObject(parent), m_webRtc(parts.webRtc), m_helper(parts.helper), m_devices(parts.devices),
      m_client(parts.client), m_clock(parts.clock ? parts.clock : &Clock::system()),
      m_ringtone(std::move(parts.ringtone)), m_calling(std::move(parts.calling)), m_window(std::move(parts.window)),
      m_appActive(parts.appActive)
{
    // Without a call manager nothing is connected and no call ever arrives here. The ended and the
    // missed signal both lead to onEndCall, which tells repeated reports apart by call id.
    if (m_webRtc) {
        m_managerConnections << connect(m_webRtc, &WebRTCManager::newCallChanged, this, &UserCallManager::onNewCall);
        m_managerConnections << connect(m_webRtc, &WebRTCManager::callEndedChanged, this,
                                        [this] { onEndCall(m_webRtc->callEnded()); });
        m_managerConnections << connect(m_webRtc, &WebRTCManager::missedCallChanged, this,
                                        [this] { onEndCall(m_webRtc->missedCall()); });
        // A call that rang before the scope existed is still picked up.
        const auto ringing = m_webRtc->newCall();
        // Checked after connecting, so a call that arrives around this moment is not lost between
        // the two. A call past ringing is not taken up here.
        if (ringing && ringing->isRinging())
            onNewCall();
    }
}

UserCallManager::~UserCallManager() { dispose(); }

void UserCallManager::dispose()
{
    // The destructor calls this again after an explicit dispose; the second run must do nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    *m_alive = false;
    // The manager's signals are cut before the state is cleared, so no new call can come in while
    // the rest is torn down.
    for (const auto &connection : std::as_const(m_managerConnections))
        disconnect(connection);
    m_managerConnections.clear();
    clearCallState();
    if (m_ringtone)
        m_ringtone->release();
    if (m_calling)
        m_calling->release();
}

// Reduces the session's state to what a call screen tells apart. No session counts as finished,
// and Ending still counts as started. The states before the connection are told apart by the
// direction of m_call: an outgoing call in InviteSent gives dialing, an incoming one in Ringing
// gives calling.
UserCallManager::CallProcessStatus UserCallManager::getCallProcessStatus(const SessionPtr &session) const
{
    if (!session)
        return CallProcessStatus::finished;
    switch (session->state()) {
    case CallState::Ended: return CallProcessStatus::finished;
    case CallState::Connecting: return CallProcessStatus::connecting;
    case CallState::Connected:
    case CallState::Ending: return CallProcessStatus::started;
    default:
        return m_call && m_call->isOutgoing() ? CallProcessStatus::dialing : CallProcessStatus::calling;
    }
}

UserCallManager::CallProcessStatus UserCallManager::activeCallProcessStatus() const
{
    return m_call ? getCallProcessStatus(m_call) : CallProcessStatus::finished;
}

QString UserCallManager::activeCallUserTitle() const
{
    if (!m_call || !m_client)
        return QString();
    const auto *room = m_client->room(m_call->roomId());
    // The room's name is worked out from our own user's point of view; an unknown room gives an
    // empty title.
    return room ? room->displayName(m_client->userId()) : QString();
}

QString UserCallManager::activeCallUserAvatarUrl() const
{
    if (!m_call || !m_client)
        return QString();
    const auto *room = m_client->room(m_call->roomId());
    // Returns early so that no thumbnail address is built from an empty avatar.
    if (!room || room->avatarUrl().isEmpty())
        return QString();
    return MatrixUriExt::getThumbnailUriV1(QUrl(room->avatarUrl()), m_client->cachedMediaEndpoints(), 120, 120)
        .toString();
}

QString UserCallManager::memberName(bool local) const
{
    if (!m_call || !m_client)
        return QString();
    const auto *room = m_client->room(m_call->roomId());
    // Taken from the room's member entry, so it is the name used in this room; without an entry
    // the result is empty.
    const auto member = room ? room->member(local ? m_client->userId() : m_call->opponentUserId()) : std::nullopt;
    return member ? member->displayName : QString();
}

QString UserCallManager::memberAvatarUrl(bool local) const
{
    if (!m_call || !m_client)
        return QString();
    const auto *room = m_client->room(m_call->roomId());
    const auto member = room ? room->member(local ? m_client->userId() : m_call->opponentUserId()) : std::nullopt;
    if (!member || member->avatarUrl.isEmpty())
        return QString();
    return MatrixUriExt::getThumbnailUriV1(QUrl(member->avatarUrl), m_client->cachedMediaEndpoints(), 120, 120)
        .toString();
}

bool UserCallManager::connectionLost() const
{
    // True only when our own side ended the call because ICE timed out or failed. The same reason
    // sent by the other party, or a normal hangup of ours, does not count.
    if (!m_call || !m_call->isEnded() || m_call->hangupParty() != matrix::voip::CallParty::Local)
        return false;
    const QString &why = m_call->hangupReason();
    return why == matrix::voip::reason::kIceTimeout || why == matrix::voip::reason::kIceFailed;
}

QString UserCallManager::ownUserId() const { return m_client ? m_client->userId() : QString(); }

UserCallManager::CallPhase UserCallManager::callPhase() const
{
    if (!m_call)
        return CallPhase::none;
    // There is no default case, so a compiler can warn when a state is added without a phase. The
    // return after the switch covers values outside the enumeration.
    switch (m_call->state()) {
    case CallState::Fledgling: return CallPhase::fledgling;
    case CallState::WaitLocalMedia: return CallPhase::waitLocalMedia;
    case CallState::CreateOffer: return CallPhase::createOffer;
    case CallState::InviteSent: return CallPhase::inviteSent;
    case CallState::Ringing: return CallPhase::ringing;
    case CallState::CreateAnswer: return CallPhase::createAnswer;
    case CallState::Connecting: return CallPhase::connecting;
    case CallState::Connected: return CallPhase::connected;
    case CallState::Ending: return CallPhase::ending;
    case CallState::Ended: return CallPhase::ended;
    }
    return CallPhase::none;
}

void UserCallManager::onNewCall()
{
    // A call that already exists is not replaced by a new one.
    if (m_disposed || !m_webRtc || callExists())
        return;
    const auto session = m_webRtc->newCall();
    if (!session || session->isEnded())
        return;
    // Set before initCall starts, since initCall compares m_call with its own session after each
    // wait to learn whether it still serves the current call.
    m_call = session;
    runDetached(initCall(session));
}

QCoro::Task<> UserCallManager::initCall(SessionPtr session)
{
    // A copy of the shared flag lives in the coroutine's frame, so it can be read after a wait
    // even when this object is gone. It has to be tested before any member is touched.
    auto alive = m_alive;
    if (m_helper)
        co_await m_helper->onStartCall();
    if (!*alive || m_call != session)
        co_return;
    if (m_devices) {
        try {
            co_await m_devices->loadDevicesInfo();
        } catch (const std::exception &error) {
            // A failed listing does not stop the call; the defaults and the present devices are
            // then read from whatever the helper holds.
            qCDebug(lcUserCall) << "devices not listed:" << error.what();
        }
        if (!*alive || m_call != session)
            co_return;
        m_audioInput = m_devices->defaultAudioInput();
        m_audioOutput = m_devices->defaultAudioOutput();
        m_present = webrtc::MediaDevices::present(m_devices->devices());
    }
    // inviteUserToCall left the room id behind when it turned a video call into a voice call. Only
    // an outgoing call in that room takes the mark: an incoming call in the same room gets false.
    // The id is cleared in either case, so a later call does not inherit it.
    m_placedWithoutCamera = session->isOutgoing() && session->roomId() == m_placingWithoutCamera;
    m_placingWithoutCamera.clear();
    m_mirrorLocalVideo = true;
    // Microphone and camera need no permission request on this desktop.
    startPlay();
    // Connections to an earlier session must go first, or its state changes would still stop this
    // call's tone and set its connection time.
    for (const auto &connection : std::as_const(m_callConnections))
        disconnect(connection);
    m_callConnections.clear();
    m_callConnections << connect(session.get(), &CallSession::stateChanged, this, &UserCallManager::onCallState);
    m_callConnections << connect(session.get(), &CallSession::callEvent, this, &UserCallManager::changed);
    // Tiles may have handed over their sinks before this session was there, so the stored ones are
    // applied now.
    applyVideoSinks();
    // Sent before the screen opens, so that views already read this call's devices and flags.
    emit changed();
    showUserCallScreen();
    if (!session->isOutgoing() && m_window.raise)
        m_window.raise();
    emit changed();
}

void UserCallManager::startPlay()
{
    // m_playing keeps a second request from restarting a tone that is already on. It is cleared
    // when the call leaves the ringing states and when the call state is cleared.
    if (!callExists() || m_playing)
        return;
    m_playing = true;
    // Both players are stopped first, so ringtone and calling tone cannot sound together.
    stopPlayers();
    ITonePlayer *player = m_call->isOutgoing() ? m_calling.get() : m_ringtone.get();
    if (player)
        player->play();
}

void UserCallManager::stopPlayers()
{
    if (m_ringtone)
        m_ringtone->stop();
    if (m_calling)
        m_calling->stop();
}

void UserCallManager::onCallState(CallState state)
{
    // The tone lasts only through Ringing and InviteSent. A step from Ringing to CreateAnswer, for
    // example, silences it, and the cleared flag keeps later states from stopping the players
    // again.
    if (m_playing && state != CallState::Ringing && state != CallState::InviteSent) {
        m_playing = false;
        stopPlayers();
    }
    if (state == CallState::Connected)
        m_connectionTime = m_clock->now();
    emit changed();
}

void UserCallManager::onEndCall(const SessionPtr &value)
{
    // Calls are compared by id, not by pointer, and the signal may also carry no call at all. A
    // report about some other call leaves the current one alone.
    if (!value || !m_call || m_call->callId() != value->callId())
        return;
    // Ended and then missed report the same call: its end steps run once.
    if (m_endedCallId == value->callId())
        return;
    m_endedCallId = value->callId();
    // From here on the getters read the session that was reported as ended.
    m_call = value;
    if (m_helper) {
        // The helper is passed as a parameter, which is copied into the coroutine's frame; a
        // capture would die with the temporary lambda at the first wait. The streams object lives
        // in the same frame, so its address stays valid until the helper is done.
        runDetached([](QPointer<CallHelper> helper) -> QCoro::Task<> {
            EndedStreams streams;
            if (helper)
                co_await helper->onEndCall(&streams);
        }(m_helper));
    }
    clearCallState();
}

// Resets what belongs to one call but leaves m_call set, so callPhase and connectionLost can still
// describe the call that ended.
void UserCallManager::clearCallState()
{
    m_playing = false;
    stopPlayers();
    for (const auto &connection : std::as_const(m_callConnections))
        disconnect(connection);
    m_callConnections.clear();
    m_audioInput.reset();
    m_audioOutput.reset();
    m_connectionTime.reset();
    m_mirrorLocalVideo = true;
    // Both devices count as present until the next call's list has been read.
    m_present = webrtc::LocalDevices{true, true};
    m_placedWithoutCamera = false;
    emit changed();
}

// The arguments are taken by value because the coroutine may outlive the caller's strings.
// Failures end in the log, not in an exception, as placeCall starts this detached and nobody waits
// for the result.
QCoro::Task<> UserCallManager::inviteUserToCall(QString roomId, QString userId, CallType type)
{
    QPointer<WebRTCManager> webRtc = m_webRtc;
    if (!m_client || !m_client->room(roomId) || !webRtc) {
        qCWarning(lcUserCall) << "call not placed: the room or the account's calls are not there";
        co_return;
    }
    auto alive = m_alive;
    QPointer<CallDevicesHelper> devices = m_devices;
    // Only a video call needs the device list here; a voice call goes straight to the invitation.
    if (type == CallType::Video && devices) {
        try {
            co_await devices->loadDevicesInfo();
        } catch (const std::exception &error) {
            qCDebug(lcUserCall) << "devices not listed:" << error.what();
        }
        if (!*alive || !devices)
            co_return;
        // Without a camera the video call goes out as a voice call, and the
        // call screen says why.
        if (!webrtc::MediaDevices::present(devices->devices()).camera) {
            type = CallType::Voice;
            // Noted before the invitation is sent, because the new call can reach initCall, which
            // reads it, while inviteToCall is still being awaited.
            m_placingWithoutCamera = roomId;
        }
    }
    try {
        const auto placed = co_await webRtc->inviteToCall(roomId, type, userId);
        if (!placed)
            qCWarning(lcUserCall) << "call not placed: the call manager made no call";
    } catch (const std::exception &error) {
        qCWarning(lcUserCall) << "call not placed:" << error.what();
    }
    if (*alive)
        emit changed();
}

QCoro::Task<> UserCallManager::start()
{
    // Only a ringing call can be answered; a second press after that does nothing.
    if (!callExists() || !m_call->isRinging())
        co_return;
    // The extra reference keeps the session alive during the wait, even when m_call is given
    // another one.
    const auto session = m_call;
    co_await session->answer();
    if (*m_alive)
        emit changed();
}

QCoro::Task<> UserCallManager::end()
{
    if (!callExists())
        co_return;
    const auto session = m_call;
    auto alive = m_alive;
    // A call that still rings, or has not got beyond Fledgling, is rejected. Any later state, such
    // as InviteSent or Connected, is hung up with the user's hangup as the reason.
    if (session->isRinging() || session->state() == CallState::Fledgling)
        co_await session->reject();
    else
        co_await session->hangup(reason::kUserHangup);
    if (*alive)
        emit changed();
}

QCoro::Task<> UserCallManager::toggleMic()
{
    if (!callExists())
        co_return;
    m_call->setMicrophoneMuted(!m_call->isMicrophoneMuted());
    emit changed();
}

void UserCallManager::setAudioInput(const webrtc::MediaDeviceInfo &device)
{
    // The choice is stored even when no connection can take it yet. It lasts for this call only:
    // clearCallState drops it, and initCall sets the default device for the next one.
    m_audioInput = device;
    if (m_call) {
        if (auto *peer = qobject_cast<WebRtcCallPeer *>(m_call->peer()))
            peer->connection()->setAudioInput(device.deviceId);
    }
    emit changed();
}

void UserCallManager::setAudioOutput(const webrtc::MediaDeviceInfo &device)
{
    m_audioOutput = device;
    if (m_call) {
        // The cast gives null for a missing peer or one of another kind; the choice is then only
        // remembered and shown.
        if (auto *peer = qobject_cast<WebRtcCallPeer *>(m_call->peer()))
            peer->connection()->setAudioOutput(device.deviceId);
    }
    emit changed();
}

void UserCallManager::toggleCamera()
{
    if (!callExists())
        return;
    m_call->setLocalVideoMuted(!m_call->isLocalVideoMuted());
    emit changed();
}

// Returns at once. What becomes of the call shows through the changed signal and the log.
void UserCallManager::placeCall(const QString &roomId, const QString &userId, bool video)
{
    runDetached(inviteUserToCall(roomId, userId, video ? CallType::Video : CallType::Voice));
}

QVariantList UserCallManager::audioInputDeviceMaps() const
{
    return m_devices ? m_devices->audioInputDeviceMaps() : QVariantList();
}

QVariantList UserCallManager::audioOutputDeviceMaps() const
{
    return m_devices ? m_devices->audioOutputDeviceMaps() : QVariantList();
}

QVariantMap UserCallManager::audioInputMap() const
{
    return m_audioInput ? CallDevicesHelper::toMap(*m_audioInput) : QVariantMap();
}

QVariantMap UserCallManager::audioOutputMap() const
{
    return m_audioOutput ? CallDevicesHelper::toMap(*m_audioOutput) : QVariantMap();
}

namespace {

// Builds a device from the map QML hands back; a missing key simply leaves that field empty.
webrtc::MediaDeviceInfo deviceFromMap(const QVariantMap &map)
{
    webrtc::MediaDeviceInfo device;
    device.deviceId = map.value(QStringLiteral("deviceId")).toString();
    device.kind = map.value(QStringLiteral("kind")).toString();
    device.label = map.value(QStringLiteral("label")).toString();
    return device;
}

} // namespace

void UserCallManager::chooseAudioInput(const QVariantMap &device) { setAudioInput(deviceFromMap(device)); }
void UserCallManager::chooseAudioOutput(const QVariantMap &device) { setAudioOutput(deviceFromMap(device)); }

// Works without a call as well: the sink is remembered, and initCall applies it once a session is
// there.
void UserCallManager::attachVideo(bool local, QVideoSink *sink)
{
    (local ? m_localSink : m_remoteSink) = sink;
    applyVideoSinks();
}

void UserCallManager::releaseVideo(bool local, QVideoSink *sink)
{
    auto &current = local ? m_localSink : m_remoteSink;
    // A tile that took the picture over from this one keeps it.
    if (current != sink)
        return;
    // Applying the cleared sink makes the connection let go of it, so no frames go to a tile that
    // has given up its picture.
    current = nullptr;
    applyVideoSinks();
}

void UserCallManager::applyVideoSinks()
{
    if (!m_call)
        return;
    // Both sinks are set each time, also when just one changed. Without a WebRTC peer they stay
    // stored for a later call of this method.
    if (auto *peer = qobject_cast<WebRtcCallPeer *>(m_call->peer())) {
        peer->connection()->setRemoteVideoSink(m_remoteSink);
        peer->connection()->setLocalVideoSink(m_localSink);
    }
}

// Only stores the opener; a call already under way gets its screen at the next showUserCallScreen.
void UserCallManager::setScreenOpener(std::function<bool(CallType type)> opener)
{
    m_window.openCallScreen = std::move(opener);
}

void UserCallManager::answer() { runDetached(start()); }
void UserCallManager::hangUp() { runDetached(end()); }
void UserCallManager::toggleMicrophone() { runDetached(toggleMic()); }

void UserCallManager::showUserCallScreen()
{
    // While the application is inactive no screen is opened; onApplicationStateChanged makes up
    // for it when the user returns.
    if (!callExists() || m_callScreenShown || !m_appActive || !m_window.openCallScreen)
        return;
    // The shown flag is not set here but by onCallScreenShow, so after a failed attempt the next
    // activation tries again.
    if (!m_window.openCallScreen(m_call->type()))
        qCDebug(lcUserCall) << "no call screen to open";
}

void UserCallManager::onCallScreenShow() { m_callScreenShown = true; }
void UserCallManager::onCallScreenHide() { m_callScreenShown = false; }

void UserCallManager::onApplicationStateChanged(Qt::ApplicationState state)
{
    const bool active = state == Qt::ApplicationActive;
    // All states but active count as one: going from inactive to hidden changes nothing and ends
    // here.
    if (active == m_appActive)
        return;
    m_appActive = active;
    if (!active)
        return;
    // The ringtone is started on return only for an incoming call that still rings without a tone;
    // one that already plays is not restarted.
    if (!m_playing && callExists() && !m_call->isOutgoing() && m_call->isRinging())
        startPlay();
    if (!m_callScreenShown && callExists())
        showUserCallScreen();
}

// Releasing instead of stopping makes sure no tone starts after the window has closed. The call
// itself is not touched here.
void UserCallManager::onMainWindowClosing()
{
    if (m_ringtone)
        m_ringtone->release();
    if (m_calling)
        m_calling->release();
}

} // namespace quelt::call
