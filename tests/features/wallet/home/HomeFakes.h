#pragma once

// A stand-in for the wallet layer's view of the current Everscale/Venom
// account, set by the test.

#include "EverHoldings.h"

namespace quelt::test {

class FakeEverHoldings final : public IEverHoldingsSource {
public:
    // Assigning this emits nothing, so set it before building the model that reads it.
    bool venom = false;
    std::optional<EverHoldings> value;

    bool isVenom() const override { return venom; }
    std::optional<EverHoldings> holdings() const override { return value; }

    // An empty optional stands for no account.
    void set(std::optional<EverHoldings> holdings)
    {
        value = std::move(holdings);
        emit changed();
    }
    // Emits amountsChanged and not changed, so a test can show that new balances or fiat values
    // arrive on their own signal while the set of tokens stays the same.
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

// The display text and the minor units are independent inputs, so the caller keeps them in step:
// with 9 decimals, "3" goes with "3000000000". Without a balance the text stays absent while the
// minor amount is "0".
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
    // Nine decimals mean that 12.5 coins are passed as "12500000000" minor units.
    coin.decimals = 9;
    coin.icon = QStringLiteral("assets/native_token_default.svg");
    coin.balanceText = std::move(balance);
    coin.balanceMinor = std::move(minor);
    coin.fiatText = std::move(fiat);
    return coin;
}

} // namespace quelt::test

namespace quelt::test {

// The token switches of a stand-in wallet: the choices are set by the test,
// and switching records what was asked.
class FakeTokenSwitches final : public IEverTokenSwitches {
public:
    std::optional<EverTokenChoices> value;
    QString followed;
    QStringList calls;

    std::optional<EverTokenChoices> choices() const override { return value; }
    void follow(const QString &owner) override { followed = owner; }
    // Records the request but leaves value as it was; a test that wants the switch to take effect
    // calls set() itself.
    QCoro::Task<> switchOn(QString owner, QString root) override
    {
        calls << QStringLiteral("on ") + owner + QLatin1Char(' ') + root;
        co_return;
    }
    QCoro::Task<> switchOff(QString owner, QString root) override
    {
        calls << QStringLiteral("off ") + owner + QLatin1Char(' ') + root;
        co_return;
    }
    void set(EverTokenChoices choices)
    {
        value = std::move(choices);
        emit choicesChanged();
    }
};

} // namespace quelt::test

#include <QVariantList>

namespace quelt::test {

// The NFT state holder as the NFT page reads it.
class FakeNfts final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading MEMBER loading NOTIFY changed)
    Q_PROPERTY(bool hasError MEMBER error NOTIFY changed)
    Q_PROPERTY(QVariantList collections MEMBER collections NOTIFY changed)
public:
    bool loading = false;
    bool error = false;
    QVariantList collections;
    int reloads = 0;

    // Stays in the loading state until the test ends it, either through fail() or by changing the
    // fields and emitting changed.
    Q_INVOKABLE void reload()
    {
        ++reloads;
        loading = true;
        error = false;
        emit changed();
    }
    void fail()
    {
        loading = false;
        error = true;
        emit changed();
    }

signals:
    void changed();
};

} // namespace quelt::test
