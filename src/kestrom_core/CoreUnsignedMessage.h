#pragma once

// The messages the core hands out for signing: an ABI call (EverWallet,
// multisig wallets and any contract by its ABI), or a TON-style wallet's
// transfer, whose body the wallet code reads field by field. Both answer
// the hash to sign, the expiry, a copy with a fresh expiry, and the signed
// message in the one form the transports send.

#include <StdAddress.h>
#include <abi/EverWallet.h>
#include <abi/Messages.h>
#include <abi/TonWallet.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quelt::kestrom {

class CoreUnsignedMessage {
public:
    virtual ~CoreUnsignedMessage() = default;
    // Hexadecimal hash to sign.
    virtual std::string hash() const = 0;
    virtual std::uint32_t expireAt() const = 0;
    // A copy whose expiry starts again from the clock's now.
    virtual std::unique_ptr<CoreUnsignedMessage> refreshed() const = 0;
    // `signature` has 64 bytes.
    virtual walletcore::abi::SignedMessage sign(const std::vector<std::uint8_t> &signature) const = 0;
    // Signed with 64 zero bytes, for fee estimates.
    walletcore::abi::SignedMessage signFake() const { return sign(std::vector<std::uint8_t>(64, 0)); }
};

// An ABI call, as walletcore builds it.
class AbiCallMessage final : public CoreUnsignedMessage {
public:
    explicit AbiCallMessage(std::unique_ptr<walletcore::abi::UnsignedMessage> message) : message_(std::move(message)) {}
    std::string hash() const override { return message_->hash(); }
    std::uint32_t expireAt() const override { return message_->expireAt(); }
    std::unique_ptr<CoreUnsignedMessage> refreshed() const override;
    walletcore::abi::SignedMessage sign(const std::vector<std::uint8_t> &signature) const override;

private:
    std::unique_ptr<walletcore::abi::UnsignedMessage> message_;
};

// A transfer of a TON-style wallet (versions 3, 4 and 5): wallet id,
// valid-until, seqno and the messages with their modes; the signature goes
// in front of the body (versions 3 and 4) or after it (version 5). The
// valid-until is the message's real expiry, also on a wallet's first
// transfer, so the expiry the program waits for is the one the wallet
// enforces.
class TonTransferMessage final : public CoreUnsignedMessage {
public:
    struct Params {
        walletcore::abi::TonWallet::Kind kind = walletcore::abi::TonWallet::Kind::V4R2;
        walletcore::StdAddress wallet;
        std::uint32_t walletId = 0;
        std::uint32_t seqno = 0;
        // Attached while the wallet is not deployed.
        walletcore::CellRef stateInit;
        std::vector<std::pair<std::uint8_t, walletcore::CellRef>> messages;
        std::int64_t timeoutMs = walletcore::abi::kDefaultMessageTimeoutMs;
    };
    TonTransferMessage(Params params, const walletcore::abi::MessageClock &clock);

    std::string hash() const override { return hashHex_; }
    std::uint32_t expireAt() const override { return validUntil_; }
    std::unique_ptr<CoreUnsignedMessage> refreshed() const override;
    walletcore::abi::SignedMessage sign(const std::vector<std::uint8_t> &signature) const override;

    // The body the wallet checks the signature against.
    const walletcore::CellRef &body() const { return body_; }

private:
    Params params_;
    const walletcore::abi::MessageClock *clock_;
    std::uint32_t validUntil_ = 0;
    walletcore::CellRef body_;
    std::string hashHex_;
};

} // namespace quelt::kestrom
