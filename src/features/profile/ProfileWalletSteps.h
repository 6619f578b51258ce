#pragma once

#include "ChangePasswordRepository.h"
#include "DeactivateUserModel.h"

#include <functional>
#include <memory>
#include <optional>

namespace quelt {
class AuthManager;
class Resolver;
} // namespace quelt

namespace quelt::profile {

class IConfidentialityRepository;

// The account-security pages' view of the running wallet layer, taken from
// the signed-in scope: none of them while the layer has not started. The
// wallet screens are another feature, so the start-up, which puts the
// program together, installs these; left empty, the pages run without
// wallet steps.
struct ProfileWalletHooks {
    std::function<std::shared_ptr<IConfidentialityRepository>(Resolver &)> confidentiality;
    std::function<std::optional<ChangePasswordWalletSteps>(Resolver &)> changePassword;
    // The steps are read when the deactivation asks: nothing unless the
    // homeserver offers the blockchain extension and the wallet layer runs
    // then.
    std::function<std::function<std::optional<DeactivateUserModel::WalletSteps>()>(Resolver &,
                                                                                   std::shared_ptr<AuthManager>)>
        deactivation;
};
ProfileWalletHooks &profileWalletHooks();

inline std::shared_ptr<IConfidentialityRepository> confidentialityWallet(Resolver &resolver)
{
    const auto &hooks = profileWalletHooks();
    return hooks.confidentiality ? hooks.confidentiality(resolver) : nullptr;
}
inline std::optional<ChangePasswordWalletSteps> changePasswordWallet(Resolver &resolver)
{
    const auto &hooks = profileWalletHooks();
    return hooks.changePassword ? hooks.changePassword(resolver) : std::nullopt;
}
inline std::function<std::optional<DeactivateUserModel::WalletSteps>()>
deactivationWallet(Resolver &resolver, std::shared_ptr<AuthManager> auth)
{
    const auto &hooks = profileWalletHooks();
    return hooks.deactivation ? hooks.deactivation(resolver, std::move(auth))
                              : std::function<std::optional<DeactivateUserModel::WalletSteps>()>();
}

// Installed by the start-up.
void installProfileWalletHooks();

} // namespace quelt::profile
