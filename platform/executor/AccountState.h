#pragma once

#include "Coins.h"

#include <Cell.h>
#include <StdAddress.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace quelt::executor {

enum class AccountStatus : std::uint8_t { Uninit = 0, Frozen = 1, Active = 2, NonExist = 3 };

// One account as a shard holds it (the ShardAccount record): its storage
// statistics, balance and state, and the hash and logical time of its last
// transaction. Extra currencies are carried as their dictionary cell.
struct Account {
    AccountStatus status = AccountStatus::NonExist;
    walletcore::StdAddress address;
    std::uint64_t usedCells = 0;
    std::uint64_t usedBits = 0;
    // The hash of the storage dictionary (every cell below the storage's
    // root by hash, with how often it is referenced), which the network
    // keeps for accounts of more than 25 cells outside the masterchain.
    std::optional<walletcore::CellHash> storageDictHash;
    std::uint32_t lastPaid = 0;
    std::optional<Coins> duePayment;
    std::uint64_t lastTransLt = 0; // in the account's storage
    Coins balance = 0;
    walletcore::CellRef extraCurrencies; // null when none
    // Active: the StateInit cell of the account; frozen: its hash.
    walletcore::CellRef stateInit;
    walletcore::CellHash frozenHash{};
    walletcore::CellHash lastTransHash{};
    std::uint64_t shardLastTransLt = 0;

    // Throws WalletCoreError for a malformed record.
    static Account fromShardAccount(const walletcore::CellRef &shardAccount);
    // An Account record alone (account_none or account$1), without the
    // shard's last-transaction fields.
    static Account fromAccount(const walletcore::CellRef &account);
    // The Account cell (account_none for a missing one).
    walletcore::CellRef accountCell() const;
    walletcore::CellRef shardAccountCell() const;
    // Recounts the storage statistics from the account's storage; with
    // `dictHash`, also the storage dictionary's hash of a large account.
    void recountStorage(bool dictHash = false);
    // Brings the statistics up to date after a transaction since `before`:
    // when only the storage's root changed (balance, logical time) the counts
    // and the dictionary hash carry over; otherwise everything is recounted.
    // `dictHash` says whether the network keeps the storage dictionary's
    // hash (a recent network, outside the masterchain).
    void updateStorage(const Account &before, bool dictHash);

    walletcore::CellRef code() const;
    walletcore::CellRef data() const;

    // The Account cell of these fields when it is known already: the cell
    // the account was read from, or the one its last transaction wrote.
    // accountCell() gives it back while the fields it was made of are
    // unchanged, instead of building and hashing it again.
    struct KnownCell;
    std::shared_ptr<const KnownCell> knownCell;
    void rememberCell(walletcore::CellRef cell);
};

// The parts of a StateInit the executor uses.
struct StateInitParts {
    walletcore::CellRef code;
    walletcore::CellRef data;
    bool special = false;
};
StateInitParts readStateInit(const walletcore::CellRef &stateInit);
// Throws WalletCoreError unless the state init's libraries are a well-formed
// HashmapE 256 SimpleLib (a public flag and the library's root, nothing more).
void checkStateInitLibraries(const walletcore::CellRef &stateInit);

// Cells (distinct by hash) and bits of a tree; `skipRoot` leaves the root's
// own cell and bits out, as message sizes are counted.
struct TreeSize {
    std::uint64_t cells = 0;
    std::uint64_t bits = 0;
};
TreeSize treeSize(const walletcore::CellRef &root, bool skipRoot, std::uint64_t maxCells = 1u << 20);
// Cells (distinct by hash) and bits of several trees together.
TreeSize treeSize(const std::vector<walletcore::CellRef> &roots, std::uint64_t maxCells = 1u << 20);

// The storage dictionary of the trees below an account storage's root:
// HashmapE 256 from each distinct cell's hash to how often it is referenced
// (uint32) and its Merkle depth (uint2). Gives the counts and, when the
// storage (its root included) has more than `hashAbove` cells, the
// dictionary's hash.
struct StorageDict {
    TreeSize size;
    bool hashed = false;
    walletcore::CellHash hash{};
};
StorageDict storageDict(const std::vector<walletcore::CellRef> &roots, std::uint64_t hashAbove = 0);

void storeStdAddress(walletcore::CellBuilder &b, const walletcore::StdAddress &address);
// MsgAddressInt as addr_std without anycast; throws for other forms.
walletcore::StdAddress loadStdAddress(walletcore::CellSlice &s);

} // namespace quelt::executor
