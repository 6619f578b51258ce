#pragma once

#include "WalletSendTronPageModel.h"

#include <memory>

namespace quelt {

class Resolver;

// The page model of one Tron transfer, made from the signed-in scope's
// services: the user's Tron account (and the Tron repository it reads
// through), the wallet's current account and phrase, and the chain settings.
// Throws when a service is missing.
std::unique_ptr<WalletSendTronPageModel> createWalletSendTronPage(Resolver &services,
                                                                  WalletSendTronPageModel::Params params);

} // namespace quelt
