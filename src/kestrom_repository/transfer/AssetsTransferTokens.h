#pragma once

// The token lists and prices of the wallet's asset services as the service
// fee and the transfer sheet read them: the white list is the general
// store's system list of a group, a token contract comes from the assets
// service (its lists, else the network), and a price is fetched fresh from
// the price service of the current network.

#include "TransferTokens.h"

#include <TransportStrategy.h>

#include <functional>

namespace quelt::kestrom {

class AssetsService;
class CurrenciesService;
class GeneralStorageService;

class AssetsTransferTokens final : public ITransferTokens {
public:
    // `currentStrategy`: the hub's current transport when asked.
    AssetsTransferTokens(GeneralStorageService &store, AssetsService &assets, CurrenciesService &prices,
                         std::function<SharedStrategy()> currentStrategy);

    std::vector<TransferToken> systemTokens(const QString &networkGroup) const override;
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address root) override;
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address root) override;

private:
    GeneralStorageService &m_store;
    AssetsService &m_assets;
    CurrenciesService &m_prices;
    std::function<SharedStrategy()> m_currentStrategy;
};

} // namespace quelt::kestrom
