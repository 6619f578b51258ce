#pragma once

// A stand-in for the wallet layer's view of the current Everscale/Venom
// account, set by the test.

#include "EverHoldings.h"

namespace quelt::test {

class FakeEverHoldings final : public IEverHoldingsSource {
public:
    bool venom = false;
    std::optional<EverHoldings> value;

    bool isVenom() const override { return venom; }
    std::optional<EverHoldings> holdings() const override { return value; }

    void set(std::optional<EverHoldings> holdings)
    {
        value = std::move(holdings);
        emit changed();
    }
    void setAmounts(EverHoldings holdings)
    {
        value = std::move(holdings);
        emit amountsChanged();
    }
};

inline kestrom::TokenContractAsset tokenContract(const QString &root, const QString &name, const QString &symbol,
                                                 int decimals, std::optional<QString> logo = std::nullopt)
{
    kestrom::TokenContractAsset contract;
    contract.name = name;
    contract.symbol = symbol;
    contract.decimals = decimals;
    contract.address = walletcore::Address(root);
    contract.networkType = QStringLiteral("ever");
    contract.networkGroup = QStringLiteral("mainnet");
    contract.logoURI = std::move(logo);
    return contract;
}

inline EverHolding tokenHolding(const kestrom::TokenContractAsset &contract, std::optional<QString> balance,
                                QString minor = QStringLiteral("0"), std::optional<QString> fiat = std::nullopt)
{
    EverHolding holding;
    holding.contract = contract;
    holding.name = contract.name;
    holding.symbol = contract.symbol;
    holding.decimals = contract.decimals;
    holding.icon = contract.logoURI;
    holding.balanceText = std::move(balance);
    holding.balanceMinor = std::move(minor);
    holding.fiatText = std::move(fiat);
    return holding;
}

inline EverHolding nativeHolding(const QString &ticker, std::optional<QString> balance, QString minor = QStringLiteral("0"),
                                 std::optional<QString> fiat = std::nullopt)
{
    EverHolding coin;
    coin.name = ticker;
    coin.symbol = ticker;
    coin.decimals = 9;
    coin.icon = QStringLiteral("assets/native_token_default.svg");
    coin.balanceText = std::move(balance);
    coin.balanceMinor = std::move(minor);
    coin.fiatText = std::move(fiat);
    return coin;
}

} // namespace quelt::test
