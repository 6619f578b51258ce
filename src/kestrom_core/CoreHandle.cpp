#include "CoreHandle.h"

#include "IKestromCore.h"

#include <utility>

namespace quelt::kestrom {

const char *handleKindName(HandleKind kind)
{
    switch (kind) {
    case HandleKind::transport: return "transport";
    case HandleKind::tonWallet: return "wallet";
    case HandleKind::tokenWallet: return "token wallet";
    case HandleKind::jettonWallet: return "jetton wallet";
    case HandleKind::genericContract: return "contract";
    case HandleKind::unsignedMessage: return "unsigned message";
    }
    return "object";
}

OwnedCoreHandle::OwnedCoreHandle(OwnedCoreHandle &&other) noexcept
    : core_(std::exchange(other.core_, nullptr)), handle_(std::exchange(other.handle_, CoreHandle{}))
{
}

OwnedCoreHandle &OwnedCoreHandle::operator=(OwnedCoreHandle &&other) noexcept
{
    if (this != &other) {
        release();
        core_ = std::exchange(other.core_, nullptr);
        handle_ = std::exchange(other.handle_, CoreHandle{});
    }
    return *this;
}

CoreHandle OwnedCoreHandle::get() const
{
    if (handle_.isNull())
        throw CoreReleasedError("The core object was released");
    return handle_;
}

void OwnedCoreHandle::release() noexcept
{
    if (handle_.isNull() || !core_)
        return;
    const CoreHandle handle = std::exchange(handle_, CoreHandle{});
    core_->release(handle);
}

} // namespace quelt::kestrom
