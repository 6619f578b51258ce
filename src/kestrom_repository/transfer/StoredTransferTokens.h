#pragma once

// The token lists and prices of the general store as the service fee and
// the transfer sheet read them: the system and custom token lists and the
// last prices saved per network group.

#include "TransferTokens.h"

#include <functional>

namespace quelt::kestrom {

class GeneralStorageService;
struct TokenContractAsset;

// A stored token as the fee and the sheet use it.
TransferToken transferTokenOf(const TokenContractAsset &asset);

class StoredTransferTokens final : public ITransferTokens {
public:
    // `currentGroup`: the current network's group when asked.
    StoredTransferTokens(GeneralStorageService &store, std::function<QString()> currentGroup);

    std::vector<TransferToken> systemTokens(const QString &networkGroup) const override;
    // The system list first, then the user's own tokens.
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address root) override;
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address root) override;

private:
    GeneralStorageService &m_store;
    std::function<QString()> m_currentGroup;
};

} // namespace quelt::kestrom
