/*
 * Builds and signs the two kinds of message. An ABI call passes each step to the walletcore
 * message it owns. A TON-style transfer builds its body once, in the constructor, so hash, expiry
 * and signed message all rest on that same body. Refreshing yields a new object and leaves the old
 * one as it was.
 */
#include "CoreUnsignedMessage.h"

#include <Boc.h>
#include <WalletCoreError.h>

namespace quelt::kestrom {

using walletcore::WalletCoreError;
using walletcore::abi::SignedMessage;

std::unique_ptr<CoreUnsignedMessage> AbiCallMessage::refreshed() const
{
    auto copy = std::make_unique<walletcore::abi::UnsignedMessage>(*message_);
    copy->refreshTimeout();
    return std::make_unique<AbiCallMessage>(std::move(copy));
}

SignedMessage AbiCallMessage::sign(const std::vector<std::uint8_t> &signature) const
{
    return message_->sign(signature);
}

TonTransferMessage::TonTransferMessage(Params params, const walletcore::abi::MessageClock &clock)
    : params_(std::move(params)), clock_(&clock)
{
    if (params_.timeoutMs <= 0)
        throw WalletCoreError("Message timeout out of range");
    // Division cuts to whole seconds: a clock at 1700000000500 ms with a timeout of 60000 ms gives
    // 1700000060.
    const std::int64_t until = (clock_->nowMs() + params_.timeoutMs) / 1000;
    if (until <= 0 || until >= std::int64_t(walletcore::abi::TonWallet::kFirstTransferValidUntil))
        throw WalletCoreError("The clock is out of range for a message expiry");
    validUntil_ = std::uint32_t(until);
    body_ = walletcore::abi::TonWallet::transferBody(params_.kind, params_.walletId, validUntil_, params_.seqno,
                                                     params_.messages);
    hashHex_ = body_->hashHex();
}

std::unique_ptr<CoreUnsignedMessage> TonTransferMessage::refreshed() const
{
    // The constructor reads the clock again, but seqno and state init stay those first given.
    return std::make_unique<TonTransferMessage>(params_, *clock_);
}

SignedMessage TonTransferMessage::sign(const std::vector<std::uint8_t> &signature) const
{
    const auto signedBody = walletcore::abi::TonWallet::signedBody(params_.kind, body_, signature);
    const auto message = walletcore::abi::buildExternalInMessage(params_.wallet.toRaw(), signedBody, params_.stateInit);
    SignedMessage out;
    out.hash = message->hashHex();
    out.expireAt = validUntil_;
    out.boc = walletcore::Boc::toBase64(message);
    return out;
}

} // namespace quelt::kestrom
