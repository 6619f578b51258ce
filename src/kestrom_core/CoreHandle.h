#pragma once

#include <WalletCoreError.h>

#include <cstdint>
#include <functional>
#include <string>

namespace quelt::kestrom {

class IKestromCore;

// The kinds of objects the wallet core makes and hands out by handle.
enum class HandleKind {
    transport,
    tonWallet,
    tokenWallet,
    jettonWallet,
    genericContract,
    unsignedMessage,
};

const char *handleKindName(HandleKind kind);

// A reference to one object inside the core. It owns nothing: the wrapper
// that received it keeps it in an OwnedCoreHandle, which releases it once.
struct CoreHandle {
    HandleKind kind = HandleKind::transport;
    std::uint64_t id = 0;

    bool isNull() const { return id == 0; }
    bool operator==(const CoreHandle &) const = default;
};

// A call on an object after its release, or with a handle the core never
// made or of the wrong kind.
class CoreReleasedError : public walletcore::WalletCoreError {
public:
    explicit CoreReleasedError(const std::string &message) : walletcore::WalletCoreError(message) {}
};

// The one owner of a core object: releases it exactly once, by release() or
// at destruction, and refuses to hand the handle out afterwards. Move-only.
class OwnedCoreHandle {
public:
    OwnedCoreHandle() = default;
    OwnedCoreHandle(IKestromCore &core, CoreHandle handle) : core_(&core), handle_(handle) {}
    OwnedCoreHandle(OwnedCoreHandle &&other) noexcept;
    OwnedCoreHandle &operator=(OwnedCoreHandle &&other) noexcept;
    OwnedCoreHandle(const OwnedCoreHandle &) = delete;
    OwnedCoreHandle &operator=(const OwnedCoreHandle &) = delete;
    ~OwnedCoreHandle() { release(); }

    bool isReleased() const { return handle_.isNull(); }
    // The handle for a call; throws CoreReleasedError once released.
    CoreHandle get() const;
    // Gives the object back to the core; later calls do nothing.
    void release() noexcept;

private:
    IKestromCore *core_ = nullptr;
    CoreHandle handle_;
};

} // namespace quelt::kestrom

template <>
struct std::hash<quelt::kestrom::CoreHandle> {
    std::size_t operator()(const quelt::kestrom::CoreHandle &handle) const noexcept
    {
        return std::hash<std::uint64_t>()(handle.id) ^ (std::size_t(handle.kind) << 56);
    }
};
