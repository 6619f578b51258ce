/*
 * Runs one group call at a time and gives QML its state. Starting or joining goes through
 * joinCall(), which gets the call from WebRTCManager, and enter(), which takes the wake lock,
 * reads the devices, finds the start time and then enters the call. From then on signals of the
 * session and of WebRTCManager drive changed(), the video sinks and the pinned participant, a
 * timer polls for the active speaker, and onEndGroupCall() clears up. Coroutines that use the
 * manager after a wait copy m_alive first and check it, since the manager may be gone by then.
 */
#include "GroupCallManager.h"

#include "CallDevicesHelper.h"
#include "CallHelper.h"
#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include "ClientRoomEventSource.h"
#include "IAppSettingsRepository.h"
#include "Clock.h"
#include "MatrixClient.h"
#include "MatrixRoomExtension.h"
#include "MatrixUriExt.h"
#include "VoIP.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QUrl>

#include <cmath>

namespace quelt::call {

// Warnings and above are on by default; the debug messages below show up only when this category
// is switched on.
Q_LOGGING_CATEGORY(lcGroupCallManager, "quelt.calls.group", QtWarningMsg)

using matrix::voip::GroupCallState;
using matrix::voip::runDetached;

namespace {

// Time between two speaker polls. A tick that finds the previous poll still waiting for statistics
// is dropped, so slow answers stretch the interval rather than pile up.
constexpr std::chrono::milliseconds kSpeakerInterval{500};
// Below this (RMS over 100 ms, 0 to 1) a participant is not speaking.
constexpr double kSpeakingLevel = 0.02;

// The backend of an ended call has nothing left to close: its sessions
// ended with it.
class EndedBackend final : public IGroupCallSession {
public:
    QCoro::Task<> disposeBackend() override { co_return; }
};

// Answers null for a missing session, a session without a peer, and a peer of another type than
// WebRtcCallPeer, so callers need just one check.
webrtc::PeerConnection *connectionOf(const std::shared_ptr<matrix::voip::CallSession> &session)
{
    auto *peer = session ? qobject_cast<WebRtcCallPeer *>(session->peer()) : nullptr;
    return peer ? peer->connection() : nullptr;
}

// The reverse of CallDevicesHelper::toMap(). A missing key becomes an empty string, so an empty
// map still yields a device, with an empty id.
webrtc::MediaDeviceInfo deviceFromMap(const QVariantMap &map)
{
    webrtc::MediaDeviceInfo device;
    device.deviceId = map.value(QStringLiteral("deviceId")).toString();
    device.kind = map.value(QStringLiteral("kind")).toString();
    device.label = map.value(QStringLiteral("label")).toString();
    return device;
}

} // namespace

// Settings and WebRTCManager may be null, and the system clock stands in for a missing one. The
// connections to both are collected in m_managerConnections so that dispose() can cut them before
// it tears the call down.
GroupCallManager::GroupCallManager(Parts parts, QObject *parent)
    : QObject(parent), m_webRtc(parts.webRtc), m_helper(parts.helper), m_devices(parts.devices),
      m_client(parts.client), m_clock(parts.clock ? parts.clock : &Clock::system()), m_settings(parts.settings),
      m_openCallScreen(std::move(parts.openCallScreen))
{
    if (m_settings)
        m_managerConnections << connect(m_settings, &IAppSettingsRepository::changed, this, &GroupCallManager::changed);
    m_speakerTimer = m_clock->createTimer(this);
    m_speakerTimer->setSingleShot(false);
    // The task returned by pollSpeakers() is dropped on purpose: a QCoro task starts at once and
    // runs on without its handle.
    connect(m_speakerTimer.get(), &ClockTimer::timeout, this, [this] {
        if (!m_polling)
            pollSpeakers();
    });
    if (m_webRtc) {
        m_managerConnections << connect(m_webRtc, &WebRTCManager::newGroupCallChanged, this, &GroupCallManager::changed);
        m_managerConnections << connect(m_webRtc, &WebRTCManager::newCallChanged, this, &GroupCallManager::changed);
        m_managerConnections << connect(m_webRtc, &WebRTCManager::groupCallEndedChanged, this,
                                        &GroupCallManager::onEndGroupCall);
        m_managerConnections << connect(m_webRtc, &WebRTCManager::callEndedChanged, this, &GroupCallManager::onEndCall);
        // The chat bands follow the rooms' call-member state.
        m_managerConnections << connect(m_webRtc, &WebRTCManager::groupCallMembersChanged, this,
                                        &GroupCallManager::changed);
    }
}

GroupCallManager::~GroupCallManager() { dispose(); }

void GroupCallManager::dispose()
{
    // The destructor calls this again after an explicit dispose(), so the second run must do
    // nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    for (const auto &connection : std::as_const(m_managerConnections))
        disconnect(connection);
    m_managerConnections.clear();
    // Leaving at the end of the scope (sign-out, exit) withdraws our entry
    // as far as the network lets it before the process goes.
    if (groupCallExists())
        runDetached(m_session->leave());
    // Timer, preview and session connections go first, then the shared flag turns false.
    // Coroutines still suspended hold a copy of that flag and return without touching the manager.
    cleanGroupCall();
    *m_alive = false;
}

// Picks how many columns a grid of tiles gets, at least one and no more than there are tiles. With
// a width of 1000, a minimum column of 300 and 5 tiles, 3 columns fit, each 333 wide. A tile width
// of 200 keeps the 3; one of 350 does not fit into 333, so the answer drops to 2. One or two
// columns are never reduced.
int GroupCallManager::columnsCount(double width, int count, double minColumnWidth, double tileWidth)
{
    int columns = minColumnWidth > 0 ? int(std::floor(width / minColumnWidth)) : 1;
    columns = std::max(1, std::min(columns, count));
    if (width / columns > tileWidth)
        return columns;
    return columns <= 2 ? columns : columns - 1;
}

// Builds a time-based UUID (version 1) from the given time, with random values in place of a clock
// sequence and a network address.
QString GroupCallManager::uuid1(const QDateTime &time)
{
    // 100-nanosecond intervals since the Gregorian reform, 1582-10-15.
    constexpr quint64 kGregorianOffset = 0x01B21DD213814000ULL;
    auto *random = QRandomGenerator::system();
    // A millisecond holds 10,000 intervals of 100 ns; the random part fills the digits the clock
    // does not give, so two ids made in the same millisecond are unlikely to share their ticks.
    const quint64 ticks = quint64(time.toMSecsSinceEpoch()) * 10000ULL + kGregorianOffset + random->bounded(10000);
    // The ticks are split with the lowest bits first. For the Unix epoch and a random part of 0
    // the text begins 13814000-1dd2-11b2, where the leading 1 of the third group is the version.
    const quint32 timeLow = quint32(ticks & 0xFFFFFFFFULL);
    const quint16 timeMid = quint16((ticks >> 32) & 0xFFFF);
    const quint16 timeHigh = quint16(((ticks >> 48) & 0x0FFF) | 0x1000);
    // Fourteen random bits below the two variant bits, so this group lies between 8000 and bfff.
    const quint16 clockSeq = quint16((random->bounded(0x4000)) | 0x8000);
    quint8 node[6];
    for (auto &byte : node)
        byte = quint8(random->bounded(256));
    // A random node carries the multicast bit, so it can never be taken
    // for a network card's address.
    node[0] |= 0x01;
    QString nodeText;
    for (const auto byte : node)
        nodeText += QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0'));
    return QStringLiteral("%1-%2-%3-%4-%5")
        .arg(timeLow, 8, 16, QLatin1Char('0'))
        .arg(timeMid, 4, 16, QLatin1Char('0'))
        .arg(timeHigh, 4, 16, QLatin1Char('0'))
        .arg(clockSeq, 4, 16, QLatin1Char('0'))
        .arg(nodeText);
}

// The room id in front ties the call to its room; the UUID after the underscore keeps successive
// calls of one room apart.
QString GroupCallManager::newCallId(const QString &roomId, const QDateTime &time)
{
    return roomId + QLatin1Char('_') + uuid1(time);
}

bool GroupCallManager::groupCallsEnabled() const { return m_settings && m_settings->experimentalGroupCalls(); }

QString GroupCallManager::ownUserId() const { return m_client ? m_client->userId() : QString(); }

// Empty without a session or client, and also when the client does not know the room.
QString GroupCallManager::roomName() const
{
    if (!m_session || !m_client)
        return {};
    const auto *room = m_client->room(m_session->roomId());
    return room ? room->displayName(m_client->userId()) : QString();
}

QString GroupCallManager::memberName(const QString &roomId, const QString &userId) const
{
    const auto *room = m_client ? m_client->room(roomId) : nullptr;
    const auto member = room ? room->member(userId) : std::nullopt;
    return member ? member->displayName : QString();
}

// Gives a square thumbnail address for the member's avatar. An empty string stands for an unknown
// room, an unknown member or one without an avatar.
QString GroupCallManager::memberAvatarUrl(const QString &roomId, const QString &userId, int size) const
{
    const auto *room = m_client ? m_client->room(roomId) : nullptr;
    const auto member = room ? room->member(userId) : std::nullopt;
    if (!member || member->avatarUrl.isEmpty())
        return {};
    return MatrixUriExt::getThumbnailUriV1(QUrl(member->avatarUrl), m_client->cachedMediaEndpoints(), size, size)
        .toString();
}

// Builds one map per participant from the session's present state. Nothing is cached, so a reader
// must ask again after changed().
QVariantList GroupCallManager::participantMaps() const
{
    QVariantList out;
    if (!m_session)
        return out;
    const bool mesh = meshBackend();
    for (const auto &participant : m_session->participants()) {
        const auto session = m_session->sessionOf(participant.id);
        bool hasStream = false;
        bool audioMuted = false;
        bool videoMuted = false;
        // Our own flags come from the manager, a remote participant's from the session with it. A
        // remote participant without a session yet keeps all three at false and so appears without
        // a stream.
        if (participant.local) {
            hasStream = hasLocalStream();
            audioMuted = microphoneMuted();
            videoMuted = localVideoMuted();
        } else if (session) {
            hasStream = session->state() == matrix::voip::CallState::Connected;
            audioMuted = session->isRemoteAudioMuted();
            videoMuted = session->isRemoteVideoMuted();
        }
        // Another backend's media are not ours to show: its participants
        // appear without them.
        if (!mesh)
            hasStream = false;
        out.append(QVariantMap{{QStringLiteral("id"), participant.id},
                               {QStringLiteral("userId"), participant.userId},
                               {QStringLiteral("local"), participant.local},
                               {QStringLiteral("hasStream"), hasStream},
                               {QStringLiteral("audioMuted"), audioMuted},
                               {QStringLiteral("videoMuted"), videoMuted},
                               {QStringLiteral("name"), memberName(m_session->roomId(), participant.userId)},
                               {QStringLiteral("avatarUrl"), memberAvatarUrl(m_session->roomId(), participant.userId, 120)},
                               {QStringLiteral("activeSpeaker"), m_session->activeSpeaker() == participant.id}});
    }
    return out;
}

// The arguments are taken by value because the coroutine goes on using them after it has
// suspended, when a caller's strings may be gone.
QCoro::Task<> GroupCallManager::startGroupCall(QString roomId)
{
    if (groupCallExists() || !m_webRtc)
        co_return;
    // A room has one call: when another member's is running, starting means
    // joining it, not opening a second one beside it.
    const QStringList running = activeGroupCallIds(roomId);
    // When several calls are active in the room, the first id is taken, the same one roomCall()
    // reports.
    const QString callId = running.isEmpty() ? newCallId(roomId, m_clock->now()) : running.first();
    co_await joinCall(callId, roomId);
}

QCoro::Task<> GroupCallManager::joinCall(QString callId, QString roomId)
{
    // One start or join at a time: a second tap while one runs does nothing,
    // and the first one's end, whatever it is, frees the way again.
    if (groupCallExists() || !m_webRtc || m_joining)
        co_return;
    // The copy keeps the flag itself readable after the manager is destroyed.
    auto alive = m_alive;
    m_joining = true;
    QPointer<WebRTCManager> webRtc = m_webRtc;
    GroupCallPtr call;
    // The exception is held back so that the alive check and the reset of m_joining come first;
    // thrown on directly, it would leave m_joining set and block each later join.
    std::exception_ptr failure;
    try {
        call = co_await webRtc->startGroupCall(roomId, callId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    m_joining = false;
    if (failure)
        std::rethrow_exception(failure);
    // Clears what a previous call left behind, such as the pin, the start time and the device
    // choice, before the new session takes its place.
    cleanGroupCall();
    m_session = call;
    // No call came back although nothing was thrown. m_session is empty now, and readers are told
    // so.
    if (!call) {
        emit changed();
        co_return;
    }
    co_await enter(call);
}

// Prepares and enters a call already stored in m_session. After each wait it checks that the
// manager still lives and that this call is still the current one; otherwise it stops, so a late
// answer cannot write its devices or start time into another call.
QCoro::Task<> GroupCallManager::enter(GroupCallPtr call)
{
    auto alive = m_alive;
    if (m_helper) {
        QPointer<CallHelper> helper = m_helper;
        co_await helper->onStartCall();
        if (!*alive || m_session != call)
            co_return;
    }
    if (m_devices) {
        QPointer<CallDevicesHelper> devices = m_devices;
        // A failed listing does not stop the call: the helper keeps its earlier list, and the
        // defaults below are read from that.
        try {
            co_await devices->loadDevicesInfo();
        } catch (const std::exception &error) {
            qCDebug(lcGroupCallManager) << "devices not listed:" << error.what();
        }
        if (!*alive || m_session != call)
            co_return;
        // The helper is guarded by a QPointer, as it may be destroyed while the devices are being
        // listed.
        if (devices) {
            // These are only the defaults to display. The chosen flags stay false, so
            // applyChosenDevices() does not force them on a connection.
            m_audioInput = devices->defaultAudioInput();
            m_audioOutput = devices->defaultAudioOutput();
            m_present = webrtc::MediaDevices::present(devices->devices());
        }
    }
    m_mirrorLocalVideo = true;
    const qint64 start = co_await startOf(call->roomId(), call->callId());
    if (!*alive || m_session != call)
        co_return;
    // A start of 0 means that none was found; the call then counts from now.
    m_startTime = start > 0 ? QDateTime::fromMSecsSinceEpoch(start) : m_clock->now();
    // The signals are connected before entering begins, so changes made by the entry itself are
    // seen.
    watchSession();
    m_speakerTimer->start(kSpeakerInterval);
    // Entering runs while the screen shows the participants as they come;
    // an entry that cannot be sent ends the call, so no page waits for it.
    [](GroupCallPtr entering) -> QCoro::Task<> {
        // A co_await is not allowed inside a catch block, so the failure is noted here and leave()
        // is awaited after it.
        bool entered = true;
        try {
            co_await entering->enter();
        } catch (const std::exception &error) {
            qCWarning(lcGroupCallManager) << "group call not entered:" << error.what();
            entered = false;
        }
        if (!entered)
            co_await entering->leave();
    }(call);
    showGroupCallScreen();
    emit changed();
}

// Looks the call up by room and id instead of using m_session, so another call than the current
// one can be left too. An unknown call is ignored. State is not cleared here: onEndGroupCall()
// does that once WebRTCManager reports the end.
QCoro::Task<> GroupCallManager::leaveCall(QString callId, QString roomId)
{
    auto *voip = m_webRtc ? m_webRtc->voIP() : nullptr;
    const auto call = voip ? voip->groupCall(roomId, callId) : nullptr;
    if (!call)
        co_return;
    co_await call->leave();
}

// The plain methods from here on are for callers that cannot await: they set the coroutine going
// and return without its result.
void GroupCallManager::start(const QString &roomId) { runDetached(startGroupCall(roomId)); }
void GroupCallManager::join(const QString &callId, const QString &roomId) { runDetached(joinCall(callId, roomId)); }

void GroupCallManager::leave()
{
    if (m_session)
        runDetached(leaveCall(m_session->callId(), m_session->roomId()));
}

void GroupCallManager::joinGroupCall(const QString &groupCallId, const QString &roomId) { join(groupCallId, roomId); }

void GroupCallManager::leaveGroupCall(const QString &groupCallId, const QString &roomId)
{
    runDetached(leaveCall(groupCallId, roomId));
}

// Asks for the call screen if there is a call and the screen is not up. The flag is not set here;
// onCallScreenShow() does it when the screen really appears.
void GroupCallManager::showGroupCallScreen()
{
    if (!groupCallExists() || m_callScreenShown || !m_openCallScreen)
        return;
    m_openCallScreen();
}

void GroupCallManager::onCallScreenShow()
{
    m_callScreenShown = true;
    emit changed();
}

void GroupCallManager::onCallScreenHide()
{
    m_callScreenShown = false;
    emit changed();
}

// The id is stored unchecked. A pin whose participant is not in the call is dropped at the next
// participantsChanged.
void GroupCallManager::setUserOnPrimary(const QString &participantId)
{
    m_pinned = participantId;
    emit changed();
}

void GroupCallManager::cleanUserOnPrimary()
{
    m_pinned.clear();
    emit changed();
}

// Returns whether the microphone was switched. Without a session it fails silently; with a backend
// other than mesh it also emits toggleFailed().
bool GroupCallManager::toggleMic()
{
    if (!m_session)
        return false;
    if (!meshBackend()) {
        emit toggleFailed(kUnsupportedBackend);
        return false;
    }
    const bool muted = microphoneMuted();
    m_session->setAudioMuted(!muted);
    emit changed();
    // The state is read back after the change, so listeners get what holds now and not what was
    // asked for.
    emit microphoneToggled(microphoneMuted());
    return true;
}

bool GroupCallManager::toggleVideo()
{
    if (!m_session)
        return false;
    if (!meshBackend()) {
        emit toggleFailed(kUnsupportedBackend);
        return false;
    }
    m_session->setVideoMuted(!localVideoMuted());
    // A running camera preview has a mute state of its own, which is brought into line from here
    // through showPreview().
    applyVideoSinks();
    emit changed();
    return true;
}

QVariantList GroupCallManager::audioInputDeviceMaps() const
{
    return m_devices ? m_devices->audioInputDeviceMaps() : QVariantList();
}

QVariantList GroupCallManager::audioOutputDeviceMaps() const
{
    return m_devices ? m_devices->audioOutputDeviceMaps() : QVariantList();
}

// An empty map means that no device is known yet, neither a default nor a chosen one.
QVariantMap GroupCallManager::audioInputMap() const
{
    return m_audioInput ? CallDevicesHelper::toMap(*m_audioInput) : QVariantMap();
}

QVariantMap GroupCallManager::audioOutputMap() const
{
    return m_audioOutput ? CallDevicesHelper::toMap(*m_audioOutput) : QVariantMap();
}

// Remembers the device and hands it to the connections that exist now. The flag makes
// applyChosenDevices() pass it on to connections that come later in the same call. Without a
// session the choice is merely stored, and entering a call replaces it with the default.
void GroupCallManager::chooseAudioInput(const QVariantMap &device)
{
    m_audioInput = deviceFromMap(device);
    m_audioInputChosen = true;
    if (m_session) {
        for (const auto &session : m_session->sessions()) {
            if (auto *connection = connectionOf(session))
                connection->setAudioInput(m_audioInput->deviceId);
        }
    }
    emit changed();
}

void GroupCallManager::chooseAudioOutput(const QVariantMap &device)
{
    m_audioOutput = deviceFromMap(device);
    m_audioOutputChosen = true;
    if (m_session) {
        for (const auto &session : m_session->sessions()) {
            if (auto *connection = connectionOf(session))
                connection->setAudioOutput(m_audioOutput->deviceId);
        }
    }
    emit changed();
}

// A participant has one sink at a time: a new one replaces the old.
void GroupCallManager::attachVideo(const QString &participantId, QVideoSink *sink)
{
    m_sinks.insert(participantId, sink);
    applyVideoSinks();
}

void GroupCallManager::releaseVideo(const QString &participantId, QVideoSink *sink)
{
    // When a new view attached its sink before the old view let go, the old view's release must
    // not remove the new sink.
    if (m_sinks.value(participantId) != sink)
        return;
    m_sinks.remove(participantId);
    applyVideoSinks();
}

// Gives each connection the sinks that belong to it and decides who shows our own camera. It works
// from the current state alone, so it can be called after each change, in no special order.
void GroupCallManager::applyVideoSinks()
{
    if (!m_session)
        return;
    QString ownId;
    for (const auto &participant : m_session->participants()) {
        if (participant.local)
            ownId = participant.id;
    }
    // Without a local participant or an attached sink this is null; then no connection shows the
    // camera, and the preview is dropped.
    QVideoSink *localSink = ownId.isEmpty() ? nullptr : m_sinks.value(ownId).data();
    bool localShown = false;
    // With us, A and B in the call and both connections up, A's connection gets A's sink and ours,
    // while B's gets B's sink and null for the camera.
    for (const auto &participant : m_session->participants()) {
        const auto session = m_session->sessionOf(participant.id);
        auto *connection = connectionOf(session);
        if (!connection)
            continue;
        connection->setRemoteVideoSink(m_sinks.value(participant.id).data());
        // Every session captures the same camera: one of them shows it.
        connection->setLocalVideoSink(localShown ? nullptr : localSink);
        localShown = localShown || localSink;
    }
    // Alone in a call, no connection exists that could show the camera, so a separate preview does
    // it until the first connection takes over.
    if (localSink && !localShown && hasLocalStream())
        showPreview(localSink);
    else
        dropPreview();
}

// Passes on only devices the user has picked; without a pick the connections stay as they are.
// Comparing ids first avoids setting a device again that the connection already reports.
void GroupCallManager::applyChosenDevices()
{
    if (!m_session || (!m_audioInputChosen && !m_audioOutputChosen))
        return;
    for (const auto &session : m_session->sessions()) {
        auto *connection = connectionOf(session);
        if (!connection)
            continue;
        // A connection keeps its microphone only once its tracks are
        // added: until then it is asked again at each of its steps.
        if (m_audioInputChosen && m_audioInput && connection->audioInput() != m_audioInput->deviceId)
            connection->setAudioInput(m_audioInput->deviceId);
        if (m_audioOutputChosen && m_audioOutput && connection->audioOutput() != m_audioOutput->deviceId)
            connection->setAudioOutput(m_audioOutput->deviceId);
    }
}

// Shows the camera through a peer connection of its own that carries only a video track. It is
// made at the first call and reused afterwards. Where it cannot be made, m_preview stays empty and
// a later call tries again.
void GroupCallManager::showPreview(QVideoSink *sink)
{
    if (!m_preview && m_webRtc && m_webRtc->voIP()) {
        try {
            m_preview = m_webRtc->createPeerConnection(m_webRtc->voIP()->configuration());
        } catch (const std::exception &error) {
            qCWarning(lcGroupCallManager) << "no camera preview:" << error.what();
            return;
        }
        auto *connection = m_preview ? qobject_cast<WebRtcCallPeer *>(m_preview.get()) : nullptr;
        if (!connection) {
            // Peers of another media stack have no picture to give.
            m_preview.reset();
            return;
        }
        webrtc::LocalMediaRequest camera;
        camera.audio = false;
        camera.video = true;
        try {
            connection->connection()->setVideoMuted(localVideoMuted());
            connection->connection()->addLocalTracks(camera);
        } catch (const std::exception &error) {
            qCWarning(lcGroupCallManager) << "no camera preview:" << error.what();
            m_preview.reset();
            return;
        }
    }
    // Runs for a new and for a kept preview, so a mute toggled or a sink replaced since the last
    // call takes effect.
    if (auto *connection = m_preview ? qobject_cast<WebRtcCallPeer *>(m_preview.get()) : nullptr) {
        connection->connection()->setVideoMuted(localVideoMuted());
        connection->connection()->setLocalVideoSink(sink);
    }
}

void GroupCallManager::dropPreview()
{
    if (!m_preview)
        return;
    // m_preview is emptied before closing, so whatever close() sets off finds no preview to close
    // or reuse.
    auto preview = std::move(m_preview);
    preview->close();
}

// Connects the signals of the current session. Old connections are cut first: otherwise a second
// run would handle each signal twice, and a previous call could still drive the state.
void GroupCallManager::watchSession()
{
    for (const auto &connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    if (!m_session)
        return;
    auto *call = m_session.get();
    // The sinks depend on hasLocalStream(), which may change with the state of the call, so they
    // are applied again before QML hears of it.
    m_sessionConnections << connect(call, &matrix::voip::GroupCall::stateChanged, this, [this] {
        applyVideoSinks();
        emit changed();
    });
    m_sessionConnections << connect(call, &matrix::voip::GroupCall::streamsChanged, this, &GroupCallManager::changed);
    m_sessionConnections << connect(call, &matrix::voip::GroupCall::activeSpeakerChanged, this,
                                    &GroupCallManager::changed);
    // The connections may be new ones: they get the chosen devices and the sinks before readers
    // are told.
    m_sessionConnections << connect(call, &matrix::voip::GroupCall::callsChanged, this, [this] {
        applyChosenDevices();
        applyVideoSinks();
        emit changed();
    });
    m_sessionConnections << connect(call, &matrix::voip::GroupCall::participantsChanged, this, [this] {
        // A pinned participant who left the call gives the grid back.
        if (!m_pinned.isEmpty() && m_session) {
            bool present = false;
            for (const auto &participant : m_session->participants())
                present = present || participant.id == m_pinned;
            if (!present)
                m_pinned.clear();
        }
        applyVideoSinks();
        emit changed();
    });
}

// Handles the end of a group call as WebRTCManager reports it. A report without a call, or one
// that comes when no call is running here, is ignored.
void GroupCallManager::onEndGroupCall()
{
    const auto value = m_webRtc ? m_webRtc->groupCallEnded() : nullptr;
    if (!value || !groupCallExists())
        return;
    // The end of another call must not clear the one we are in.
    if (value->callId() != m_session->callId())
        return;
    // The ended call stays in m_session, so roomName() and participantMaps() can still answer from
    // it; the next join replaces it.
    m_session = value;
    cleanGroupCall();
    if (m_helper) {
        // The helper is passed as an argument, not captured: arguments live in the coroutine's
        // frame, while a capture would die with the temporary lambda at the first suspension.
        runDetached([](QPointer<CallHelper> helper) -> QCoro::Task<> {
            // Lives in the coroutine's frame and so stays valid while the helper awaits it. The
            // helper's end steps, which release the wake lock, are the purpose of this call.
            EndedBackend backend;
            if (helper)
                co_await helper->onEndGroupCall(&backend);
        }(m_helper));
    }
    emit changed();
}

// When a single call ends, its participant may have gone with it. A pin that no longer matches a
// participant is dropped, as is one left without a session.
void GroupCallManager::onEndCall()
{
    if (!m_pinned.isEmpty()) {
        bool present = false;
        if (m_session) {
            for (const auto &participant : m_session->participants())
                present = present || participant.id == m_pinned;
        }
        if (!present)
            m_pinned.clear();
    }
    emit changed();
}

// Asks the connected sessions in turn for their audio level and makes the loudest the active
// speaker. Levels of 0.01, 0.05 and 0.03 select the second participant; when none is above 0.02,
// the empty id says that nobody speaks.
QCoro::Task<> GroupCallManager::pollSpeakers()
{
    if (!m_session || !m_session->hasLocalStream())
        co_return;
    auto alive = m_alive;
    // The copy keeps this call alive through the waits and shows afterwards whether m_session has
    // moved on to another.
    const auto call = m_session;
    m_polling = true;
    QString loudest;
    double loudestLevel = kSpeakingLevel;
    for (const auto &participant : call->participants()) {
        const auto session = call->sessionOf(participant.id);
        auto *connection = connectionOf(session);
        if (!connection || session->state() != matrix::voip::CallState::Connected)
            continue;
        webrtc::RtcStats stats;
        try {
            stats = co_await connection->getStats();
        } catch (const std::exception &) {
            // Statistics that cannot be read cost only this participant its turn in this round.
            continue;
        }
        if (!*alive)
            co_return;
        // Leaves the loop rather than the method, so that m_polling is reset below; left set, it
        // would stop all later polls.
        if (m_session != call)
            break;
        // The comparison is strict, so at equal levels the earlier participant wins. Someone muted
        // is passed over whatever the level says.
        if (stats.remoteAudioLevel > loudestLevel && !session->isRemoteAudioMuted()) {
            loudestLevel = stats.remoteAudioLevel;
            loudest = participant.id;
        }
    }
    m_polling = false;
    if (m_session == call && !call->isEnded())
        call->setActiveSpeaker(loudest);
}

// Puts everything that belongs to one call back to its starting values, yet leaves m_session and
// the attached sinks alone; setting m_session is up to the callers. It can be called without a
// call, as dispose() and joinCall() do.
void GroupCallManager::cleanGroupCall()
{
    dropPreview();
    // A pick holds for one call; the next starts on its defaults.
    m_audioInputChosen = false;
    m_audioOutputChosen = false;
    if (m_speakerTimer)
        m_speakerTimer->stop();
    for (const auto &connection : std::as_const(m_sessionConnections))
        disconnect(connection);
    m_sessionConnections.clear();
    m_startTime.reset();
    m_pinned.clear();
    m_mirrorLocalVideo = true;
    emit changed();
}

bool GroupCallManager::hasCallService() const { return m_webRtc && m_webRtc->voIP(); }

QStringList GroupCallManager::activeGroupCallIds(const QString &roomId) const
{
    auto *voip = m_webRtc ? m_webRtc->voIP() : nullptr;
    return voip ? voip->activeGroupCallIds(roomId) : QStringList();
}

bool GroupCallManager::hasOwnMembership(const QString &roomId) const
{
    auto *voip = m_webRtc ? m_webRtc->voIP() : nullptr;
    return voip && voip->hasOwnGroupMembership(roomId);
}

// Describes the room's first active call for the chat band, or gives an empty map without a call
// service or a call. The user list has one entry per membership in that call; memberships of other
// calls in the room are skipped.
QVariantMap GroupCallManager::roomCall(const QString &roomId) const
{
    auto *voip = m_webRtc ? m_webRtc->voIP() : nullptr;
    if (!voip)
        return {};
    const QStringList ids = voip->activeGroupCallIds(roomId);
    if (ids.isEmpty())
        return {};
    QStringList userIds;
    for (const auto &membership : voip->groupMemberships(roomId)) {
        if (membership.callId == ids.first())
            userIds << membership.userId;
    }
    return {{QStringLiteral("callId"), ids.first()},
            {QStringLiteral("userIds"), userIds},
            {QStringLiteral("count"), userIds.size()}};
}

bool GroupCallManager::canJoin(const QString &roomId) const
{
    auto *voip = m_webRtc ? m_webRtc->voIP() : nullptr;
    return voip && voip->maySendCallMember(roomId);
}

bool GroupCallManager::inCall(const QString &roomId, const QString &callId) const
{
    // groupCallExists() has to come first, because the later parts read from m_session.
    return groupCallExists() && joined() && m_session->roomId() == roomId && m_session->callId() == callId;
}

// Finds when a call began, in milliseconds since the epoch, with 0 for unknown. Memberships
// stamped 5000 and 3000 give 3000; if the event history then yields 1000, that wins, while a later
// stamp or a failed search leaves 3000.
QCoro::Task<qint64> GroupCallManager::startOf(QString roomId, QString callId)
{
    qint64 earliest = 0;
    if (auto *voip = m_webRtc ? m_webRtc->voIP() : nullptr) {
        for (const auto &membership : voip->groupMemberships(roomId)) {
            if (membership.callId == callId && (earliest == 0 || membership.originServerTs < earliest))
                earliest = membership.originServerTs;
        }
    }
    QPointer<matrix::MatrixClient> client = m_client;
    // Without the room there is no history to search, so the memberships alone decide.
    const auto *room = client ? client->room(roomId) : nullptr;
    if (!room)
        co_return earliest;
    // A member's renewed entry replaced the one it joined with: the walk
    // back through the replaced events finds when each member came.
    auto source = std::make_shared<ClientRoomEventSource>(*client);
    std::optional<matrix::MatrixEvent> origin;
    try {
        origin = co_await MatrixRoomExtension::getStartGroupCallEvent(*room, callId, *source);
    } catch (const std::exception &error) {
        qCDebug(lcGroupCallManager) << "start of the call not found:" << error.what();
    }
    if (origin && origin->originServerTs > 0 && (earliest == 0 || origin->originServerTs < earliest))
        earliest = origin->originServerTs;
    co_return earliest;
}

// Answers through startFound() instead of a return value, since the search may wait for the
// network. When no start is found, no signal follows, so a caller must not depend on one.
void GroupCallManager::lookUpStart(const QString &roomId, const QString &callId)
{
    [](GroupCallManager *self, std::shared_ptr<bool> alive, QString room, QString call) -> QCoro::Task<> {
        const qint64 start = co_await self->startOf(room, call);
        if (*alive && start > 0)
            emit self->startFound(room, call, QDateTime::fromMSecsSinceEpoch(start));
    }(this, m_alive, roomId, callId);
}

} // namespace quelt::call
