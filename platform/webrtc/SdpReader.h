#pragma once

#include "WebRtcTypes.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quelt::webrtc {

struct SdpMediaSection {
    QString kind;  // "audio", "video", "application", …
    QString mid;
    QList<int> payloadTypes;
    QMap<int, QString> encodings;  // payload type → encoding name, upper case ("OPUS", "VP8")
    QString iceUfrag;
    QString icePwd;
};

struct SdpSummary {
    QList<SdpMediaSection> media;
    QString iceUfrag;  // session level
    QString icePwd;

    // The first media section's ufrag, else the session's.
    QString firstIceUfrag() const;
    // Payload type of the first encoding with that name in section `index`.
    std::optional<int> payloadType(int index, const QString &encoding) const;
};

// The gate every description and candidate from outside passes before
// webrtcbin sees it. Text of any shape is an error of the connection, never
// a crash; nothing read here is logged (SDP carries ICE credentials and
// fingerprints).
class SdpReader {
public:
    static constexpr qsizetype kMaxSdpBytes = 256 * 1024;
    static constexpr int kMaxMediaSections = 16;
    static constexpr qsizetype kMaxLineLength = 4096;
    static constexpr qsizetype kMaxCandidateLength = 1024;

    // Reads an SDP text; throws WebRtcError(InvalidDescription) for text
    // over kMaxSdpBytes, lines that are not "<letter>=<value>", a first line
    // other than "v=0", malformed "m=" lines or more than kMaxMediaSections
    // media sections.
    static SdpSummary read(const QString &sdp);

    // The candidate line as webrtcbin takes it ("candidate:…", no "a=");
    // throws WebRtcError(InvalidCandidate) for anything that is not one
    // candidate attribute. The end-of-candidates marker is not passed here.
    static QString candidateLine(const QString &candidate);

    // The text with every ice-ufrag and ice-pwd attribute set to the given
    // values: the new credentials of an ICE restart.
    static QString replaceIceCredentials(const QString &sdp, const QString &ufrag, const QString &pwd);

    // An offer that bundles its media but gives each section a transport of
    // its own (aiortc does) made fit for a max-bundle answerer: the other
    // bundled sections take the tagged (first) section's credentials and
    // lose their candidates, as only the tagged transport will be used.
    // webrtcbin 1.22 refuses differing credentials in one bundle. Text the
    // reader refuses, and text that needs nothing, come back unchanged.
    static QString unifyBundleTransport(const QString &sdp);
};

} // namespace quelt::webrtc
