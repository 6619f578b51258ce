/*
 * Keeps the current key, seed and account in step with the seed list, and the network work in step
 * with the account. Changes in the store or the seed list reach evaluate, which picks the seed and
 * sets a fitting key, and updateAccountsList, which looks up that key's accounts and sets a
 * fitting address. publishActive compares the resulting account with the last one and may start
 * follow, which subscribes and polls it. Both services write to the store they listen to, so
 * m_evaluating and m_updatingList hold back the echoes, and m_generation retires older follow
 * runs.
 */
#include "current/CurrentServices.h"

#include <GeneralStorageService.h>

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcCurrent, "quelt.wallet.current")

namespace quelt::kestrom {

using namespace walletcore::keystore;
using walletcore::Address;
using walletcore::PublicKey;

namespace {

const std::optional<SeedList> &seedListOf(IWalletHubAccess &hub) { return hub.seedListStream().value(); }

} // namespace

// --- Current key -------------------------------------------------------------

std::optional<PublicKey> CurrentKeyService::currentKey() const { return m_store.currentKey(); }
QList<PublicKey> CurrentKeyService::lastViewedSeeds() const { return m_store.lastViewedSeeds(); }

// Records the seed under the master key its entry names, so viewing a sub key counts for its seed.
// With [B, C, D, E] stored, a key of seed A gives [A, B, C, D, E], cut to [A, B, C, D]. A key not
// found in the seed list still becomes current, but adds nothing in front.
void CurrentKeyService::changeCurrentKey(const PublicKey &publicKey)
{
    QList<PublicKey> seeds = m_store.lastViewedSeeds();
    if (const auto &list = seedListOf(m_hub))
        if (const auto key = list->findSeedKey(publicKey))
            seeds.prepend(PublicKey(key->key.masterKey));
    m_store.setCurrentKey(publicKey);
    m_store.updateLastViewedSeeds(seeds.mid(0, kLastViewedSeeds));
}

// --- Current seed ------------------------------------------------------------

CurrentSeedService::CurrentSeedService(CurrentKeyService &keys, QObject *parent) : QObject(parent), m_keys(keys) {}

void CurrentSeedService::init()
{
    evaluate();
    m_keys.store().currentKeyStream().subscribe(this, [this](const auto &) { evaluate(); });
    m_keys.hub().seedListStream().subscribe(this, [this](const auto &) { evaluate(); });
}

void CurrentSeedService::evaluate()
{
    // Making a key current below republishes the key: that evaluation is
    // this one.
    if (m_evaluating)
        return;
    const auto &list = seedListOf(m_keys.hub());
    // Without seeds there is nothing to choose from, so the current key and the last published
    // seed stay as they are.
    if (!list || list->seeds().empty())
        return;
    m_evaluating = true;
    const std::optional<PublicKey> key = m_keys.currentKey();
    std::optional<Seed> seed;
    if (key)
        seed = list->findSeedByAnyPublicKey(*key);
    // A current key whose seed is gone falls back to the first seed, so
    // the wallet never stays on a deleted key.
    if (!seed)
        seed = list->seeds().front();
    // The key is set before the seed is published, so whoever hears of the new seed already finds
    // a matching current key in the store.
    if (!key || !seed->keyByPublicKey(*key))
        m_keys.changeCurrentKey(seed->publicKey());
    m_seed.add(std::move(seed));
    m_evaluating = false;
}

// --- Current accounts --------------------------------------------------------

CurrentAccountsService::CurrentAccountsService(CurrentKeyService &keys, QObject *parent)
    : QObject(parent), m_keys(keys)
{
}

void CurrentAccountsService::init()
{
    // A second call would subscribe again and run the updates twice.
    if (m_started)
        return;
    m_started = true;
    m_keys.hub().seedListStream().subscribe(&m_listening, [this](const auto &) { updateAccountsList(); });
    m_keys.store().currentKeyStream().subscribe(&m_listening, [this](const auto &) { updateAccountsList(); });
    m_keys.store().currentAddressStream().subscribe(&m_listening, [this](const auto &) { publishActive(); });
    updateAccountsList();
}

std::optional<Address> CurrentAccountsService::currentActiveAccountAddress() const
{
    return m_keys.store().currentAddress();
}

std::optional<KeyAccount> CurrentAccountsService::currentActiveAccount() const
{
    const auto &accounts = m_accounts.value();
    const auto address = currentActiveAccountAddress();
    if (!accounts || !address)
        return std::nullopt;
    for (const KeyAccount &account : accounts->accounts)
        if (account.address() == *address)
            return account;
    return std::nullopt;
}

// For an external account this is the key it is listed under, which buildSeeds puts in the record,
// not the wallet's own public key.
std::optional<QString> CurrentAccountsService::currentAccountPublicKey() const
{
    if (const auto active = currentActiveAccount())
        return active->publicKey.publicKey();
    return std::nullopt;
}

// The address is not checked against the current list; one that is not in it leaves
// currentActiveAccount empty.
void CurrentAccountsService::updateCurrentActiveAccount(const Address &address)
{
    if (currentActiveAccountAddress() == address)
        return;
    m_keys.store().setCurrentAddress(address);
}

void CurrentAccountsService::updateAccountsList()
{
    // The address and the list change together here: the active account
    // is worked out once, after both.
    const bool nested = std::exchange(m_updatingList, true);
    const auto key = m_keys.currentKey();
    std::optional<AccountList> list;
    if (key)
        if (const auto &seeds = seedListOf(m_keys.hub()))
            if (const auto seedKey = seeds->findSeedKey(*key))
                list = seedKey->accountList;
    // This goes before the list is published, while m_updatingList holds back publishActive, so
    // listeners of the account list find the matching address already stored.
    if (key)
        tryUpdateActiveAccount(list);
    if (m_accounts.value() != list)
        m_accounts.add(list);
    // Restoring the earlier value, not false, lets only the outermost call publish.
    m_updatingList = nested;
    if (!nested)
        publishActive();
}

// Keeps the stored address while the list still holds it, hidden or not; otherwise takes the first
// displayed account, and failing that the first of all. With an empty list the address stays, but
// then matches no account.
void CurrentAccountsService::tryUpdateActiveAccount(const std::optional<AccountList> &list)
{
    GeneralStorageService &store = m_keys.store();
    if (!list) {
        if (store.currentAddress())
            store.setCurrentAddress(std::nullopt);
        m_keys.hub().stopPolling();
        m_keys.hub().stopPollingToken();
        return;
    }
    const auto stored = store.currentAddress();
    if (stored)
        for (const KeyAccount &account : list->accounts)
            if (account.address() == *stored)
                return;
    const auto displayed = list->displayAccounts();
    if (!displayed.empty())
        store.setCurrentAddress(displayed.front().address());
    else if (!list->accounts.empty())
        store.setCurrentAddress(list->accounts.front().address());
}

void CurrentAccountsService::publishActive()
{
    if (m_updatingList)
        return; // updateAccountsList publishes at its end
    std::optional<KeyAccount> active = currentActiveAccount();
    const std::optional<KeyAccount> previous = m_active.value();
    if (active == previous)
        return;
    m_active.add(active);
    // Hiding or showing the account changes nothing on the network: only
    // another wallet, other tokens or another external flag start over.
    const bool sameWallets = active && previous && active->account == previous->account
                             && active->isExternal == previous->isExternal;
    // An active account that has become empty also comes through here, since sameWallets is false
    // then, and follow stops the polling.
    if (!sameWallets)
        follow(QPointer<CurrentAccountsService>(this), std::move(active), ++m_generation);
}

// Static and given its arguments by value, because the service may be destroyed while a co_await
// is pending; the QPointer then reads null. After an await, stale() is asked before the hub is
// touched again: without it, an older run resuming late would stop the polling a newer one has
// started.
QCoro::Task<void> CurrentAccountsService::follow(QPointer<CurrentAccountsService> self,
                                                 std::optional<KeyAccount> account, quint64 generation)
{
    // A newer active account ends this one at its next step, so only the
    // last one stays subscribed and polled.
    auto stale = [&self, generation] { return !self || self->m_generation != generation; };
    IWalletHubAccess &hub = self->m_keys.hub();
    const bool runnable = account && hub.canRun(account->account.tonWallet.contract);
    if (account) {
        try {
            std::vector<std::pair<walletcore::TonWalletAsset, bool>> wallets;
            std::vector<walletcore::AssetsList> tokens;
            // For a wallet that cannot run both lists stay empty, so the calls below ask for no
            // subscriptions.
            if (runnable) {
                wallets.emplace_back(account->account.tonWallet, account->isExternal);
                tokens.push_back(account->account);
            }
            co_await hub.updateSubscriptions(std::move(wallets));
            if (stale())
                co_return;
            co_await hub.updateTokenSubscriptions(std::move(tokens));
            if (stale())
                co_return;
        } catch (const std::exception &error) {
            qCWarning(lcCurrent) << "Subscribing the active account failed:" << error.what();
            // The exception jumped over the check after the await, so it is repeated here. A run
            // that is still the newest goes on to polling although subscribing failed.
            if (stale())
                co_return;
        }
    }
    hub.stopPolling();
    hub.stopPollingToken();
    if (!runnable)
        co_return;
    try {
        const Address owner = account->address();
        co_await hub.startPolling(owner);
        if (stale())
            co_return;
        const QString group = hub.networkGroup();
        for (const auto &[assetsGroup, assets] : account->additionalAssets()) {
            if (assetsGroup != group)
                continue;
            for (const auto &token : assets.tokenWallets) {
                co_await hub.startPollingToken(owner, token.rootTokenContract);
                if (stale())
                    co_return;
            }
        }
    } catch (const std::exception &error) {
        qCDebug(lcCurrent) << "Polling the active account stopped:" << error.what();
    }
}

} // namespace quelt::kestrom
