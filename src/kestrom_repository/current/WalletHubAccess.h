#pragma once

// What the current key, seed and account services ask of the wallet hub:
// the seed list, the subscriptions and polling of the active account, the
// account changes the account provider makes, and the steps of tearing the
// wallet down. The hub provides it (HubWalletAccess); tests use fakes.

#include <Address.h>
#include <ContractRecords.h>
#include <ValueStream.h>
#include <keystore/SeedList.h>

#include <QCoroTask>

#include <optional>
#include <utility>
#include <vector>

namespace quelt::kestrom {

class KestromRepository;

class IWalletHubAccess {
public:
    virtual ~IWalletHubAccess() = default;

    virtual ValueStream<std::optional<walletcore::keystore::SeedList>> &seedListStream() = 0;

    // Subscriptions and polling.
    virtual QCoro::Task<void> updateSubscriptions(std::vector<std::pair<walletcore::TonWalletAsset, bool>> assets) = 0;
    virtual QCoro::Task<void> updateTokenSubscriptions(std::vector<walletcore::AssetsList> accounts) = 0;
    virtual void stopPolling() = 0;
    virtual void stopPollingToken() = 0;
    virtual QCoro::Task<void> startPolling(walletcore::Address address) = 0;
    // Starts one more token wallet without stopping the others.
    virtual QCoro::Task<void> startPollingToken(walletcore::Address owner, walletcore::Address root) = 0;
    virtual QString networkGroup() const = 0;
    // Whether the program carries the code of this wallet kind.
    virtual bool canRun(const walletcore::WalletType &type) const = 0;

    // Account changes.
    virtual QCoro::Task<void> hideAccounts(std::vector<walletcore::Address> addresses) = 0;
    virtual QCoro::Task<void> showAccounts(std::vector<walletcore::Address> addresses) = 0;
    virtual QCoro::Task<void> removeAccounts(std::vector<walletcore::keystore::KeyAccount> accounts) = 0;

    // Tearing down.
    virtual std::vector<walletcore::Address> subscribedWallets() const = 0;
    virtual QCoro::Task<void> unsubscribeWallet(walletcore::Address address) = 0;
    virtual std::vector<std::pair<walletcore::Address, walletcore::Address>> subscribedTokens() const = 0;
    virtual QCoro::Task<void> unsubscribeToken(walletcore::Address owner, walletcore::Address root) = 0;
    virtual void closeAllSubscriptions() = 0;
    virtual void closeAllTokenSubscriptions() = 0;
    // Empties the keystore and the accounts storage.
    virtual QCoro::Task<void> clearKeysAndAccounts() = 0;
    virtual QCoro::Task<void> clearSensitiveData() = 0;
};

// The hub itself, once set up.
class HubWalletAccess final : public IWalletHubAccess {
public:
    explicit HubWalletAccess(KestromRepository &hub) : m_hub(hub) {}

    ValueStream<std::optional<walletcore::keystore::SeedList>> &seedListStream() override;
    QCoro::Task<void> updateSubscriptions(std::vector<std::pair<walletcore::TonWalletAsset, bool>> assets) override;
    QCoro::Task<void> updateTokenSubscriptions(std::vector<walletcore::AssetsList> accounts) override;
    void stopPolling() override;
    void stopPollingToken() override;
    QCoro::Task<void> startPolling(walletcore::Address address) override;
    QCoro::Task<void> startPollingToken(walletcore::Address owner, walletcore::Address root) override;
    QString networkGroup() const override;
    bool canRun(const walletcore::WalletType &type) const override;
    QCoro::Task<void> hideAccounts(std::vector<walletcore::Address> addresses) override;
    QCoro::Task<void> showAccounts(std::vector<walletcore::Address> addresses) override;
    QCoro::Task<void> removeAccounts(std::vector<walletcore::keystore::KeyAccount> accounts) override;
    std::vector<walletcore::Address> subscribedWallets() const override;
    QCoro::Task<void> unsubscribeWallet(walletcore::Address address) override;
    std::vector<std::pair<walletcore::Address, walletcore::Address>> subscribedTokens() const override;
    QCoro::Task<void> unsubscribeToken(walletcore::Address owner, walletcore::Address root) override;
    void closeAllSubscriptions() override;
    void closeAllTokenSubscriptions() override;
    QCoro::Task<void> clearKeysAndAccounts() override;
    QCoro::Task<void> clearSensitiveData() override;

private:
    KestromRepository &m_hub;
};

} // namespace quelt::kestrom
