// Any body, cut where the input says: the reader ends, keeps no message
// over its cap, and reads the same messages however the body is cut.
#include "SseMessage.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using quelt::kestrom::tonconnect::ResponseBodyToSseMessageTransformer;
using quelt::kestrom::tonconnect::SseMessage;

namespace {

std::vector<SseMessage> read(const char *body, std::size_t size, std::size_t step)
{
    std::vector<SseMessage> out;
    ResponseBodyToSseMessageTransformer reader([&out](SseMessage m) {
        // UTF-16 units never outnumber the UTF-8 bytes they came from.
        if (m.data && m.data->size() > ResponseBodyToSseMessageTransformer::kMaxPendingBytes)
            std::abort();
        out.push_back(std::move(m));
    });
    for (std::size_t at = 0; at < size; at += step)
        reader.addChunk(QByteArrayView(body + at, qsizetype(std::min(step, size - at))));
    reader.close();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const char *body = reinterpret_cast<const char *>(data) + 1;
    const std::size_t length = size - 1;
    const std::size_t step = std::size_t(data[0] % 31) + 1;
    const auto whole = read(body, length, length == 0 ? 1 : length);
    const auto split = read(body, length, step);
    if (!(whole == split))
        std::abort();
    return 0;
}
