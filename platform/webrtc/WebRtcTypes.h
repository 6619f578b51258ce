#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quelt::webrtc {

// Why an operation of the layer failed. Every failure belongs to one peer
// connection; none ends the process.
enum class WebRtcErrorKind {
    Configuration,       // the configuration map cannot be used
    MissingPlugin,       // a GStreamer element the layer needs is not installed
    InvalidDescription,  // SDP refused: too large, malformed, too many media sections
    InvalidCandidate,    // a candidate line refused
    NoDescription,       // create-offer/answer replied without a description
    Negotiation,         // webrtcbin refused a description
    Media,               // a capture or playback element failed
    Timeout,             // webrtcbin did not answer in time
    Closed,              // the connection was closed before the answer
};

class WebRtcError : public std::runtime_error {
public:
    WebRtcError(WebRtcErrorKind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind)
    {
    }
    WebRtcErrorKind kind() const { return m_kind; }
    // The message as text; it never holds SDP, ICE credentials or passwords.
    QString message() const { return QString::fromStdString(what()); }

private:
    WebRtcErrorKind m_kind;
};

struct IceServer {
    QStringList urls;
    QString username;
    QString credential;  // a TURN password: never printed
};

// The configuration map the VoIP layer passes ("iceServers", "sdpSemantics").
struct RtcConfiguration {
    QList<IceServer> iceServers;
    // Only "unified-plan" is spoken; other values are refused.
    QString sdpSemantics = QStringLiteral("unified-plan");

    // Throws WebRtcError(Configuration) for a map the layer cannot use.
    static RtcConfiguration fromMap(const QVariantMap &map);

    // webrtcbin's forms: "stun://host:port" for the first STUN server,
    // "turn(s)://user:password@host:port" for each TURN server (user and
    // password percent-encoded). They carry credentials: never log them.
    QString stunServerUri() const;
    QStringList turnServerUris() const;
};

enum class SdpType { Offer, Answer };

struct SessionDescription {
    SdpType type = SdpType::Offer;
    QString sdp;
};

// A trickled candidate. An empty `candidate` marks the end of candidates.
struct IceCandidate {
    QString candidate;       // "candidate:…" (an "a=" in front is accepted)
    QString sdpMid;
    int sdpMLineIndex = -1;  // -1 when only the mid is known

    bool isEndOfCandidates() const { return candidate.isEmpty(); }
};

enum class MediaKind { Audio, Video };

// Where local media comes from: the machine's devices (PulseAudio or
// PipeWire's Pulse service, V4L2) or GStreamer's test sources.
enum class MediaSourceMode { System, Test };

struct MediaSettings {
    MediaSourceMode sources = MediaSourceMode::System;
    // With the test sources: which of them stand in for a device (a test
    // of a machine without a microphone or camera turns one off).
    bool testMicrophone = true;
    bool testCamera = true;
    int width = 1280;
    int height = 720;
    int framerate = 30;
    // vp8enc's thread count (see the webrtc benchmark for the choice).
    int encoderThreads = 1;
    // When not empty, ICE gathers host candidates on these addresses only
    // (tests keep every packet on the loopback interface).
    QStringList localAddresses;
    // Only relayed candidates (ICE transport policy "relay"): every packet
    // goes through the TURN server, no address of this machine is offered.
    bool relayOnly = false;
};

struct LocalMediaRequest {
    bool audio = true;
    bool video = false;
    QString audioInputId;  // empty or "default": the system's default input
    QString videoInputId;  // empty: the first camera
    // The audio goes out as silence (a machine without a microphone).
    bool silent = false;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
enum class IceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed };
enum class IceGatheringState { New, Gathering, Complete };

struct RtcStats {
    std::uint64_t videoFramesReceived = 0;  // decoded remote frames
    std::uint64_t videoFramesSent = 0;      // frames given to the encoder
    std::uint64_t packetsReceived = 0;      // RTP, all inbound streams
    std::uint64_t packetsSent = 0;          // RTP, all outbound streams
    // RMS of the remote audio over the last 100 ms, 0 (silence) to 1.
    double remoteAudioLevel = 0;
};

} // namespace quelt::webrtc
