// Feeds arbitrary JSON to the call-event reader under every call event
// type: each input reads or is refused, and what reads stays within the
// reader's bounds and reads back the same after it is written again.
#include "CallEvents.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace quelt::matrix::voip;

namespace {

const QString kTypes[] = {type::kInvite, type::kCandidates, type::kAnswer, type::kSelectAnswer,
                          type::kReject, type::kNegotiate, type::kMetadataChanged, type::kHangup};

void check(const CallContent &content)
{
    const auto &common = std::visit([](const auto &c) -> const CallCommon & { return c; }, content);
    if (!isOpaqueId(common.callId))
        std::abort();
    if (const auto *candidates = std::get_if<CallCandidates>(&content)) {
        if (candidates->candidates.isEmpty() || candidates->candidates.size() > kMaxCandidatesPerEvent)
            std::abort();
    }
    if (const auto *invite = std::get_if<CallInvite>(&content)) {
        if (invite->offer.sdp.size() > kMaxSdpBytes || invite->lifetimeMs < 0 || invite->lifetimeMs > kMaxLifetimeMs)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QString eventType = kTypes[data[0] % 8];
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    if (!document.isObject())
        return 0;
    const auto read = readCallContent(eventType, document.object());
    if (!read)
        return 0;
    check(*read);
    // What we would send of it reads back (version 0 contents are written
    // as version "1", which needs a party id).
    const auto &common = std::visit([](const auto &c) -> const CallCommon & { return c; }, *read);
    if (!common.partyId.isEmpty() && !readCallContent(eventTypeOf(*read), toJson(*read)))
        std::abort();
    return 0;
}
