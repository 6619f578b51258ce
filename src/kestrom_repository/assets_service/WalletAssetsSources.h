#pragma once

// What the assets, price and balance services read of the rest of the
// wallet layer, each through a narrow interface: the user's keys and
// accounts, the network's default tokens, the token roots on the network,
// and the balances of the subscribed wallets. The wallet layer plugs in the
// adapters at the bottom of this file; tests plug in fakes.
//
// Everything runs on the user-interface thread.

#include <ContractRecords.h>
#include <Subscription.h>
#include <TokenWallet.h> // the core's token records
#include <ValueStream.h>
#include <keystore/SeedList.h>

#include <Address.h>
#include <BigInt.h>
#include <Money.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom {

class CurrentAccountsService;
class KestromRepository;
class IKestromCore;
class ConnectionsStorageService;
class PresetsConnectionService;

// The user's keys and accounts.
class IWalletAccounts {
public:
    virtual ~IWalletAccounts() = default;

    // No value before the first list.
    virtual ValueStream<std::optional<walletcore::keystore::SeedList>> &seedListStream() = 0;
    // The current key's accounts; none while no key is selected.
    virtual ValueStream<std::optional<walletcore::keystore::AccountList>> &currentAccountsStream() = 0;
    // The account the wallet shows; none while there is none.
    virtual ValueStream<std::optional<walletcore::keystore::KeyAccount>> &activeAccountStream() = 0;
    // Enables the tokens of these roots on the account under the current
    // network group.
    virtual QCoro::Task<void> addTokenWallets(walletcore::Address account, std::vector<walletcore::Address> roots) = 0;
};

// The network's default tokens, switched on once per account.
class IDefaultTokensSource {
public:
    virtual ~IDefaultTokensSource() = default;

    // Changes whenever the user switches networks.
    virtual ValueStream<std::optional<QString>> &currentConnectionIdStream() = 0;
    // The default roots of the current connection's network group, in
    // preset order; empty when the presets name none.
    virtual QList<walletcore::Address> currentDefaultTokens() const = 0;
};

// Reads a token root's details on the network through the wallet core.
// Each call fails when the contract is missing, is no root of that
// standard, or the network fails.
class ITokenRootLookup {
public:
    virtual ~ITokenRootLookup() = default;

    virtual QCoro::Task<RootTokenContractDetails> tip3RootDetails(walletcore::Address root,
                                                                  std::shared_ptr<CoreTransport> transport) = 0;
    virtual QCoro::Task<JettonRootData> jettonRootDetails(walletcore::Address root,
                                                          std::shared_ptr<CoreTransport> transport) = 0;
};

// The balances of the subscribed wallets of the current network. A wallet
// that is not subscribed has no balance; `changed` tells that any balance,
// or the set of subscribed wallets, may have changed.
class IWalletBalances : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IWalletBalances() override = default;

    // The balance, in minor units, of the subscribed native-coin wallet;
    // none when there is no such wallet or it has no state yet.
    struct NativeBalance {
        bool subscribed = false;
        std::optional<MinorUnits> balance;
    };
    virtual NativeBalance nativeBalance(const walletcore::Address &address) const = 0;

    // The balance of the subscribed token wallet, as money of the token;
    // `subscribed` false when there is no such wallet.
    struct TokenBalance {
        bool subscribed = false;
        std::optional<Money> money;
    };
    virtual TokenBalance tokenBalance(const walletcore::Address &owner, const walletcore::Address &root) const = 0;

signals:
    void nativeChanged();
    void tokensChanged();
};

// --- The wallet layer's adapters ---------------------------------------------

class CurrentWalletAccounts final : public IWalletAccounts {
public:
    CurrentWalletAccounts(CurrentAccountsService &accounts, KestromRepository &hub) : m_accounts(accounts), m_hub(hub)
    {
    }
    ValueStream<std::optional<walletcore::keystore::SeedList>> &seedListStream() override;
    ValueStream<std::optional<walletcore::keystore::AccountList>> &currentAccountsStream() override;
    ValueStream<std::optional<walletcore::keystore::KeyAccount>> &activeAccountStream() override;
    QCoro::Task<void> addTokenWallets(walletcore::Address account, std::vector<walletcore::Address> roots) override;

private:
    CurrentAccountsService &m_accounts;
    KestromRepository &m_hub;
};

class PresetsDefaultTokens final : public IDefaultTokensSource {
public:
    PresetsDefaultTokens(ConnectionsStorageService &connections, PresetsConnectionService &presets)
        : m_connections(connections), m_presets(presets)
    {
    }
    ValueStream<std::optional<QString>> &currentConnectionIdStream() override;
    QList<walletcore::Address> currentDefaultTokens() const override;

private:
    ConnectionsStorageService &m_connections;
    PresetsConnectionService &m_presets;
};

class TonWalletRepositoryImpl;
class TokenWalletRepositoryImpl;

// The hub's subscribed native-coin and token wallets; tells of every
// change of either map and of every balance update of a wallet in them.
class HubWalletBalances final : public IWalletBalances {
    Q_OBJECT
public:
    HubWalletBalances(TonWalletRepositoryImpl &tonWallets, TokenWalletRepositoryImpl &tokenWallets,
                      QObject *parent = nullptr);
    ~HubWalletBalances() override;
    NativeBalance nativeBalance(const walletcore::Address &address) const override;
    TokenBalance tokenBalance(const walletcore::Address &owner, const walletcore::Address &root) const override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class CoreTokenRootLookup final : public ITokenRootLookup {
public:
    explicit CoreTokenRootLookup(IKestromCore &core) : m_core(core) {}
    QCoro::Task<RootTokenContractDetails> tip3RootDetails(walletcore::Address root,
                                                          std::shared_ptr<CoreTransport> transport) override;
    QCoro::Task<JettonRootData> jettonRootDetails(walletcore::Address root,
                                                  std::shared_ptr<CoreTransport> transport) override;

private:
    IKestromCore &m_core;
};

} // namespace quelt::kestrom
