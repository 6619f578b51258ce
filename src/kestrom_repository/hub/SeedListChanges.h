#pragma once

// Building the user's seed list from what the keystore, the accounts
// storage and the repository storage hold, and telling what changed between
// two consecutive lists.

#include "KestromStorageRepository.h"

#include <ContractRecords.h>
#include <keystore/KeyStoreEntry.h>
#include <keystore/SeedList.h>

#include <vector>

namespace quelt::kestrom {

// What disappeared and what appeared between two seed lists, in plain
// values (never the live aggregate). A deleted seed brings all its keys
// (master key first) and all their accounts along; a deleted key all its
// accounts; likewise for added ones.
struct SeedListDiffChange {
    std::vector<walletcore::keystore::SeedBase> deletedSeeds;
    std::vector<walletcore::keystore::SeedBase> addedSeeds;
    std::vector<walletcore::keystore::SeedKeyBase> deletedKeys;
    std::vector<walletcore::keystore::SeedKeyBase> addedKeys;
    std::vector<walletcore::keystore::KeyAccountBase> deletedAccounts;
    std::vector<walletcore::keystore::KeyAccountBase> addedAccounts;

    static SeedListDiffChange fromSeed(const walletcore::keystore::Seed &seed, bool deleted);
    static SeedListDiffChange fromKey(const walletcore::keystore::SeedKey &key, bool deleted);
    static SeedListDiffChange fromAccount(const walletcore::keystore::KeyAccount &account, bool deleted);

    // A new diff whose every list holds, each value once, first that list's
    // items of `diffs` in the given order, then this diff's items not
    // already there.
    SeedListDiffChange expandList(const std::vector<SeedListDiffChange> &diffs) const;

    bool isEmpty() const;
    bool operator==(const SeedListDiffChange &) const = default;
};

// The seed list of these sources. An account that a key of the keystore
// lists as external is listed under every such key (flagged external) and
// not under its own wallet's key; any other account under its own key.
// Hidden accounts stay in their key's list, flagged. Each key's accounts
// sort by name in code-unit order.
//
// Unsound input is tolerated: an account stored twice (same address) and a
// key entry stored twice count once, the first; external lists of keys the
// keystore does not hold are ignored (their accounts stay under their own
// key instead of vanishing); hidden addresses of absent accounts do nothing.
walletcore::keystore::SeedList buildSeeds(const std::vector<walletcore::AssetsList> &allAccounts,
                                          const std::vector<walletcore::keystore::KeyStoreEntry> &allKeys,
                                          const ExternalAccountsMap &externalAccounts,
                                          const std::vector<walletcore::Address> &hiddenAccounts,
                                          const SeedMetaMap &seedMeta);

// Seeds match by public key, keys by public key, accounts by address. A
// renamed seed or account, or an account hidden, shown or turned between
// own and external under the same key, is no change. Entries of a later
// step (added seeds, then key and account changes inside kept seeds) come
// before those of an earlier one in each list.
SeedListDiffChange findChanges(const walletcore::keystore::SeedList &oldList,
                               const walletcore::keystore::SeedList &newList);

} // namespace quelt::kestrom
