#pragma once

#include <Address.h>
#include <ContractRecords.h>
#include <ValueStream.h>
#include <WalletType.h>
#include <keystore/IKeyStoreStorage.h>
#include <keystore/KeyStoreWriteLock.h>

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quelt::kestrom {

class IKestromCore;

// A request to create an account. The wallet's address is computed from
// the key, the contract and the workchain, unless an existing wallet is
// added by its address (an external wallet, possibly of a kind whose code
// the program does not carry).
struct AccountToAdd {
    QString name;
    walletcore::PublicKey publicKey;
    walletcore::WalletType contract;
    int workchain = 0;
    std::optional<walletcore::Address> explicitAddress;

    // {"name", "publicKey", "contract", "workchain", "explicitAddress"}, the
    // address in raw form or null.
    walletcore::Json toJson() const;
    // The address does not count: it only says where the wallet already is.
    bool operator==(const AccountToAdd &other) const
    {
        return name == other.name && publicKey == other.publicKey && contract == other.contract
            && workchain == other.workchain;
    }
};

// The user's accounts, kept as one JSON list in the wallet core's storage
// (the same storage bridge as the keystore) and published as a whole after
// every change. A change is written first and published only once the write
// succeeded; a failed change publishes nothing and leaves the list as it
// was. Changes take turns, so two made at once both land.
//
// Belongs to the thread that created it.
class AccountsStorage final : public QObject {
    Q_OBJECT
public:
    using Accounts = std::vector<walletcore::AssetsList>;

    static inline const QString kStorageKey = QStringLiteral("quelt_accounts");

    // Loads the stored list and publishes it before returning; fails when
    // the stored data is unreadable.
    static QCoro::Task<std::unique_ptr<AccountsStorage>> create(walletcore::keystore::IKeyStoreStorage &storage,
                                                                IKestromCore &core);
    ~AccountsStorage() override;

    // No value until create has loaded the list.
    const std::optional<Accounts> &accounts() const { return m_accounts.value(); }
    ValueStream<std::optional<Accounts>> &accountsStream() { return m_accounts; }

    // The list as stored, read again.
    QCoro::Task<Accounts> getEntries();
    // The new account's main wallet address. Without an explicit address it
    // fails with the core's not-supported error for a wallet kind whose code
    // the program does not carry; it fails when an account with that address
    // exists already.
    QCoro::Task<walletcore::Address> addAccount(AccountToAdd account);
    // Token changes under one network group; they fail for an unknown account.
    QCoro::Task<walletcore::AssetsList> addTokenWallet(walletcore::Address account, QString networkGroup,
                                                       walletcore::Address rootTokenContract);
    QCoro::Task<walletcore::AssetsList> removeTokenWallet(walletcore::Address account, QString networkGroup,
                                                          walletcore::Address rootTokenContract);
    QCoro::Task<void> addTokenWallets(walletcore::Address account, QString networkGroup,
                                      std::vector<walletcore::Address> rootTokenContracts);
    // The addresses of the accounts that were removed (unknown ones are skipped).
    QCoro::Task<std::vector<walletcore::Address>> removeAccounts(std::vector<walletcore::Address> addresses);
    QCoro::Task<void> clear();
    // Reads the stored list again and publishes it.
    QCoro::Task<void> reload();
    // Closes the list; nothing is called after.
    void dispose();

private:
    AccountsStorage(walletcore::keystore::IKeyStoreStorage &storage, IKestromCore &core);

    QCoro::Task<Accounts> read();
    // Writes `accounts` and publishes them; called during the caller's turn.
    QCoro::Task<void> write(Accounts accounts);
    // Changes one stored account in the caller's turn and writes the list;
    // the account as changed. Fails for an account not stored.
    QCoro::Task<walletcore::AssetsList> changeAccount(walletcore::Address account,
                                                     std::function<void(walletcore::AssetsList &)> change);
    void requireLive() const;

    walletcore::keystore::IKeyStoreStorage &m_storage;
    IKestromCore &m_core;
    walletcore::keystore::KeyStoreWriteLock m_turn;
    ValueStream<std::optional<Accounts>> m_accounts{std::nullopt};
    bool m_disposed = false;
};

} // namespace quelt::kestrom
