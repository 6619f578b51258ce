#pragma once

// The USD value of a wallet's balance, kept current: one stream per native
// wallet and one per token wallet, each evaluated again when the balance,
// the group's prices or the network changes. Values are exact decimals;
// only display rescales (CurrencyConvertService). The balance store is only
// read, for a wallet not subscribed yet or a token without a price.
//
// Everything runs on the user-interface thread.

#include "WalletAssetsSources.h"

#include <TransportStrategy.h>

#include <FixedDecimal.h>

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace quelt::kestrom {

class BalanceStorageService;
class CurrenciesService;

class BalanceService : public QObject {
    Q_OBJECT
public:
    BalanceService(Subject<SharedStrategy> &transports, IWalletBalances &wallets, CurrenciesService &currencies,
                   BalanceStorageService &balances, QObject *parent = nullptr);
    ~BalanceService() override;

    // The value of the native wallet with that address: from its first
    // evaluation on, the balance times the native coin's price; the stored
    // value, or zero, while the wallet is not subscribed or has no price.
    // The stream lives as long as the caller holds it.
    std::shared_ptr<ValueStream<std::optional<FixedDecimal>>> tonWalletBalanceStream(walletcore::Address address);
    // The value of the token wallet of `root` owned by `owner`: none until
    // the wallet is subscribed or a value is stored; then the balance times
    // the token's price, or the stored value, or zero.
    std::shared_ptr<ValueStream<std::optional<FixedDecimal>>> tokenWalletBalanceStream(walletcore::Address owner,
                                                                                       walletcore::Address root);

signals:
    // Something every open stream depends on changed (network or prices).
    void inputsChanged();

private:
    struct NativeStream;
    struct TokenStream;
    struct PriceIndex;
    const PriceIndex &prices(const QString &group) const;
    std::optional<FixedDecimal> cached(const QString &group, const walletcore::Address &wallet,
                                       const walletcore::Address &root, bool isNative) const;
    std::optional<FixedDecimal> evaluateNative(const walletcore::Address &address) const;
    std::optional<FixedDecimal> evaluateToken(const walletcore::Address &owner, const walletcore::Address &root) const;

    Subject<SharedStrategy> &m_transports;
    IWalletBalances &m_wallets;
    CurrenciesService &m_currencies;
    BalanceStorageService &m_balances;
    SharedStrategy m_transport;
    int m_transportListener = 0;
    mutable std::unique_ptr<PriceIndex> m_index;
};

} // namespace quelt::kestrom
