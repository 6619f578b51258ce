#pragma once

#include "SdpReader.h"
#include "WebRtcTypes.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QVideoSink;

namespace quelt::webrtc {

// One peer connection on GStreamer's webrtcbin: max-bundle, unified plan,
// Opus audio with echo cancellation and VP8 video, trickled candidates.
//
// Threading: made and used on one Qt thread. GStreamer calls back on its own
// threads; everything it reports is handed to this object's thread queued,
// so every signal is emitted there. A destroyed connection reports nothing
// more, and its pending operations fail with WebRtcErrorKind::Closed.
//
// Nothing from a description or candidate (SDP, ICE credentials) and no
// TURN password is ever logged: errors carry fixed texts only.
class PeerConnection : public QObject {
    Q_OBJECT

public:
    // Throws WebRtcError(Configuration) for a map it cannot use and
    // WebRtcError(MissingPlugin) when a GStreamer element is not installed.
    PeerConnection(const QVariantMap &configuration, const MediaSettings &settings, QObject *parent = nullptr);
    ~PeerConnection() override;

    // Starts capture of the asked tracks; they go out from the next offer,
    // or, after a remote offer, in the answer. Once per connection; the
    // capture stops with the connection (close() or destruction).
    void addLocalTracks(const LocalMediaRequest &request);
    void setAudioMuted(bool muted);
    bool isAudioMuted() const;
    void setVideoMuted(bool muted);
    bool isVideoMuted() const;
    // The microphone, switched during the call too ("default" or empty: the
    // system's); before the tracks are added it is what they capture.
    void setAudioInput(const QString &deviceId);
    QString audioInput() const;
    // The remote audio's output device ("default" or empty: the system's).
    void setAudioOutput(const QString &deviceId);
    QString audioOutput() const;
    // Remote video frames go to this sink (none: they are only counted).
    void setRemoteVideoSink(QVideoSink *sink);
    // The captured camera picture goes to this sink as well (none: only to
    // the encoder). Frames dropped while the camera is muted are not shown.
    void setLocalVideoSink(QVideoSink *sink);

    // Each throws WebRtcError; a reply without a description is an error
    // (NoDescription), never an empty description.
    QCoro::Task<SessionDescription> createOffer(bool iceRestart = false);
    QCoro::Task<SessionDescription> createAnswer();
    QCoro::Task<> setLocalDescription(SessionDescription description);
    QCoro::Task<> setRemoteDescription(SessionDescription description);
    // A trickled remote candidate, or the end of them (empty candidate).
    // Throws WebRtcError(InvalidCandidate) for text that is not one.
    void addIceCandidate(const IceCandidate &candidate);
    QCoro::Task<RtcStats> getStats();

    std::optional<SessionDescription> localDescription() const;
    std::optional<SessionDescription> remoteDescription() const;
    PeerConnectionState connectionState() const;
    IceConnectionState iceConnectionState() const;
    IceGatheringState iceGatheringState() const;

    // Stops media and ICE; the connection cannot be used again.
    void close();

signals:
    void negotiationNeeded();
    // A local candidate to send; an empty candidate once gathering ends.
    void iceCandidate(const quelt::webrtc::IceCandidate &candidate);
    void connectionStateChanged(quelt::webrtc::PeerConnectionState state);
    void iceConnectionStateChanged(quelt::webrtc::IceConnectionState state);
    void iceGatheringStateChanged(quelt::webrtc::IceGatheringState state);
    void remoteTrack(quelt::webrtc::MediaKind kind);
    // A media failure of this connection (a device that cannot be opened,
    // a decoder error).
    void mediaError(const QString &message);

public:
    struct Private;

private:
    // An offer or an answer, asked again a few times while webrtcbin's caps
    // query of a receive pad still comes back empty.
    QCoro::Task<SessionDescription> createDescription(bool offer, bool iceRestart);
    QCoro::Task<SessionDescription> createDescriptionOnce(bool offer, bool iceRestart);

    std::unique_ptr<Private> d;
};

} // namespace quelt::webrtc
