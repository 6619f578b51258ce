#include "WebRtcCallPeer.h"

#include <QRegularExpression>

namespace quelt {

using namespace matrix::voip;

WebRtcCallPeer::WebRtcCallPeer(const QVariantMap &configuration, const webrtc::MediaSettings &settings)
    : m_connection(std::make_unique<webrtc::PeerConnection>(configuration, settings)), m_settings(settings)
{
    connect(m_connection.get(), &webrtc::PeerConnection::iceCandidate, this,
            [this](const webrtc::IceCandidate &candidate) {
                emit localCandidate(CallCandidate{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
            });
    connect(m_connection.get(), &webrtc::PeerConnection::connectionStateChanged, this,
            [this](webrtc::PeerConnectionState state) {
                switch (state) {
                case webrtc::PeerConnectionState::New: emit stateChanged(PeerState::New); break;
                case webrtc::PeerConnectionState::Connecting: emit stateChanged(PeerState::Connecting); break;
                case webrtc::PeerConnectionState::Connected: emit stateChanged(PeerState::Connected); break;
                case webrtc::PeerConnectionState::Disconnected: emit stateChanged(PeerState::Disconnected); break;
                case webrtc::PeerConnectionState::Failed: emit stateChanged(PeerState::Failed); break;
                case webrtc::PeerConnectionState::Closed: emit stateChanged(PeerState::Closed); break;
                }
            });
}

WebRtcCallPeer::~WebRtcCallPeer() = default;

void WebRtcCallPeer::startMedia(CallType type)
{
    if (m_mediaStarted)
        return;
    m_mediaStarted = true;
    // Only what the machine has: without a microphone the call sends
    // silence (and still receives), without a camera a video call sends
    // sound alone.
    webrtc::MediaDevices devices(m_settings);
    const webrtc::LocalDevices present = webrtc::MediaDevices::present(devices.enumerateDevices());
    webrtc::LocalMediaRequest request;
    request.audio = true;
    request.silent = !present.microphone;
    request.video = type == CallType::Video && present.camera;
    m_connection->addLocalTracks(request);
    m_sendsAudio = !request.silent;
    m_sendsVideo = request.video;
}

QCoro::Task<QString> WebRtcCallPeer::createOffer(bool iceRestart)
{
    auto *connection = m_connection.get();
    webrtc::SessionDescription offer = co_await connection->createOffer(iceRestart);
    const QString sdp = offer.sdp;
    co_await connection->setLocalDescription(std::move(offer));
    co_return sdp;
}

QCoro::Task<QString> WebRtcCallPeer::acceptOffer(QString sdp)
{
    auto *connection = m_connection.get();
    // Named apart from the await: an aggregate built in an awaited call's
    // arguments is destroyed twice by this compiler.
    webrtc::SessionDescription offer{webrtc::SdpType::Offer, sdp};
    co_await connection->setRemoteDescription(std::move(offer));
    webrtc::SessionDescription answer = co_await connection->createAnswer();
    const QString answerSdp = answer.sdp;
    co_await connection->setLocalDescription(std::move(answer));
    co_return answerSdp;
}

QCoro::Task<> WebRtcCallPeer::acceptAnswer(QString sdp)
{
    auto *connection = m_connection.get();
    webrtc::SessionDescription answer{webrtc::SdpType::Answer, sdp};  // named apart, as above
    co_await connection->setRemoteDescription(std::move(answer));
}

void WebRtcCallPeer::addRemoteCandidate(const CallCandidate &candidate)
{
    m_connection->addIceCandidate(webrtc::IceCandidate{candidate.candidate, candidate.sdpMid, candidate.sdpMLineIndex});
}

void WebRtcCallPeer::setAudioMuted(bool muted) { m_connection->setAudioMuted(muted); }
void WebRtcCallPeer::setVideoMuted(bool muted) { m_connection->setVideoMuted(muted); }

QString WebRtcCallPeer::localStreamId() const
{
    static const QRegularExpression msid(QStringLiteral("a=msid:([^ \\r\\n]+)"));
    const auto local = m_connection->localDescription();
    if (local) {
        const auto match = msid.match(local->sdp);
        if (match.hasMatch() && match.captured(1) != QLatin1String("-"))
            return match.captured(1);
    }
    // Without a stream id in the description the peer takes our one stream.
    return QStringLiteral("quelt-usermedia");
}

void WebRtcCallPeer::close() { m_connection->close(); }

} // namespace quelt
