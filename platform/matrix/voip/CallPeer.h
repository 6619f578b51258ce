#pragma once

#include "CallEvents.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace quelt::matrix::voip {

enum class PeerState { New, Connecting, Connected, Disconnected, Failed, Closed };

// The peer connection of one call as the VoIP layer drives it. The layer's
// delegate makes it from the configuration map ("iceServers",
// "sdpSemantics"); the layer knows nothing of the media stack behind it.
// Every task throws std::exception on failure.
class ICallPeer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ICallPeer() override = default;

    // Starts capture of the call's tracks (once).
    virtual void startMedia(CallType type) = 0;
    // Makes an offer, applies it locally and returns its SDP.
    virtual QCoro::Task<QString> createOffer(bool iceRestart) = 0;
    // Applies a remote offer, makes and applies the answer, returns its SDP.
    virtual QCoro::Task<QString> acceptOffer(QString sdp) = 0;
    virtual QCoro::Task<> acceptAnswer(QString sdp) = 0;
    // Throws std::exception for a candidate the stack refuses.
    virtual void addRemoteCandidate(const CallCandidate &candidate) = 0;
    virtual void setAudioMuted(bool muted) = 0;
    virtual void setVideoMuted(bool muted) = 0;
    // The stream id the local tracks go out under (the SDP's msid).
    virtual QString localStreamId() const = 0;
    virtual void close() = 0;
    // Once media started: whether a microphone and a camera send (a
    // machine may have neither).
    virtual bool sendsAudio() const { return true; }
    virtual bool sendsVideo() const { return true; }

signals:
    // An empty candidate once gathering has ended.
    void localCandidate(const quelt::matrix::voip::CallCandidate &candidate);
    void stateChanged(quelt::matrix::voip::PeerState state);
};

} // namespace quelt::matrix::voip
