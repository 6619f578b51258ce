/*
 * Answers the same token and price questions from stored data alone, with no network request.
 * Lookups by address use the group that is current at the time of the call, whereas the system
 * list takes its group from the caller. The record conversion here also serves the network-backed
 * source, so both give tokens of the same shape.
 */
#include "StoredTransferTokens.h"

#include <GeneralStorageService.h>

namespace quelt::kestrom {

TransferToken transferTokenOf(const TokenContractAsset &asset)
{
    TransferToken token;
    token.root = asset.address;
    token.symbol = asset.symbol;
    token.name = asset.name;
    token.decimals = asset.decimals;
    token.logoUri = asset.logoURI;
    // An asset without a version leaves the token's version untouched; a version other than
    // oldTip3v4 is reported as Tip3.
    if (asset.version)
        token.version = *asset.version == TokenWalletVersion::oldTip3v4 ? QStringLiteral("OldTip3v4")
                                                                        : QStringLiteral("Tip3");
    return token;
}

namespace {

// The first match wins, so a root present in both lists gets its symbol and decimals from the
// system entry.
std::optional<TransferToken> findToken(const GeneralStorageService &store, const QString &group,
                                      const walletcore::Address &root)
{
    for (const TokenContractAsset &asset : store.getSystemTokenContractAssets(group))
        if (asset.address == root)
            return transferTokenOf(asset);
    for (const TokenContractAsset &asset : store.getCustomTokenContractAssets(group))
        if (asset.address == root)
            return transferTokenOf(asset);
    return std::nullopt;
}

} // namespace

StoredTransferTokens::StoredTransferTokens(GeneralStorageService &store, std::function<QString()> currentGroup)
    : m_store(store), m_currentGroup(std::move(currentGroup))
{
}

std::vector<TransferToken> StoredTransferTokens::systemTokens(const QString &networkGroup) const
{
    std::vector<TransferToken> tokens;
    for (const TokenContractAsset &asset : m_store.getSystemTokenContractAssets(networkGroup))
        tokens.push_back(transferTokenOf(asset));
    return tokens;
}

QCoro::Task<std::optional<TransferToken>> StoredTransferTokens::tokenContract(walletcore::Address root)
{
    // Nothing is awaited, so the lookup never suspends. Without a callback the store is asked for
    // an empty group.
    co_return findToken(m_store, m_currentGroup ? m_currentGroup() : QString(), root);
}

QCoro::Task<std::optional<QString>> StoredTransferTokens::usdPrice(walletcore::Address root)
{
    const QString group = m_currentGroup ? m_currentGroup() : QString();
    std::optional<QString> price;
    // Once a price is held, later entries for the same address are ignored.
    for (const CustomCurrency &currency : m_store.currencies(group))
        if (!price && currency.address == root)
            price = currency.price;
    co_return price;
}

} // namespace quelt::kestrom
