#include "AccountState.h"

#include <WalletCoreError.h>

#include <cstring>
#include <unordered_set>

namespace quelt::executor {

using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::CellSlice;
using walletcore::WalletCoreError;

namespace {

struct HashKey {
    std::size_t operator()(const walletcore::CellHash &h) const noexcept
    {
        std::size_t v;
        std::memcpy(&v, h.data(), sizeof v);
        return v;
    }
};

void countTree(const CellRef &cell, std::unordered_set<walletcore::CellHash, HashKey> &seen, TreeSize &size,
               std::uint64_t maxCells)
{
    if (!seen.insert(cell->hash()).second) {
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
        b.storeSlice(CellSlice(a.stateInit));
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

} // namespace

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
    std::unordered_set<walletcore::CellHash, HashKey> seen;
    if (skipRoot) {
        for (const CellRef &ref : root->refs()) {
            countTree(ref, seen, size, maxCells);
        }
    } else {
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
    if (s.loadUint(3) != 0) {
        throw WalletCoreError("Unsupported storage statistics");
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
    return a;
}

void Account::recountStorage()
{
    CellBuilder b;
    storeAccountStorage(b, *this);
    const TreeSize size = treeSize(b.build(), false);
    usedCells = size.cells;
    usedBits = size.bits;
}

void Account::updateStorage(const Account &before)
{
    const auto sameRef = [](const CellRef &a, const CellRef &b) {
        return (!a && !b) || (a && b && a->hash() == b->hash());
    };
    if (before.status != status || !sameRef(before.stateInit, stateInit)
        || !sameRef(before.extraCurrencies, extraCurrencies) || before.frozenHash != frozenHash) {
        recountStorage();
        return;
    }
    CellBuilder oldRoot;
    storeAccountStorage(oldRoot, before);
    CellBuilder newRoot;
    storeAccountStorage(newRoot, *this);
    usedBits = usedBits + newRoot.bitLength() - oldRoot.bitLength();
}

CellRef Account::accountCell() const
{
    CellBuilder b;
    if (status == AccountStatus::NonExist) {
        b.storeBit(false);
        return b.build();
    }
    b.storeBit(true);
    storeStdAddress(b, address);
    storeVarUint(b, usedCells, 7);
    storeVarUint(b, usedBits, 7);
    b.storeUint(0, 3);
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
