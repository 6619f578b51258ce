#pragma once

#include "AccountsStorage.h"
#include "CurrentNetwork.h"
#include "KeyStore.h"

#include <Address.h>
#include <ContractRecords.h>
#include <keystore/SeedList.h>

#include <QCoroTask>

#include <vector>

namespace quelt::kestrom {

class KestromStorageRepository;

// Accounts and the tokens enabled on them. Token changes are kept under the
// current network's group, read at the time of each call. Every change
// reaches the rest of the program through the accounts storage's list.
class AccountRepositoryImpl {
public:
    AccountRepositoryImpl(AccountsStorage &accounts, KestromStorageRepository &storage, KeyStore &keyStore,
                          const ICurrentNetwork &network);

    QCoro::Task<walletcore::Address> addAccount(AccountToAdd account);
    QCoro::Task<walletcore::AssetsList> addTokenWallet(walletcore::Address account, walletcore::Address root);
    QCoro::Task<walletcore::AssetsList> removeTokenWallet(walletcore::Address account, walletcore::Address root);
    QCoro::Task<void> addTokenWallets(walletcore::Address account, std::vector<walletcore::Address> roots);
    // Local accounts lose their hidden mark and leave the storage. An
    // external account leaves the list of the key that lists it, and the
    // storage only once no key lists it any more and its wallet is not
    // controlled by a key of this keystore.
    QCoro::Task<void> removeAccounts(std::vector<walletcore::keystore::KeyAccount> accounts);

private:
    QCoro::Task<void> removeLocal(std::vector<walletcore::Address> addresses);
    QCoro::Task<void> removeExternal(std::vector<walletcore::keystore::KeyAccount> accounts);
    QCoro::Task<void> forget(std::vector<walletcore::Address> addresses);

    AccountsStorage &m_accounts;
    KestromStorageRepository &m_storage;
    KeyStore &m_keyStore;
    const ICurrentNetwork &m_network;
};

} // namespace quelt::kestrom
