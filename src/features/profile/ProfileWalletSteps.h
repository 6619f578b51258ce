#pragma once

#include "ChangePasswordRepository.h"
#include "DeactivateUserModel.h"

#include <memory>
#include <optional>

namespace quelt {
class AuthManager;
class Resolver;
} // namespace quelt

namespace quelt::profile {

class IConfidentialityRepository;

// The account-security pages' view of the running wallet layer, taken from
// the signed-in scope: none of them while the layer has not started.
std::shared_ptr<IConfidentialityRepository> confidentialityWallet(Resolver &resolver);
std::optional<ChangePasswordWalletSteps> changePasswordWallet(Resolver &resolver);
// The steps are read when the deactivation asks: nothing unless the
// homeserver offers the blockchain extension and the wallet layer runs then.
std::function<std::optional<DeactivateUserModel::WalletSteps>()> deactivationWallet(Resolver &resolver,
                                                                                   std::shared_ptr<AuthManager> auth);

} // namespace quelt::profile
