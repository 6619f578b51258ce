#pragma once

#include "IChainAccountStorage.h"

namespace quelt {

// The user's 20-byte Ethereum address and followed ERC-20 tokens, per Matrix
// user id. Setting no address removes the entry. Failures of the store
// underneath propagate as SecureStorageException.
class IEthereumStorage : public IChainAccountStorage {};

} // namespace quelt
