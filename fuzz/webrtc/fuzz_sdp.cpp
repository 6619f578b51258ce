// Feeds arbitrary text to the SDP reader, the candidate reader and the
// credential rewrites (ICE restart, bundle clean-up): each input either reads or is
// refused with WebRtcError, never anything else.
#include "SdpReader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using quelt::webrtc::SdpReader;
using quelt::webrtc::WebRtcError;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the reader; the rest is the text.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    switch (data[0] % 3) {
    case 0:
        try {
            const auto summary = SdpReader::read(text);
            if (summary.media.size() > SdpReader::kMaxMediaSections)
                std::abort();
        } catch (const WebRtcError &) {
        }
        break;
    case 1:
        try {
            const QString line = SdpReader::candidateLine(text);
            if (!line.startsWith(QLatin1String("candidate:")) || line.size() > SdpReader::kMaxCandidateLength)
                std::abort();
        } catch (const WebRtcError &) {
        }
        break;
    default:
        try {
            SdpReader::read(text);
            // A restart's rewrite of a readable description stays readable.
            SdpReader::read(SdpReader::replaceIceCredentials(text, QStringLiteral("abcdABCD0123"),
                                                             QStringLiteral("abcdefghijklmnopqrstuvwx")));
            // So does the bundle clean-up of an offer.
            SdpReader::read(SdpReader::unifyBundleTransport(text));
        } catch (const WebRtcError &) {
        }
        break;
    }
    return 0;
}
