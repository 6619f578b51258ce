#include "WebRTCManager.h"

#include "WebRtcCallPeer.h"

#include "Clock.h"
#include "MatrixClient.h"

#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcWebRtcManager, "quelt.calls.manager", QtWarningMsg)

WebRTCManager::WebRTCManager(PeerFactory peers, Clock &clock, QObject *parent)
    : QObject(parent), m_peers(std::move(peers)), m_clock(clock)
{
    m_signallingFactory = [this](matrix::MatrixClient &client) {
        return matrix::voip::clientSignalling(client, m_clock);
    };
}

WebRTCManager::WebRTCManager(webrtc::MediaSettings media, Clock &clock, QObject *parent)
    : WebRTCManager(webRtcPeers(media), clock, parent)
{
    m_media = std::move(media);
}

WebRTCManager::~WebRTCManager()
{
    // The VoIP object reports the calls it ends into the values: it goes
    // while they still exist.
    m_voip.reset();
}

WebRTCManager::PeerFactory WebRTCManager::webRtcPeers(webrtc::MediaSettings settings)
{
    return [settings](const QVariantMap &configuration) -> std::unique_ptr<matrix::voip::ICallPeer> {
        return std::make_unique<WebRtcCallPeer>(configuration, settings);
    };
}

void WebRTCManager::setClient(matrix::MatrixClient *client)
{
    if (!client) {
        m_voip.reset();
        m_client = nullptr;
        return;
    }
    // Handed again (start-up and the sign-in both report it): the running
    // calls stay; the relay credentials may only now be readable.
    if (m_voip && m_client == client) {
        matrix::voip::runDetached(m_voip->refreshTurnServer());
        return;
    }
    useSignalling(m_signallingFactory(*client));
    m_client = client;
}

void WebRTCManager::useSignalling(std::unique_ptr<matrix::voip::ICallSignalling> signalling)
{
    m_client = nullptr;
    // The previous account's calls get no more calls from here.
    m_voip = std::make_unique<matrix::voip::VoIP>(std::move(signalling), *this, m_clock);
    connect(m_voip.get(), &matrix::voip::VoIP::groupCallMembersChanged, this, &WebRTCManager::groupCallMembersChanged);
    matrix::voip::runDetached(m_voip->refreshTurnServer());
}

QCoro::Task<WebRTCManager::SessionPtr> WebRTCManager::inviteToCall(QString roomId, matrix::voip::CallType type,
                                                                    QString invitee)
{
    if (!m_voip) {
        qCWarning(lcWebRtcManager) << "call not placed: no signed-in account is handed to the calls";
        co_return SessionPtr();
    }
    co_return co_await m_voip->inviteToCall(roomId, type, invitee);
}

void WebRTCManager::onConnectivity(const QString &text)
{
    const QStringList kinds = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool gained = !m_previousKinds.has_value();
    if (!gained) {
        for (const auto &kind : kinds) {
            if (!m_previousKinds->contains(kind)) {
                gained = true;
                break;
            }
        }
    }
    if (gained && m_voip)
        m_voip->restartIceOnAllCalls();
    m_previousKinds = kinds;
}

void WebRTCManager::onConnectivityError() { m_previousKinds = QStringList(); }

std::unique_ptr<matrix::voip::ICallPeer> WebRTCManager::createPeerConnection(const QVariantMap &configuration)
{
    return m_peers(configuration);
}

bool WebRTCManager::canHandleNewCall() { return m_voip && !m_voip->currentCall() && !m_voip->currentGroupCall(); }

QCoro::Task<WebRTCManager::GroupCallPtr> WebRTCManager::startGroupCall(QString roomId, QString callId)
{
    if (!m_voip)
        co_return GroupCallPtr();
    auto *voip = m_voip.get();
    auto call = co_await voip->fetchOrCreateGroupCall(roomId, callId, std::make_shared<CustomMeshBackend>());
    if (call && !dynamic_cast<const CustomMeshBackend *>(call->backend().get())) {
        voip->removeGroupCall(roomId, callId);
        call = co_await voip->fetchOrCreateGroupCall(roomId, callId, std::make_shared<CustomMeshBackend>());
    }
    co_return call;
}

void WebRTCManager::handleNewGroupCall(const GroupCallPtr &call)
{
    if (m_newGroupCall == call)
        return;
    m_newGroupCall = call;
    emit newGroupCallChanged();
}

void WebRTCManager::handleGroupCallEnded(const GroupCallPtr &call)
{
    if (m_groupCallEnded == call)
        return;
    m_groupCallEnded = call;
    emit groupCallEndedChanged();
}

void WebRTCManager::handleNewCall(const SessionPtr &session)
{
    if (m_newCall == session)
        return;
    m_newCall = session;
    emit newCallChanged();
}

void WebRTCManager::handleCallEnded(const SessionPtr &session)
{
    if (m_callEnded == session)
        return;
    m_callEnded = session;
    emit callEndedChanged();
}

void WebRTCManager::handleMissedCall(const SessionPtr &session)
{
    if (m_missedCall == session)
        return;
    m_missedCall = session;
    emit missedCallChanged();
}

} // namespace quelt
