#pragma once

// The account the wallet screens show, one visible account per key, and
// tearing the wallet down on sign-out.

#include "current/CurrentServices.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace quelt::kestrom {

// The token prices' polling, as far as sign-out stops it.
class IPricePolling {
public:
    virtual ~IPricePolling() = default;
    virtual void stopPolling() = 0;
};

// Every wallet store, as far as sign-out empties them.
class IWalletStoresClearing {
public:
    virtual ~IWalletStoresClearing() = default;
    virtual QCoro::Task<void> clear() = 0;
};

class AccountProvider : public QObject {
    Q_OBJECT
public:
    // Takes the active account's address as its current address.
    AccountProvider(CurrentAccountsService &accounts, IWalletStoresClearing &stores, IPricePolling &prices,
                    QObject *parent = nullptr);
    ~AccountProvider() override;

    const std::optional<walletcore::keystore::KeyAccount> &currentAccount() const { return m_account; }
    const std::optional<walletcore::Address> &currentAccountAddress() const { return m_address; }

    // Shows the account with `address` and hides the other displayed
    // accounts of the current key. An account not there yet (being created
    // right now) is awaited and selected once the current key lists it.
    QCoro::Task<void> setCurrentActiveAccount(walletcore::Address address);
    // Hides the current account and forgets it (after signing in anew).
    QCoro::Task<void> cleanCurrentAccount();
    // Removes the current account from the wallet and forgets it.
    QCoro::Task<void> removeCurrentAccount();
    // Runs every tear-down step, a failing one included, and answers the
    // labels of the steps that failed (none when all wallet data is gone).
    QCoro::Task<QStringList> clearAll();
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<void> activate(walletcore::keystore::KeyAccount account, walletcore::Address target);
    void cancelPending();
    void awaitAccount(const walletcore::Address &address);

    CurrentAccountsService &m_accounts;
    IWalletStoresClearing &m_stores;
    IPricePolling &m_prices;
    std::optional<walletcore::keystore::KeyAccount> m_account;
    std::optional<walletcore::Address> m_address;
    std::unique_ptr<QObject> m_pending;
};

} // namespace quelt::kestrom
