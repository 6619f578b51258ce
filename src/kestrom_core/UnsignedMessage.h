#pragma once

#include "IKestromCore.h"

#include <QDateTime>
#include <QString>

namespace quelt::kestrom {

// An external message waiting for its signature, as a prepare operation of
// the core made it. It owns the core's handle; its user signs it and then
// disposes it (or lets it go out of scope).
class UnsignedMessage {
public:
    // Takes over `handle` and asks the core for the message's hash and
    // expiry. When either fails, the handle is released and the failure
    // passed on, so a failed wrap leaks nothing.
    static UnsignedMessage create(IKestromCore &core, CoreHandle handle);

    UnsignedMessage(UnsignedMessage &&) noexcept = default;
    UnsignedMessage &operator=(UnsignedMessage &&) noexcept = default;

    // Hex of the hash to sign.
    const std::string &hash() const { return hash_; }
    // Whole seconds since the epoch.
    std::uint32_t expireAt() const { return expireAt_; }
    QDateTime expireAtTime() const { return QDateTime::fromSecsSinceEpoch(expireAt_); }

    // A fresh expiry from the core's clock: the core makes a new message,
    // this one takes it over and releases the old one. Hash and expiry are
    // read again.
    void refreshTimeout();
    // `signature`: base64 of the signature of hash().
    SignedMessage sign(const std::string &signature) const;
    // Signed with the core's placeholder, for fee estimates.
    SignedMessage signFake() const;

    void dispose() noexcept { handle_.release(); }
    bool isDisposed() const { return handle_.isReleased(); }

private:
    UnsignedMessage(IKestromCore &core, OwnedCoreHandle handle) : core_(&core), handle_(std::move(handle)) {}
    std::pair<std::string, std::uint32_t> readHeader(CoreHandle handle) const;

    IKestromCore *core_;
    OwnedCoreHandle handle_;
    std::string hash_;
    std::uint32_t expireAt_ = 0;
};

// What may be logged of a signed message: its hash only, never the bag of
// cells that carries the signature.
QString describeForLog(const SignedMessage &message);

} // namespace quelt::kestrom
