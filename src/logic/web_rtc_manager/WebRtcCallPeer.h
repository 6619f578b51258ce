#pragma once

#include "CallPeer.h"

#include <MediaDevices.h>
#include <PeerConnection.h>

#include <memory>

namespace quelt {

// A call's peer connection on platform/webrtc, as the VoIP layer drives it.
class WebRtcCallPeer final : public matrix::voip::ICallPeer {
    Q_OBJECT
public:
    // Throws webrtc::WebRtcError when the connection cannot be made.
    WebRtcCallPeer(const QVariantMap &configuration, const webrtc::MediaSettings &settings);
    ~WebRtcCallPeer() override;

    void startMedia(matrix::voip::CallType type) override;
    QCoro::Task<QString> createOffer(bool iceRestart) override;
    QCoro::Task<QString> acceptOffer(QString sdp) override;
    QCoro::Task<> acceptAnswer(QString sdp) override;
    void addRemoteCandidate(const matrix::voip::CallCandidate &candidate) override;
    void setAudioMuted(bool muted) override;
    void setVideoMuted(bool muted) override;
    QString localStreamId() const override;
    void close() override;
    bool sendsAudio() const override { return m_sendsAudio; }
    bool sendsVideo() const override { return m_sendsVideo; }

    // Remote video, audio output and statistics for the call screens.
    webrtc::PeerConnection *connection() const { return m_connection.get(); }

private:
    std::unique_ptr<webrtc::PeerConnection> m_connection;
    webrtc::MediaSettings m_settings;
    bool m_mediaStarted = false;
    bool m_sendsAudio = false;
    bool m_sendsVideo = false;
};

} // namespace quelt
