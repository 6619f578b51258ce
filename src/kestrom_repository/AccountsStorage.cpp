#include "AccountsStorage.h"

#include "IKestromCore.h"

#include <keystore/KeyStoreError.h>

#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcAccountsStorage, "quelt.wallet.accounts")

namespace quelt::kestrom {

using walletcore::AdditionalAssets;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::Json;
using walletcore::TokenWalletAsset;
using walletcore::keystore::KeyStoreError;

Json AccountToAdd::toJson() const
{
    Json json = Json::object();
    json["name"] = name.toStdString();
    json["publicKey"] = publicKey.toJson();
    json["contract"] = contract.toJson();
    json["workchain"] = workchain;
    json["explicitAddress"] = explicitAddress ? explicitAddress->toJson() : Json(nullptr);
    return json;
}

namespace {

AssetsList *findAccount(AccountsStorage::Accounts &accounts, const Address &address)
{
    const auto it = std::find_if(accounts.begin(), accounts.end(),
                                 [&](const AssetsList &account) { return account.address() == address; });
    return it == accounts.end() ? nullptr : &*it;
}

AdditionalAssets &assetsOfGroup(AssetsList &account, const QString &networkGroup)
{
    for (auto &[group, assets] : account.additionalAssets)
        if (group == networkGroup)
            return assets;
    account.additionalAssets.emplace_back(networkGroup, AdditionalAssets{});
    return account.additionalAssets.back().second;
}

// Adds the token once; answers whether the list changed.
bool addToken(AssetsList &account, const QString &networkGroup, const Address &root)
{
    auto &tokens = assetsOfGroup(account, networkGroup).tokenWallets;
    if (std::any_of(tokens.begin(), tokens.end(), [&](const TokenWalletAsset &t) { return t.rootTokenContract == root; }))
        return false;
    TokenWalletAsset token;
    token.rootTokenContract = root;
    tokens.push_back(std::move(token));
    return true;
}

KeyStoreError noAccount(const Address &address)
{
    return KeyStoreError("Account not found: " + address.toEllipseString().toStdString());
}

} // namespace

AccountsStorage::AccountsStorage(walletcore::keystore::IKeyStoreStorage &storage, IKestromCore &core)
    : m_storage(storage), m_core(core)
{
}

AccountsStorage::~AccountsStorage() = default;

QCoro::Task<std::unique_ptr<AccountsStorage>> AccountsStorage::create(walletcore::keystore::IKeyStoreStorage &storage,
                                                                      IKestromCore &core)
{
    std::unique_ptr<AccountsStorage> self(new AccountsStorage(storage, core));
    Accounts accounts = co_await self->read();
    self->m_accounts.add(std::move(accounts));
    co_return self;
}

void AccountsStorage::requireLive() const
{
    if (m_disposed)
        throw std::logic_error("The accounts storage has been disposed");
}

QCoro::Task<AccountsStorage::Accounts> AccountsStorage::read()
{
    const std::optional<QString> stored = co_await m_storage.get(kStorageKey);
    Accounts accounts;
    if (!stored)
        co_return accounts;
    const Json json = Json::parse(stored->toStdString(), nullptr, false);
    if (!json.is_array())
        throw KeyStoreError("Stored accounts are unreadable");
    for (const Json &item : json)
        accounts.push_back(AssetsList::fromJson(item));
    co_return accounts;
}

QCoro::Task<void> AccountsStorage::write(Accounts accounts)
{
    Json json = Json::array();
    for (const AssetsList &account : accounts)
        json.push_back(account.toJson());
    co_await m_storage.set(kStorageKey, QString::fromStdString(json.dump()));
    m_accounts.add(std::move(accounts));
}

QCoro::Task<AccountsStorage::Accounts> AccountsStorage::getEntries()
{
    requireLive();
    co_return co_await read();
}

QCoro::Task<Address> AccountsStorage::addAccount(AccountToAdd request)
{
    requireLive();
    // Fails with the core's not-supported error before anything is written.
    const Address address = request.explicitAddress
        ? Address(request.explicitAddress->toRaw())
        : m_core.computeTonWalletAddress(request.publicKey, request.contract, request.workchain);
    co_await m_turn.acquire();
    const auto release = qScopeGuard([this] { m_turn.release(); });
    Accounts accounts = m_accounts.value().value_or(Accounts{});
    if (findAccount(accounts, address))
        throw KeyStoreError("Account already exists");
    AssetsList account;
    account.name = request.name;
    account.tonWallet.address = Address(address.toRaw());
    account.tonWallet.publicKey = request.publicKey;
    account.tonWallet.contract = request.contract;
    accounts.push_back(std::move(account));
    co_await write(std::move(accounts));
    qCInfo(lcAccountsStorage) << "Account added on workchain" << address.workchain();
    co_return address;
}

QCoro::Task<AssetsList> AccountsStorage::changeAccount(Address account, std::function<void(AssetsList &)> change)
{
    requireLive();
    co_await m_turn.acquire();
    const auto release = qScopeGuard([this] { m_turn.release(); });
    Accounts accounts = m_accounts.value().value_or(Accounts{});
    AssetsList *found = findAccount(accounts, account);
    if (!found)
        throw noAccount(account);
    change(*found);
    const AssetsList updated = *found;
    co_await write(std::move(accounts));
    co_return updated;
}

QCoro::Task<AssetsList> AccountsStorage::addTokenWallet(Address account, QString networkGroup, Address rootTokenContract)
{
    const std::function<void(AssetsList &)> change = [&networkGroup, &rootTokenContract](AssetsList &found) {
        addToken(found, networkGroup, rootTokenContract);
    };
    co_return co_await changeAccount(std::move(account), change);
}

QCoro::Task<AssetsList> AccountsStorage::removeTokenWallet(Address account, QString networkGroup,
                                                           Address rootTokenContract)
{
    const std::function<void(AssetsList &)> change = [&networkGroup, &rootTokenContract](AssetsList &found) {
        auto &tokens = assetsOfGroup(found, networkGroup).tokenWallets;
        std::erase_if(tokens, [&](const TokenWalletAsset &t) { return t.rootTokenContract == rootTokenContract; });
    };
    co_return co_await changeAccount(std::move(account), change);
}

QCoro::Task<void> AccountsStorage::addTokenWallets(Address account, QString networkGroup,
                                                   std::vector<Address> rootTokenContracts)
{
    const std::function<void(AssetsList &)> change = [&networkGroup, &rootTokenContracts](AssetsList &found) {
        for (const Address &root : rootTokenContracts)
            addToken(found, networkGroup, root);
    };
    co_await changeAccount(std::move(account), change);
}

QCoro::Task<std::vector<Address>> AccountsStorage::removeAccounts(std::vector<Address> addresses)
{
    requireLive();
    co_await m_turn.acquire();
    const auto release = qScopeGuard([this] { m_turn.release(); });
    Accounts accounts = m_accounts.value().value_or(Accounts{});
    std::vector<Address> removed;
    std::erase_if(accounts, [&](const AssetsList &account) {
        if (std::find(addresses.begin(), addresses.end(), account.address()) == addresses.end())
            return false;
        removed.push_back(account.address());
        return true;
    });
    co_await write(std::move(accounts));
    co_return removed;
}

QCoro::Task<void> AccountsStorage::clear()
{
    requireLive();
    co_await m_turn.acquire();
    const auto release = qScopeGuard([this] { m_turn.release(); });
    co_await m_storage.remove(kStorageKey);
    m_accounts.add(Accounts{});
}

QCoro::Task<void> AccountsStorage::reload()
{
    requireLive();
    co_await m_turn.acquire();
    const auto release = qScopeGuard([this] { m_turn.release(); });
    Accounts accounts = co_await read();
    m_accounts.add(std::move(accounts));
}

void AccountsStorage::dispose()
{
    m_disposed = true;
    m_accounts.close();
}

} // namespace quelt::kestrom
