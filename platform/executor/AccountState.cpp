#include "AccountState.h"

#include "HashmapBuilder.h"

#include <CellHashSet.h>
#include <Hashmap.h>
#include <WalletCoreError.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace quelt::executor {

using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::CellSlice;
using walletcore::WalletCoreError;

namespace {

void countTree(const CellRef &cell, walletcore::CellHashSet &seen, TreeSize &size,
               std::uint64_t maxCells)
{
    if (!seen.insert(cell->hash())) {
        return;
    }
    ++size.cells;
    size.bits += cell->bitLength();
    if (size.cells > maxCells) {
        throw WalletCoreError("A cell tree is too large");
    }
    for (const CellRef &ref : cell->refs()) {
        countTree(ref, seen, size, maxCells);
    }
}

// The account's storage: last_trans_lt, balance and state.
void storeAccountStorage(CellBuilder &b, const Account &a)
{
    b.storeUint(a.lastTransLt, 64);
    storeCoins(b, a.balance);
    b.storeMaybeRef(a.extraCurrencies);
    switch (a.status) {
    case AccountStatus::Active: {
        b.storeBit(true);
        b.storeCell(*a.stateInit);
        break;
    }
    case AccountStatus::Frozen:
        b.storeUint(1, 2);
        b.storeBytes(a.frozenHash);
        break;
    default:
        b.storeUint(0, 2);
        break;
    }
}

// What the storage statistics count: the account's storage without its
// extra currencies.
Account withoutExtraCurrencies(const Account &a)
{
    Account plain = a;
    plain.extraCurrencies = nullptr;
    return plain;
}

std::vector<CellRef> storageRoots(const Account &a)
{
    if (a.status != AccountStatus::Active) {
        return {};
    }
    const auto refs = a.stateInit->refs();
    return {refs.begin(), refs.end()};
}

// The bits of the storage's root cell, counted without building it: the
// logical time, the balance (a 4-bit length and its bytes), the extra
// currencies' presence bit and the state.
unsigned storageRootBits(const Account &a)
{
    unsigned balanceBytes = 0;
    for (Coins v = a.balance; v != 0; v >>= 8) {
        ++balanceBytes;
    }
    const unsigned head = 64 + 4 + 8 * balanceBytes + 1;
    switch (a.status) {
    case AccountStatus::Active:
        return head + 1 + a.stateInit->bitLength();
    case AccountStatus::Frozen:
        return head + 2 + 256;
    default:
        return head + 2;
    }
}

struct DictEntry {
    std::uint32_t refs = 0;
    std::uint8_t merkleDepth = 0;
};

// Each distinct cell once, in the order first met, with its place in the
// list kept by hash.
struct StorageEntries {
    walletcore::CellHashSet index;
    std::vector<std::pair<walletcore::CellHash, DictEntry>> list;
};

std::uint8_t visitStorage(const CellRef &cell, StorageEntries &entries, TreeSize &size)
{
    const auto [at, first] = entries.index.insert(cell->hash(), std::uint32_t(entries.list.size()));
    if (!first) {
        DictEntry &entry = entries.list[at].second;
        ++entry.refs;
        return entry.merkleDepth;
    }
    entries.list.emplace_back(cell->hash(), DictEntry{1, 0});
    ++size.cells;
    size.bits += cell->bitLength();
    if (size.cells > (1u << 20)) {
        throw WalletCoreError("A cell tree is too large");
    }
    unsigned depth = 0;
    for (const CellRef &ref : cell->refs()) {
        depth = std::max<unsigned>(depth, visitStorage(ref, entries, size));
    }
    if (cell->type() == walletcore::CellType::MerkleProof || cell->type() == walletcore::CellType::MerkleUpdate) {
        ++depth;
    }
    // The list may have moved while the children were added.
    DictEntry &entry = entries.list[at].second;
    entry.merkleDepth = std::uint8_t(std::min(depth, 3u));
    return entry.merkleDepth;
}

// What the Account cell is made of, held to tell whether a known cell still
// stands for the fields. The handles are kept, so a cell freed meanwhile
// cannot come back at the same address as another.
struct CellFields {
    AccountStatus status;
    walletcore::StdAddress address;
    std::uint64_t usedCells;
    std::uint64_t usedBits;
    std::optional<walletcore::CellHash> storageDictHash;
    std::uint32_t lastPaid;
    std::optional<Coins> duePayment;
    std::uint64_t lastTransLt;
    Coins balance;
    CellRef extraCurrencies;
    CellRef stateInit;
    walletcore::CellHash frozenHash;

    bool describes(const Account &a) const
    {
        return status == a.status && address == a.address && usedCells == a.usedCells && usedBits == a.usedBits
            && storageDictHash == a.storageDictHash && lastPaid == a.lastPaid && duePayment == a.duePayment
            && lastTransLt == a.lastTransLt && balance == a.balance && extraCurrencies == a.extraCurrencies
            && stateInit == a.stateInit && frozenHash == a.frozenHash;
    }
};

} // namespace

struct Account::KnownCell {
    CellFields fields;
    CellRef cell;
};

void Account::rememberCell(CellRef cell)
{
    knownCell = std::make_shared<const KnownCell>(
        KnownCell{CellFields{status, address, usedCells, usedBits, storageDictHash, lastPaid, duePayment, lastTransLt,
                             balance, extraCurrencies, stateInit, frozenHash},
                  std::move(cell)});
}

StorageDict storageDict(const std::vector<CellRef> &roots, std::uint64_t hashAbove)
{
    StorageDict dict;
    StorageEntries entries;
    entries.list.reserve(32);
    for (const CellRef &root : roots) {
        visitStorage(root, entries, dict.size);
    }
    // The storage's root counts towards the size that asks for the hash.
    if (entries.list.empty() || dict.size.cells + 1 <= hashAbove) {
        return dict;
    }
    dict.hashed = true;
    std::sort(entries.list.begin(), entries.list.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<walletcore::CellHash> keys;
    std::vector<std::uint64_t> values;
    keys.reserve(entries.list.size());
    values.reserve(entries.list.size());
    for (const auto &[hash, entry] : entries.list) {
        keys.push_back(hash);
        // uint32 reference count, then the uint2 Merkle depth.
        values.push_back(std::uint64_t(entry.refs) << 2 | entry.merkleDepth);
    }
    dict.hash = buildHashmap256(keys, values, 34)->hash();
    return dict;
}

void storeStdAddress(CellBuilder &b, const walletcore::StdAddress &address)
{
    b.storeUint(2, 2);
    b.storeBit(false);
    b.storeInt(address.workchain, 8);
    b.storeBytes(address.id);
}

walletcore::StdAddress loadStdAddress(CellSlice &s)
{
    if (s.loadUint(2) != 2 || s.loadBit()) {
        throw WalletCoreError("Only standard addresses without anycast are supported");
    }
    walletcore::StdAddress address;
    address.workchain = std::int32_t(s.loadInt(8));
    const auto id = s.loadBytes(32);
    std::copy(id.begin(), id.end(), address.id.begin());
    return address;
}

TreeSize treeSize(const CellRef &root, bool skipRoot, std::uint64_t maxCells)
{
    TreeSize size;
    walletcore::CellHashSet seen;
    if (skipRoot) {
        for (const CellRef &ref : root->refs()) {
            countTree(ref, seen, size, maxCells);
        }
    } else {
        countTree(root, seen, size, maxCells);
    }
    return size;
}

TreeSize treeSize(const std::vector<CellRef> &roots, std::uint64_t maxCells)
{
    TreeSize size;
    walletcore::CellHashSet seen;
    for (const CellRef &root : roots) {
        countTree(root, seen, size, maxCells);
    }
    return size;
}

StateInitParts readStateInit(const CellRef &stateInit)
{
    CellSlice s(stateInit);
    StateInitParts parts;
    if (s.loadBit()) {
        s.skipBits(5);
    }
    if (s.loadBit()) {
        s.skipBits(2);
        parts.special = true;
    }
    parts.code = s.loadMaybeRef();
    parts.data = s.loadMaybeRef();
    s.loadMaybeRef(); // libraries
    s.expectEnd();
    return parts;
}

void checkStateInitLibraries(const CellRef &stateInit)
{
    CellSlice s(stateInit);
    if (s.loadBit()) {
        s.skipBits(5);
    }
    if (s.loadBit()) {
        s.skipBits(2);
    }
    s.loadMaybeRef();
    s.loadMaybeRef();
    walletcore::readHashmapE(s, 256, [](const std::vector<std::uint8_t> &, CellSlice &value) {
        if (value.remainingBits() != 1 || value.remainingRefs() != 1) {
            throw WalletCoreError("Malformed library entry");
        }
    });
    s.expectEnd();
}

Account Account::fromShardAccount(const CellRef &shardAccount)
{
    CellSlice sa(shardAccount);
    Account a = fromAccount(sa.loadRef());
    const auto hash = sa.loadBytes(32);
    std::copy(hash.begin(), hash.end(), a.lastTransHash.begin());
    a.shardLastTransLt = sa.loadUint(64);
    return a;
}

Account Account::fromAccount(const CellRef &account)
{
    Account a;
    CellSlice s(account);
    if (!s.loadBit()) {
        s.expectEnd();
        return a;
    }
    a.address = loadStdAddress(s);
    a.usedCells = loadVarUint(s, 7);
    a.usedBits = loadVarUint(s, 7);
    switch (s.loadUint(3)) {
    case 0:
        break;
    case 1: {
        const auto hash = s.loadBytes(32);
        a.storageDictHash.emplace();
        std::copy(hash.begin(), hash.end(), a.storageDictHash->begin());
        break;
    }
    default:
        throw WalletCoreError("Malformed storage statistics");
    }
    a.lastPaid = std::uint32_t(s.loadUint(32));
    if (s.loadBit()) {
        a.duePayment = loadCoins(s);
    }
    a.lastTransLt = s.loadUint(64);
    a.balance = loadCoins(s);
    a.extraCurrencies = s.loadMaybeRef();
    if (s.loadBit()) {
        a.status = AccountStatus::Active;
        CellBuilder init;
        // The rest of the record is the StateInit, kept as its own cell.
        const unsigned bits = s.remainingBits();
        init.storeBits(s.loadBits(bits), bits);
        while (s.remainingRefs() > 0) {
            init.storeRef(s.loadRef());
        }
        a.stateInit = init.build();
        readStateInit(a.stateInit);
    } else if (s.loadBit()) {
        a.status = AccountStatus::Frozen;
        const auto h = s.loadBytes(32);
        std::copy(h.begin(), h.end(), a.frozenHash.begin());
        s.expectEnd();
    } else {
        a.status = AccountStatus::Uninit;
        s.expectEnd();
    }
    a.rememberCell(account);
    return a;
}

void Account::recountStorage(bool dictHash)
{
    const Account plain = withoutExtraCurrencies(*this);
    // Only a large account keeps the dictionary, so only then is it built.
    const StorageDict dict =
        storageDict(storageRoots(plain), dictHash ? 25 : std::numeric_limits<std::uint64_t>::max());
    // The storage's root is counted, though it is no entry of the dictionary.
    usedCells = dict.size.cells + 1;
    usedBits = dict.size.bits + storageRootBits(plain);
    storageDictHash.reset();
    if (dict.hashed) {
        storageDictHash = dict.hash;
    }
}

void Account::updateStorage(const Account &before, bool dictHash)
{
    const Account oldPlain = withoutExtraCurrencies(before);
    const Account newPlain = withoutExtraCurrencies(*this);
    const std::vector<CellRef> oldRoots = storageRoots(oldPlain);
    const std::vector<CellRef> newRoots = storageRoots(newPlain);
    bool changed = before.status == AccountStatus::NonExist || oldRoots.size() != newRoots.size();
    for (std::size_t i = 0; !changed && i < newRoots.size(); ++i) {
        changed = oldRoots[i]->hash() != newRoots[i]->hash();
    }
    // A large account that has no dictionary hash yet gets one.
    if (changed || (dictHash && !before.storageDictHash && before.usedCells > 25)) {
        recountStorage(dictHash);
        return;
    }
    usedCells = before.usedCells;
    usedBits = before.usedBits + storageRootBits(newPlain) - storageRootBits(oldPlain);
    storageDictHash = dictHash ? before.storageDictHash : std::nullopt;
}

CellRef Account::accountCell() const
{
    if (knownCell && knownCell->fields.describes(*this)) {
        return knownCell->cell;
    }
    CellBuilder b;
    if (status == AccountStatus::NonExist) {
        b.storeBit(false);
        return b.build();
    }
    b.storeBit(true);
    storeStdAddress(b, address);
    storeVarUint(b, usedCells, 7);
    storeVarUint(b, usedBits, 7);
    if (storageDictHash) {
        b.storeUint(1, 3);
        b.storeBytes(*storageDictHash);
    } else {
        b.storeUint(0, 3);
    }
    b.storeUint(lastPaid, 32);
    if (duePayment) {
        b.storeBit(true);
        storeCoins(b, *duePayment);
    } else {
        b.storeBit(false);
    }
    storeAccountStorage(b, *this);
    return b.build();
}

CellRef Account::shardAccountCell() const
{
    CellBuilder b;
    b.storeRef(accountCell());
    b.storeBytes(lastTransHash);
    b.storeUint(shardLastTransLt, 64);
    return b.build();
}

CellRef Account::code() const
{
    return status == AccountStatus::Active ? readStateInit(stateInit).code : nullptr;
}

CellRef Account::data() const
{
    return status == AccountStatus::Active ? readStateInit(stateInit).data : nullptr;
}

} // namespace quelt::executor
