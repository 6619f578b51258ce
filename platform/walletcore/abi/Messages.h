#pragma once

#include "AbiContract.h"
#include "BigInt.h"

#include "Clock.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>

namespace quelt::walletcore::abi {

// Wall-clock milliseconds for message headers: the clock plus the offset the
// wallet layer measured against a time server.
class MessageClock {
public:
    explicit MessageClock(const Clock &clock = Clock::system()) : clock_(&clock) {}
    std::int64_t nowMs() const { return clock_->now().toMSecsSinceEpoch() + offsetMs_.load(); }
    void setOffsetMs(std::int64_t offset) { offsetMs_.store(offset); }
    std::int64_t offsetMs() const { return offsetMs_.load(); }
    const Clock &clock() const { return *clock_; }

    // The process-wide clock behind the free functions of the wallet core.
    static MessageClock &shared();

private:
    const Clock *clock_;
    std::atomic<std::int64_t> offsetMs_{0};
};

// How long external messages stay valid, in milliseconds.
inline constexpr std::int64_t kDefaultMessageTimeoutMs = 60000;

// A message ready to send: {"hash", "expireAt", "boc"}.
struct SignedMessage {
    std::string hash;        // hex representation hash of the message cell
    std::uint32_t expireAt = 0; // seconds since the epoch
    std::string boc;         // base64
    Json toJson() const;
    static SignedMessage fromJson(const Json &json);
};

// int_msg_info with zero fees, lt and time; the state init and the body go
// into the message cell when they fit, into references otherwise.
struct InternalMessageParams {
    BigInt amount;
    bool bounce = false;
    bool bounced = false;
    std::string destination;
    std::optional<std::string> source;
    CellRef body;
    CellRef stateInit;
};
CellRef buildInternalMessage(const InternalMessageParams &params);
CellRef buildExternalInMessage(const std::string &destination, const CellRef &body, const CellRef &stateInit);

// An external call waiting for its signature. The header times come from
// the clock when it is made and when it is refreshed.
class UnsignedMessage {
public:
    UnsignedMessage(AbiContract contract, std::string functionName, Json input, std::string destination,
                    std::optional<std::array<std::uint8_t, 32>> publicKey, CellRef stateInit, std::int64_t timeoutMs,
                    const MessageClock &clock = MessageClock::shared());

    UnsignedMessage(const UnsignedMessage &other);
    UnsignedMessage &operator=(const UnsignedMessage &) = delete;

    // Hex of the hash to sign (without any signature id prefix).
    const std::string &hash() const { return hashHex_; }
    std::span<const std::uint8_t> hashBytes() const { return hash_; }
    std::uint32_t expireAt() const { return expireAt_; }
    // New time and expiry from the clock, and a new hash.
    void refreshTimeout();
    SignedMessage sign(const std::vector<std::uint8_t> &signature) const;
    // A zero signature of the right size, for fee estimates.
    SignedMessage signFake() const;
    SignedMessage withoutSignature() const;

private:
    void build();
    SignedMessage finish(const std::vector<std::uint8_t> *signature) const;

    AbiContract contract_;
    const AbiFunction *function_;
    Json input_;
    std::string destination_;
    std::optional<std::array<std::uint8_t, 32>> publicKey_;
    CellRef stateInit_;
    std::int64_t timeoutMs_;
    const MessageClock *clock_;
    CellRef unsignedBody_;
    std::uint32_t expireAt_ = 0;
    std::array<std::uint8_t, 32> hash_{};
    std::string hashHex_;
};

} // namespace quelt::walletcore::abi
