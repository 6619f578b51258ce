// Bytes from the host socket: any input must either decode or fail with
// MessageCodecException; what decodes must encode and decode to the same
// value. The same bytes, fed to the frame reader in pieces, must give frames
// that encode back to the bytes they came from.
#include "BackgroundHostApiCodec.h"
#include "MessageCodecException.h"
#include "MessageFrame.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt::background;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const BackgroundHostApiCodec codec;
    try {
        const ChannelValue value = codec.decodeMessage(bytes);
        const QByteArray encoded = codec.encodeMessage(value);
        if (!(codec.decodeMessage(encoded) == value))
            std::abort();
    } catch (const MessageCodecException &) {
    }

    FrameReader reader(4096);
    const qsizetype step = size > 0 ? qsizetype(data[0] % 7) + 1 : 1;
    qsizetype consumed = 0;
    try {
        for (qsizetype at = 0; at < bytes.size(); at += step) {
            reader.append(bytes.mid(at, step));
            while (auto frame = reader.next()) {
                const QByteArray again = frame->encode();
                if (bytes.mid(consumed, again.size()) != again)
                    std::abort();
                consumed += again.size();
            }
        }
    } catch (const MessageCodecException &) {
    }
    return 0;
}
