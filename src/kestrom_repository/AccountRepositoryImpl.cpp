#include "AccountRepositoryImpl.h"

#include "KestromStorageRepository.h"

#include <algorithm>
#include <set>

namespace quelt::kestrom {

using walletcore::Address;
using walletcore::AssetsList;
using walletcore::PublicKey;
using walletcore::keystore::KeyAccount;

AccountRepositoryImpl::AccountRepositoryImpl(AccountsStorage &accounts, KestromStorageRepository &storage,
                                             KeyStore &keyStore, const ICurrentNetwork &network)
    : m_accounts(accounts), m_storage(storage), m_keyStore(keyStore), m_network(network)
{
}

QCoro::Task<Address> AccountRepositoryImpl::addAccount(AccountToAdd account)
{
    co_return co_await m_accounts.addAccount(std::move(account));
}

QCoro::Task<AssetsList> AccountRepositoryImpl::addTokenWallet(Address account, Address root)
{
    co_return co_await m_accounts.addTokenWallet(std::move(account), m_network.networkGroup(), std::move(root));
}

QCoro::Task<AssetsList> AccountRepositoryImpl::removeTokenWallet(Address account, Address root)
{
    co_return co_await m_accounts.removeTokenWallet(std::move(account), m_network.networkGroup(), std::move(root));
}

QCoro::Task<void> AccountRepositoryImpl::addTokenWallets(Address account, std::vector<Address> roots)
{
    co_await m_accounts.addTokenWallets(std::move(account), m_network.networkGroup(), std::move(roots));
}

QCoro::Task<void> AccountRepositoryImpl::removeAccounts(std::vector<KeyAccount> accounts)
{
    std::vector<Address> local;
    std::vector<KeyAccount> external;
    for (KeyAccount &account : accounts) {
        if (account.isExternal)
            external.push_back(std::move(account));
        else
            local.push_back(account.address());
    }
    // Both removals start at once and interleave at their waits.
    auto localDone = removeLocal(std::move(local));
    auto externalDone = removeExternal(std::move(external));
    co_await std::move(localDone);
    co_await std::move(externalDone);
}

QCoro::Task<void> AccountRepositoryImpl::removeLocal(std::vector<Address> addresses)
{
    if (addresses.empty())
        co_return;
    co_await forget(std::move(addresses));
}

QCoro::Task<void> AccountRepositoryImpl::forget(std::vector<Address> addresses)
{
    co_await m_storage.showAccounts(addresses);
    co_await m_accounts.removeAccounts(std::move(addresses));
}

QCoro::Task<void> AccountRepositoryImpl::removeExternal(std::vector<KeyAccount> accounts)
{
    if (accounts.empty())
        co_return;
    std::set<QString> ownKeys;
    for (const auto &entry : m_keyStore.keys().value_or(KeyStore::Entries{}))
        ownKeys.insert(entry.publicKey);

    // The addresses grouped by the key that lists them, keys in first-seen order.
    std::vector<std::pair<PublicKey, std::vector<Address>>> groups;
    for (const KeyAccount &account : accounts) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto &g) { return g.first == account.publicKey; });
        if (group == groups.end()) {
            groups.emplace_back(account.publicKey, std::vector<Address>{});
            group = std::prev(groups.end());
        }
        group->second.push_back(account.address());
    }
    for (auto &[publicKey, addresses] : groups)
        co_await m_storage.removeExternalAccounts(std::move(addresses), publicKey);

    std::vector<Address> stillListed;
    for (const auto &[publicKey, addresses] : co_await m_storage.readExternalAccounts())
        stillListed.insert(stillListed.end(), addresses.begin(), addresses.end());
    std::vector<Address> unlisted;
    for (const KeyAccount &account : accounts) {
        const bool listed = std::find(stillListed.begin(), stillListed.end(), account.address()) != stillListed.end();
        const bool ownWallet = ownKeys.contains(account.account.tonWallet.publicKey.publicKey());
        if (!listed && !ownWallet)
            unlisted.push_back(account.address());
    }
    co_await forget(std::move(unlisted));
}

} // namespace quelt::kestrom
