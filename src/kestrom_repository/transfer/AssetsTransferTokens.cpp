/*
 * Answers token and price questions by passing them to the asset services and reducing their
 * records to what a transfer needs. The system list is read straight from the store, while
 * contract and price lookups first ask for the current transport and end empty when there is none.
 */
#include "AssetsTransferTokens.h"

#include "StoredTransferTokens.h"

#include <AssetsService.h>
#include <CurrenciesService.h>
#include <GeneralStorageService.h>

namespace quelt::kestrom {

AssetsTransferTokens::AssetsTransferTokens(GeneralStorageService &store, AssetsService &assets,
                                           CurrenciesService &prices, std::function<SharedStrategy()> currentStrategy)
    : m_store(store), m_assets(assets), m_prices(prices), m_currentStrategy(std::move(currentStrategy))
{
}

std::vector<TransferToken> AssetsTransferTokens::systemTokens(const QString &networkGroup) const
{
    std::vector<TransferToken> tokens;
    for (const TokenContractAsset &asset : m_store.getSystemTokenContractAssets(networkGroup))
        tokens.push_back(transferTokenOf(asset));
    return tokens;
}

QCoro::Task<std::optional<TransferToken>> AssetsTransferTokens::tokenContract(walletcore::Address root)
{
    // An empty callback would throw if called, so it counts as no transport. The local keeps one
    // transport for the whole lookup, even if the current one changes during the await.
    SharedStrategy strategy = m_currentStrategy ? m_currentStrategy() : nullptr;
    std::optional<TransferToken> token;
    if (!strategy)
        co_return token;
    const std::optional<TokenContractAsset> asset = co_await m_assets.getTokenContractAsset(root, strategy);
    if (asset)
        token = transferTokenOf(*asset);
    co_return token;
}

QCoro::Task<std::optional<QString>> AssetsTransferTokens::usdPrice(walletcore::Address root)
{
    SharedStrategy strategy = m_currentStrategy ? m_currentStrategy() : nullptr;
    std::optional<QString> price;
    if (!strategy)
        co_return price;
    // The price stays text here; parsing and range checks are left to the caller.
    const std::optional<CustomCurrency> currency = co_await m_prices.fetchCurrencyForContract(strategy, root);
    if (currency)
        price = currency->price;
    co_return price;
}

} // namespace quelt::kestrom
