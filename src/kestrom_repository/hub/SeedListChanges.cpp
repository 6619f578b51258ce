/*
 * Assembles the seed list from stored keys, accounts and metadata, and works out what differs
 * between two such lists. buildSeeds files accounts under keys by pointer and copies a record only
 * once its place is known. findChanges compares seeds, then the keys of seeds found in both lists,
 * then the accounts of keys found in both, and gathers the differences through the from functions
 * and expandList. The lookup tables point into the arguments, which therefore must not change or
 * go away during a call.
 */
#include "hub/SeedListChanges.h"

#include <QHash>

#include <algorithm>

#include <unordered_map>
#include <unordered_set>

namespace quelt::kestrom {

using namespace walletcore::keystore;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::PublicKey;

namespace {

// Hashes agree with each value's equality: a seed by its key and name, a
// key entry by its public key, an account by its address (equal accounts
// have equal addresses).
std::size_t hashOf(const SeedBase &seed) { return qHash(seed.publicKey) ^ (qHash(seed.name) << 1); }
std::size_t hashOf(const SeedKeyBase &key) { return qHash(key.key.publicKey); }
std::size_t hashOf(const KeyAccountBase &account) { return account.account.address().hash(); }

// Collects values once each, in order of first appearance, without
// comparing every pair.
// Sets of addresses that point into the lists they come from, so building
// one copies no address.
struct AddressRefHash {
    // Hashes the address and not the pointer, so two records with equal addresses meet in one
    // entry; AddressRefEqual compares in the same way.
    std::size_t operator()(const Address *address) const { return address->hash(); }
};
struct AddressRefEqual {
    bool operator()(const Address *a, const Address *b) const { return *a == *b; }
};
using AddressRefs = std::unordered_set<const Address *, AddressRefHash, AddressRefEqual>;

template <typename T>
class UniqueList {
public:
    void reserve(std::size_t n)
    {
        m_items.reserve(n);
        m_byHash.reserve(n);
    }
    // Only items with the same hash are compared in full. The table stores positions, which stay
    // right when m_items grows and moves its elements, as pointers would not. A repeated value is
    // dropped and the first keeps its place.
    void add(const T &value)
    {
        const std::size_t h = hashOf(value);
        const auto [first, last] = m_byHash.equal_range(h);
        for (auto it = first; it != last; ++it)
            if (m_items[it->second] == value)
                return;
        m_byHash.emplace(h, m_items.size());
        m_items.push_back(value);
    }
    // Leaves m_byHash with positions into a list that has been moved away, so this has to be the
    // last call.
    std::vector<T> take() { return std::move(m_items); }

private:
    std::vector<T> m_items;
    std::unordered_multimap<std::size_t, std::size_t> m_byHash;
};

// The pointer to member picks which of the lists is merged, so one function serves them all.
// Values from the diffs come before the own ones: own [A, B] and one diff with [B, C] give [B, C,
// A].
template <typename T>
std::vector<T> expanded(const std::vector<SeedListDiffChange> &diffs, std::vector<T> SeedListDiffChange::*list,
                        const std::vector<T> &own)
{
    std::size_t total = own.size();
    for (const auto &diff : diffs)
        total += (diff.*list).size();
    UniqueList<T> out;
    out.reserve(total);
    for (const auto &diff : diffs)
        for (const T &value : diff.*list)
            out.add(value);
    for (const T &value : own)
        out.add(value);
    return out.take();
}

void appendAccounts(std::vector<KeyAccountBase> &into, const SeedKey &key)
{
    for (const KeyAccount &account : key.accountList.accounts)
        into.push_back(KeyAccountBase::fromAccount(account));
}

} // namespace

// Reports the seed together with its keys and their accounts, master key first and sub keys in
// their order. Repeats are not removed here: an account listed under two keys is appended twice,
// and expandList sorts that out.
SeedListDiffChange SeedListDiffChange::fromSeed(const Seed &seed, bool deleted)
{
    SeedListDiffChange diff;
    std::vector<SeedBase> seeds{SeedBase::fromSeed(seed)};
    std::vector<SeedKeyBase> keys;
    std::vector<KeyAccountBase> accounts;
    keys.push_back(SeedKeyBase::fromKey(seed.masterKey));
    appendAccounts(accounts, seed.masterKey);
    for (const SeedKey &key : seed.subKeys) {
        keys.push_back(SeedKeyBase::fromKey(key));
        appendAccounts(accounts, key);
    }
    (deleted ? diff.deletedSeeds : diff.addedSeeds) = std::move(seeds);
    (deleted ? diff.deletedKeys : diff.addedKeys) = std::move(keys);
    (deleted ? diff.deletedAccounts : diff.addedAccounts) = std::move(accounts);
    return diff;
}

SeedListDiffChange SeedListDiffChange::fromKey(const SeedKey &key, bool deleted)
{
    SeedListDiffChange diff;
    std::vector<KeyAccountBase> accounts;
    appendAccounts(accounts, key);
    (deleted ? diff.deletedKeys : diff.addedKeys) = {SeedKeyBase::fromKey(key)};
    (deleted ? diff.deletedAccounts : diff.addedAccounts) = std::move(accounts);
    return diff;
}

SeedListDiffChange SeedListDiffChange::fromAccount(const KeyAccount &account, bool deleted)
{
    SeedListDiffChange diff;
    (deleted ? diff.deletedAccounts : diff.addedAccounts) = {KeyAccountBase::fromAccount(account)};
    return diff;
}

// Without diffs this is a plain copy, repeats included. Otherwise each list is merged by itself,
// and a deleted entry does not cancel an added one: an account that moved between two lasting keys
// stays in both deletedAccounts and addedAccounts.
SeedListDiffChange SeedListDiffChange::expandList(const std::vector<SeedListDiffChange> &diffs) const
{
    if (diffs.empty())
        return *this;
    SeedListDiffChange out;
    out.deletedSeeds = expanded(diffs, &SeedListDiffChange::deletedSeeds, deletedSeeds);
    out.addedSeeds = expanded(diffs, &SeedListDiffChange::addedSeeds, addedSeeds);
    out.deletedKeys = expanded(diffs, &SeedListDiffChange::deletedKeys, deletedKeys);
    out.addedKeys = expanded(diffs, &SeedListDiffChange::addedKeys, addedKeys);
    out.deletedAccounts = expanded(diffs, &SeedListDiffChange::deletedAccounts, deletedAccounts);
    out.addedAccounts = expanded(diffs, &SeedListDiffChange::addedAccounts, addedAccounts);
    return out;
}

bool SeedListDiffChange::isEmpty() const
{
    return deletedSeeds.empty() && addedSeeds.empty() && deletedKeys.empty() && addedKeys.empty()
           && deletedAccounts.empty() && addedAccounts.empty();
}

// The keystore entries decide which keys appear and in what order. Accounts filed under a key that
// has no entry are never picked up in the last loop and so are left out of the result.
SeedList buildSeeds(const std::vector<AssetsList> &allAccounts, const std::vector<KeyStoreEntry> &allKeys,
                    const ExternalAccountsMap &externalAccounts, const std::vector<Address> &hiddenAccounts,
                    const SeedMetaMap &seedMeta)
{
    std::vector<KeyStoreEntry> entries;
    entries.reserve(allKeys.size());
    std::unordered_set<QString> keyTexts;
    std::unordered_set<PublicKey> known;
    // The first entry with a given public key wins; a repeat would give the same key a second
    // account list.
    for (const KeyStoreEntry &entry : allKeys)
        if (keyTexts.insert(entry.publicKey).second) {
            entries.push_back(entry);
            known.insert(PublicKey(entry.publicKey));
        }

    // Address -> the keys listing it as external, in map order.
    std::unordered_map<const Address *, std::vector<PublicKey>, AddressRefHash, AddressRefEqual> listedBy;
    for (const auto &[key, addresses] : externalAccounts) {
        // A key without an entry is ignored, so an account listed only by such keys is filed under
        // its own key below.
        if (!known.contains(key))
            continue;
        for (const Address &address : addresses) {
            auto &keys = listedBy[&address];
            // The addresses of one key come in a single run, so comparing with the last key pushed
            // is enough to drop an address repeated within it.
            if (keys.empty() || keys.back() != key)
                keys.push_back(key);
        }
    }
    AddressRefs hidden;
    hidden.reserve(hiddenAccounts.size());
    for (const Address &address : hiddenAccounts)
        hidden.insert(&address);

    // Which accounts go under which key, as positions in the stored list;
    // the records are copied once, already in name order.
    struct Listed {
        const AssetsList *account;
        bool isExternal;
        bool isHidden;
    };
    std::unordered_map<PublicKey, std::vector<Listed>> byKey;
    byKey.reserve(entries.size());
    AddressRefs seen;
    seen.reserve(allAccounts.size());
    // Both pointers outlive later insertions: ownKey points into allAccounts, and
    // std::unordered_map keeps its values in place when it rehashes.
    const PublicKey *ownKey = nullptr;
    std::vector<Listed> *ownList = nullptr;
    for (const AssetsList &account : allAccounts) {
        const Address &address = account.address();
        // Of several records with one address only the first is used.
        if (!seen.insert(&address).second)
            continue;
        const bool isHidden = hidden.contains(&address);
        // An account listed as external goes under each listing key and not under its own: one
        // owned by C and listed by A and B gets an entry under A and one under B, none under C.
        if (const auto external = listedBy.find(&address); external != listedBy.end()) {
            for (const PublicKey &key : external->second)
                byKey[key].push_back({&account, true, isHidden});
        } else {
            // Stored accounts come mostly grouped by key: the last key's
            // list is reused without hashing the key again.
            const PublicKey &own = account.tonWallet.publicKey;
            // The keys are compared by value, since each record holds its own copy. For accounts
            // of K1, K1, K2 the table is searched twice, not three times.
            if (!ownList || !(*ownKey == own)) {
                ownKey = &own;
                ownList = &byKey[own];
            }
            ownList->push_back({&account, false, isHidden});
        }
    }

    std::vector<AccountList> lists;
    lists.reserve(entries.size());
    for (const KeyStoreEntry &entry : entries) {
        const PublicKey key(entry.publicKey);
        std::vector<KeyAccount> accounts;
        if (auto found = byKey.find(key); found != byKey.end()) {
            std::vector<Listed> &listed = found->second;
            // Accounts with equal names keep their stored order because the sort is stable. The
            // comparison is case-sensitive by character code, so "B" comes before "a".
            std::stable_sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) {
                return QString::compare(a.account->name, b.account->name) < 0;
            });
            accounts.reserve(listed.size());
            for (const Listed &l : listed)
                accounts.push_back(KeyAccount{*l.account, key, l.isExternal, l.isHidden});
        }
        // An entry without accounts still gets an empty list, which keeps one list per entry in
        // the same order.
        lists.emplace_back(key, std::move(accounts));
    }
    std::vector<std::pair<PublicKey, SeedMetadata>> metadata(seedMeta.begin(), seedMeta.end());
    return SeedList::build(entries, std::move(lists), metadata);
}

// Seeds are matched by the public key of their master key, keys by their public key and accounts
// by address. Only presence is compared, so a new name or hidden flag alone yields an empty diff.
SeedListDiffChange findChanges(const SeedList &oldList, const SeedList &newList)
{
    auto seedsByKey = [](const SeedList &list) {
        std::unordered_map<QString, const Seed *> out;
        for (const Seed &seed : list.seeds())
            out.try_emplace(seed.masterKey.key.publicKey, &seed);
        return out;
    };
    auto keysByKey = [](const Seed &seed) {
        std::unordered_map<QString, const SeedKey *> out;
        out.try_emplace(seed.masterKey.key.publicKey, &seed.masterKey);
        for (const SeedKey &key : seed.subKeys)
            out.try_emplace(key.key.publicKey, &key);
        return out;
    };
    auto keysOf = [](const Seed &seed) {
        std::vector<const SeedKey *> out{&seed.masterKey};
        for (const SeedKey &key : seed.subKeys)
            out.push_back(&key);
        return out;
    };
    auto sameAddresses = [](const SeedKey &a, const SeedKey &b) {
        const auto &x = a.accountList.accounts;
        const auto &y = b.accountList.accounts;
        return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                          [](const KeyAccount &l, const KeyAccount &r) { return l.address() == r.address(); });
    };
    auto addressesOf = [](const SeedKey &key) {
        AddressRefs out;
        out.reserve(key.accountList.accounts.size());
        for (const KeyAccount &account : key.accountList.accounts)
            out.insert(&account.address());
        return out;
    };

    const auto oldSeeds = seedsByKey(oldList);
    const auto newSeeds = seedsByKey(newList);
    SeedListDiffChange diff;
    std::vector<SeedListDiffChange> step;
    // Merges the collected step into diff and empties it for the next one. As expandList puts the
    // step's values first, later finds stand before earlier ones in each list. An empty step is
    // skipped, which saves rebuilding the lists.
    auto expand = [&] {
        if (!step.empty())
            diff = diff.expandList(step);
        step.clear();
    };

    for (const Seed &seed : oldList.seeds())
        if (!newSeeds.contains(seed.masterKey.key.publicKey))
            step.push_back(SeedListDiffChange::fromSeed(seed, true));
    expand();
    for (const Seed &seed : newList.seeds())
        if (!oldSeeds.contains(seed.masterKey.key.publicKey))
            step.push_back(SeedListDiffChange::fromSeed(seed, false));
    expand();

    // Seeds missing from the new list were reported above with their keys and accounts, so only
    // those in both lists are looked into.
    for (const Seed &oldSeed : oldList.seeds()) {
        const auto counterpart = newSeeds.find(oldSeed.masterKey.key.publicKey);
        if (counterpart == newSeeds.end())
            continue;
        const Seed &newSeed = *counterpart->second;
        const auto oldKeys = keysByKey(oldSeed);
        const auto newKeys = keysByKey(newSeed);
        const auto oldAll = keysOf(oldSeed);
        const auto newAll = keysOf(newSeed);

        for (const SeedKey *key : oldAll)
            if (!newKeys.contains(key->key.publicKey))
                step.push_back(SeedListDiffChange::fromKey(*key, true));
        expand();
        for (const SeedKey *key : newAll)
            if (!oldKeys.contains(key->key.publicKey))
                step.push_back(SeedListDiffChange::fromKey(*key, false));
        expand();

        for (const SeedKey *oldKeyPtr : oldAll) {
            const SeedKey &oldKey = *oldKeyPtr;
            const auto match = newKeys.find(oldKey.key.publicKey);
            // A key that is gone was already reported by fromKey, accounts included.
            if (match == newKeys.end())
                continue;
            const SeedKey &newKey = *match->second;
            // A shortcut for the usual case, before any set is built. Lists [X, Y] and [Y, X] do
            // not pass it, but the set lookups below then find nothing to report.
            if (sameAddresses(oldKey, newKey))
                continue;
            const auto oldAddresses = addressesOf(oldKey);
            const auto newAddresses = addressesOf(newKey);
            for (const KeyAccount &account : oldKey.accountList.accounts)
                if (!newAddresses.contains(&account.address()))
                    step.push_back(SeedListDiffChange::fromAccount(account, true));
            for (const KeyAccount &account : newKey.accountList.accounts)
                if (!oldAddresses.contains(&account.address()))
                    step.push_back(SeedListDiffChange::fromAccount(account, false));
        }
        expand();
    }
    return diff;
}

} // namespace quelt::kestrom
