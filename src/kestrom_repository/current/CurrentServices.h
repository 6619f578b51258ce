#pragma once

// Which key, seed and account the wallet shows. The choices live in the
// general store (current public key, current account address, the seeds
// viewed last); these services keep them in line with the seed list and
// keep only the active account's main wallet and enabled tokens subscribed
// and polled.
//
// Everything runs on the user-interface thread.

#include "current/WalletHubAccess.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace quelt::kestrom {

// Declared only: the stores' records and the core's share type names, so a
// file may include one side's headers but not both.
class GeneralStorageService;

class CurrentKeyService {
public:
    static constexpr int kLastViewedSeeds = 4;

    CurrentKeyService(GeneralStorageService &store, IWalletHubAccess &hub) : m_store(store), m_hub(hub) {}

    std::optional<walletcore::PublicKey> currentKey() const;
    // Master keys, most recent first; one seed may appear more than once.
    QList<walletcore::PublicKey> lastViewedSeeds() const;
    // Makes the key current and puts its seed in front of the seeds viewed
    // last (at most four kept).
    void changeCurrentKey(const walletcore::PublicKey &publicKey);

    GeneralStorageService &store() { return m_store; }
    IWalletHubAccess &hub() { return m_hub; }

private:
    GeneralStorageService &m_store;
    IWalletHubAccess &m_hub;
};

// The seed that holds the current key; without a current key, the first
// seed, whose master key then becomes current.
class CurrentSeedService : public QObject {
    Q_OBJECT
public:
    explicit CurrentSeedService(CurrentKeyService &keys, QObject *parent = nullptr);

    // Evaluates once, then follows key and seed list changes.
    void init();
    ValueStream<std::optional<walletcore::keystore::Seed>> &currentSeed() { return m_seed; }

private:
    void evaluate();

    CurrentKeyService &m_keys;
    ValueStream<std::optional<walletcore::keystore::Seed>> m_seed{std::nullopt};
    bool m_evaluating = false;
};

// The current key's accounts and the active one. Only the active account
// is subscribed and polled: its main wallet and the tokens enabled on it
// under the current network group. An account whose wallet kind the
// program cannot run is never subscribed or polled; it is shown by its
// address with a not-supported state.
class CurrentAccountsService : public QObject {
    Q_OBJECT
public:
    explicit CurrentAccountsService(CurrentKeyService &keys, QObject *parent = nullptr);

    void init();

    const std::optional<walletcore::keystore::AccountList> &currentAccounts() const { return m_accounts.value(); }
    ValueStream<std::optional<walletcore::keystore::AccountList>> &currentAccountsStream() { return m_accounts; }
    std::optional<walletcore::Address> currentActiveAccountAddress() const;
    // Hidden accounts included.
    std::optional<walletcore::keystore::KeyAccount> currentActiveAccount() const;
    // Nothing while there are no current accounts; an equal account is not
    // published twice in a row.
    ValueStream<std::optional<walletcore::keystore::KeyAccount>> &currentActiveAccountStream() { return m_active; }
    void updateCurrentActiveAccount(const walletcore::Address &address);
    // The public key (hex) of the keystore key that lists the active
    // account; what the binding proofs and the seed export read as the
    // wallet's current account.
    std::optional<QString> currentAccountPublicKey() const;
    bool isSupported(const walletcore::keystore::KeyAccount &account) const
    {
        return m_keys.hub().canRun(account.account.tonWallet.contract);
    }

    CurrentKeyService &keys() { return m_keys; }

private:
    void updateAccountsList();
    void tryUpdateActiveAccount(const std::optional<walletcore::keystore::AccountList> &list);
    void publishActive();
    static QCoro::Task<void> follow(QPointer<CurrentAccountsService> self,
                                    std::optional<walletcore::keystore::KeyAccount> account, quint64 generation);

    CurrentKeyService &m_keys;
    ValueStream<std::optional<walletcore::keystore::AccountList>> m_accounts{std::nullopt};
    ValueStream<std::optional<walletcore::keystore::KeyAccount>> m_active{std::nullopt};
    QObject m_listening;
    quint64 m_generation = 0;
    bool m_started = false;
    bool m_updatingList = false;
};

} // namespace quelt::kestrom
