#include "TlbRecords.h"

#include "CellBuilder.h"
#include "Hashmap.h"
#include "WalletCoreError.h"

#include <algorithm>

namespace quelt::walletcore::tlb {
namespace {

[[noreturn]] void fail(const std::string &message) { throw WalletCoreError(message); }

CellHash loadHash(CellSlice &slice)
{
    const auto bytes = slice.loadBits(256);
    CellHash hash;
    std::copy(bytes.begin(), bytes.end(), hash.begin());
    return hash;
}

std::optional<BigInt> loadMaybeCoins(CellSlice &slice)
{
    if (!slice.loadBit())
        return std::nullopt;
    return slice.loadCoins();
}

std::optional<std::int32_t> loadMaybeInt32(CellSlice &slice)
{
    if (!slice.loadBit())
        return std::nullopt;
    return std::int32_t(slice.loadInt(32));
}

// The bits and references a reader consumed, as a cell of their own.
CellRef cutOut(const CellRef &cell, unsigned bitFrom, unsigned bitTo, unsigned refFrom, unsigned refTo)
{
    CellSlice slice(cell);
    slice.skipBits(bitFrom);
    CellBuilder builder;
    builder.storeBits(slice.loadBits(bitTo - bitFrom), bitTo - bitFrom);
    for (unsigned i = refFrom; i < refTo; ++i)
        builder.storeRef(cell->ref(i));
    return builder.build();
}

void loadAnycast(CellSlice &slice, MsgAddress &address)
{
    if (!slice.loadBit())
        return;
    const unsigned depth = unsigned(slice.loadUint(5));
    if (depth < 1 || depth > 30)
        fail("Invalid anycast depth");
    address.anycastPrefix = slice.loadBits(depth);
}

AccStatusChange loadAccStatusChange(CellSlice &slice)
{
    if (!slice.loadBit())
        return AccStatusChange::Unchanged;
    return slice.loadBit() ? AccStatusChange::Deleted : AccStatusChange::Frozen;
}

StoragePhase loadStoragePhase(CellSlice &slice)
{
    StoragePhase phase;
    phase.feesCollected = slice.loadCoins();
    phase.feesDue = loadMaybeCoins(slice);
    phase.statusChange = loadAccStatusChange(slice);
    return phase;
}

CreditPhase loadCreditPhase(CellSlice &slice)
{
    CreditPhase phase;
    phase.dueFeesCollected = loadMaybeCoins(slice);
    phase.credit = loadCurrencyCollection(slice);
    return phase;
}

ComputePhase loadComputePhase(CellSlice &slice)
{
    if (!slice.loadBit()) {
        ComputePhaseSkipped skipped;
        switch (slice.loadUint(2)) {
        case 0: skipped.reason = ComputePhaseSkipped::Reason::NoState; break;
        case 1: skipped.reason = ComputePhaseSkipped::Reason::BadState; break;
        case 2: skipped.reason = ComputePhaseSkipped::Reason::NoGas; break;
        default:
            if (slice.loadBit())
                fail("Invalid compute skip reason");
            skipped.reason = ComputePhaseSkipped::Reason::Suspended;
        }
        return skipped;
    }
    ComputePhaseVm vm;
    vm.success = slice.loadBit();
    vm.msgStateUsed = slice.loadBit();
    vm.accountActivated = slice.loadBit();
    vm.gasFees = slice.loadCoins();
    CellSlice details(slice.loadRef());
    vm.gasUsed = details.loadVarUint(7);
    vm.gasLimit = details.loadVarUint(7);
    if (details.loadBit())
        vm.gasCredit = details.loadVarUint(3);
    vm.mode = std::int32_t(details.loadInt(8));
    vm.exitCode = std::int32_t(details.loadInt(32));
    vm.exitArg = loadMaybeInt32(details);
    vm.vmSteps = std::uint32_t(details.loadUint(32));
    vm.vmInitStateHash = loadHash(details);
    vm.vmFinalStateHash = loadHash(details);
    return vm;
}

StorageUsedShort loadStorageUsedShort(CellSlice &slice)
{
    StorageUsedShort used;
    used.cells = slice.loadVarUint(7);
    used.bits = slice.loadVarUint(7);
    return used;
}

ActionPhase loadActionPhase(CellSlice &slice)
{
    ActionPhase phase;
    phase.success = slice.loadBit();
    phase.valid = slice.loadBit();
    phase.noFunds = slice.loadBit();
    phase.statusChange = loadAccStatusChange(slice);
    phase.totalFwdFees = loadMaybeCoins(slice);
    phase.totalActionFees = loadMaybeCoins(slice);
    phase.resultCode = std::int32_t(slice.loadInt(32));
    phase.resultArg = loadMaybeInt32(slice);
    phase.totActions = std::uint16_t(slice.loadUint(16));
    phase.specActions = std::uint16_t(slice.loadUint(16));
    phase.skippedActions = std::uint16_t(slice.loadUint(16));
    phase.msgsCreated = std::uint16_t(slice.loadUint(16));
    phase.actionListHash = loadHash(slice);
    phase.totMsgSize = loadStorageUsedShort(slice);
    return phase;
}

BouncePhase loadBouncePhase(CellSlice &slice)
{
    BouncePhase phase;
    if (slice.loadBit()) {
        phase.kind = BouncePhase::Kind::Ok;
        phase.msgSize = loadStorageUsedShort(slice);
        phase.msgFees = slice.loadCoins();
        phase.fwdFees = slice.loadCoins();
    } else if (slice.loadBit()) {
        phase.kind = BouncePhase::Kind::NoFunds;
        phase.msgSize = loadStorageUsedShort(slice);
        phase.reqFwdFees = slice.loadCoins();
    } else {
        phase.kind = BouncePhase::Kind::NegativeFunds;
    }
    return phase;
}

std::optional<ActionPhase> loadMaybeActionPhase(CellSlice &slice)
{
    if (const CellRef ref = slice.loadMaybeRef()) {
        CellSlice action(ref);
        return loadActionPhase(action);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> MsgAddress::toRaw() const
{
    if ((kind != Kind::Std && kind != Kind::Var) || bitLength != 256)
        return std::nullopt;
    return std::to_string(workchain) + ":" + toHex(address);
}

MsgAddress loadMsgAddress(CellSlice &slice)
{
    MsgAddress address;
    switch (slice.loadUint(2)) {
    case 0:
        address.kind = MsgAddress::Kind::None;
        break;
    case 1:
        address.kind = MsgAddress::Kind::External;
        address.bitLength = unsigned(slice.loadUint(9));
        address.address = slice.loadBits(address.bitLength);
        break;
    case 2:
        address.kind = MsgAddress::Kind::Std;
        loadAnycast(slice, address);
        address.workchain = std::int32_t(slice.loadInt(8));
        address.bitLength = 256;
        address.address = slice.loadBits(256);
        break;
    default:
        address.kind = MsgAddress::Kind::Var;
        loadAnycast(slice, address);
        address.bitLength = unsigned(slice.loadUint(9));
        address.workchain = std::int32_t(slice.loadInt(32));
        address.address = slice.loadBits(address.bitLength);
        break;
    }
    return address;
}

MsgAddress loadMsgAddressInt(CellSlice &slice)
{
    MsgAddress address = loadMsgAddress(slice);
    if (address.kind != MsgAddress::Kind::Std && address.kind != MsgAddress::Kind::Var)
        fail("Expected an internal address");
    return address;
}

namespace {
MsgAddress loadMsgAddressExt(CellSlice &slice)
{
    MsgAddress address = loadMsgAddress(slice);
    if (address.kind != MsgAddress::Kind::None && address.kind != MsgAddress::Kind::External)
        fail("Expected an external address");
    return address;
}
} // namespace

CurrencyCollection loadCurrencyCollection(CellSlice &slice)
{
    CurrencyCollection value;
    value.grams = slice.loadCoins();
    readHashmapE(slice, 32, [&](const std::vector<std::uint8_t> &key, CellSlice &entry) {
        value.other[std::uint32_t(hashmapKeyToUint(key, 32))] = entry.loadVarUint(32);
    });
    return value;
}

CommonMsgInfo loadCommonMsgInfo(CellSlice &slice)
{
    if (!slice.loadBit()) {
        IntMsgInfo info;
        info.ihrDisabled = slice.loadBit();
        info.bounce = slice.loadBit();
        info.bounced = slice.loadBit();
        info.src = loadMsgAddress(slice);
        info.dest = loadMsgAddressInt(slice);
        info.value = loadCurrencyCollection(slice);
        info.ihrFee = slice.loadCoins();
        info.fwdFee = slice.loadCoins();
        info.createdLt = slice.loadUint(64);
        info.createdAt = std::uint32_t(slice.loadUint(32));
        return info;
    }
    if (!slice.loadBit()) {
        ExtInMsgInfo info;
        info.src = loadMsgAddressExt(slice);
        info.dest = loadMsgAddressInt(slice);
        info.importFee = slice.loadCoins();
        return info;
    }
    ExtOutMsgInfo info;
    info.src = loadMsgAddressInt(slice);
    info.dest = loadMsgAddressExt(slice);
    info.createdLt = slice.loadUint(64);
    info.createdAt = std::uint32_t(slice.loadUint(32));
    return info;
}

StateInit loadStateInit(CellSlice &slice)
{
    StateInit init;
    if (slice.loadBit())
        init.splitDepth = unsigned(slice.loadUint(5));
    if (slice.loadBit()) {
        TickTock special;
        special.tick = slice.loadBit();
        special.tock = slice.loadBit();
        init.special = special;
    }
    init.code = slice.loadMaybeRef();
    init.data = slice.loadMaybeRef();
    init.library = slice.loadMaybeRef();
    return init;
}

Message loadMessage(const CellRef &cell)
{
    CellSlice slice(cell);
    Message message;
    message.hash = cell->hash();
    message.info = loadCommonMsgInfo(slice);
    if (slice.loadBit()) {
        if (slice.loadBit()) {
            message.initCell = slice.loadRef();
            CellSlice initSlice(message.initCell);
            message.init = loadStateInit(initSlice);
            initSlice.expectEnd();
        } else {
            const unsigned bitFrom = slice.bitPosition();
            const unsigned refFrom = slice.refPosition();
            message.init = loadStateInit(slice);
            message.initCell = cutOut(cell, bitFrom, slice.bitPosition(), refFrom, slice.refPosition());
        }
    }
    if (slice.loadBit()) {
        message.body = slice.loadRef();
        slice.expectEnd();
    } else {
        message.body = cutOut(cell, slice.bitPosition(), cell->bitLength(), slice.refPosition(), cell->refCount());
    }
    return message;
}

AccountStatus loadAccountStatus(CellSlice &slice)
{
    switch (slice.loadUint(2)) {
    case 0: return AccountStatus::Uninit;
    case 1: return AccountStatus::Frozen;
    case 2: return AccountStatus::Active;
    default: return AccountStatus::Nonexist;
    }
}

TransactionDescription loadTransactionDescription(CellSlice &slice)
{
    TransactionDescription description;
    if (slice.preloadUint(3) == 0b001) {
        slice.skipBits(3);
        description.kind = TransactionDescription::Kind::TickTock;
        description.isTock = slice.loadBit();
        description.storage = loadStoragePhase(slice);
        description.compute = loadComputePhase(slice);
        description.action = loadMaybeActionPhase(slice);
        description.aborted = slice.loadBit();
        description.destroyed = slice.loadBit();
        return description;
    }
    switch (slice.loadUint(4)) {
    case 0b0000:
        description.kind = TransactionDescription::Kind::Ordinary;
        description.creditFirst = slice.loadBit();
        if (slice.loadBit())
            description.storage = loadStoragePhase(slice);
        if (slice.loadBit())
            description.credit = loadCreditPhase(slice);
        description.compute = loadComputePhase(slice);
        description.action = loadMaybeActionPhase(slice);
        description.aborted = slice.loadBit();
        if (slice.loadBit())
            description.bounce = loadBouncePhase(slice);
        description.destroyed = slice.loadBit();
        return description;
    case 0b0001:
        description.kind = TransactionDescription::Kind::Storage;
        description.storage = loadStoragePhase(slice);
        return description;
    case 0b0100: description.kind = TransactionDescription::Kind::SplitPrepare; return description;
    case 0b0101: description.kind = TransactionDescription::Kind::SplitInstall; return description;
    case 0b0110: description.kind = TransactionDescription::Kind::MergePrepare; return description;
    case 0b0111: description.kind = TransactionDescription::Kind::MergeInstall; return description;
    default: fail("Unknown transaction description");
    }
}

Transaction loadTransaction(const CellRef &cell)
{
    CellSlice slice(cell);
    if (slice.loadUint(4) != 0b0111)
        fail("Not a transaction");
    Transaction tx;
    tx.hash = cell->hash();
    tx.accountAddr = loadHash(slice);
    tx.lt = slice.loadUint(64);
    tx.prevTransHash = loadHash(slice);
    tx.prevTransLt = slice.loadUint(64);
    tx.now = std::uint32_t(slice.loadUint(32));
    tx.outMsgCount = std::uint32_t(slice.loadUint(15));
    tx.origStatus = loadAccountStatus(slice);
    tx.endStatus = loadAccountStatus(slice);
    {
        CellSlice messages(slice.loadRef());
        if (const CellRef in = messages.loadMaybeRef())
            tx.inMessage = loadMessage(in);
        std::vector<std::pair<std::uint64_t, Message>> out;
        readHashmapE(messages, 15, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
            out.emplace_back(hashmapKeyToUint(key, 15), loadMessage(value.loadRef()));
        });
        for (auto &entry : out)
            tx.outMessages.push_back(std::move(entry.second));
    }
    tx.totalFees = loadCurrencyCollection(slice);
    {
        CellSlice update(slice.loadRef());
        if (update.loadUint(8) != 0x72)
            fail("Invalid state update");
        tx.oldStateHash = loadHash(update);
        tx.newStateHash = loadHash(update);
    }
    CellSlice description(slice.loadRef());
    tx.description = loadTransactionDescription(description);
    return tx;
}

std::optional<Account> loadAccount(const CellRef &cell)
{
    CellSlice slice(cell);
    if (!slice.loadBit())
        return std::nullopt;
    Account account;
    account.address = loadMsgAddressInt(slice);
    account.storageCells = slice.loadVarUint(7);
    account.storageBits = slice.loadVarUint(7);
    // Where older layouts count public cells, newer networks keep the
    // storage-extra field in the same three bits: tag 1 carries the hash of
    // the account's storage dictionary (written for large accounts), which
    // nothing here reads. Any other length is the public-cells count.
    const auto extraOrLength = unsigned(slice.loadUint(3));
    if (extraOrLength == 1) {
        slice.skipBits(256);
        account.storagePublicCells = 0;
    } else {
        account.storagePublicCells = extraOrLength == 0 ? BigInt(0) : BigInt::fromBigEndian(slice.loadBytes(extraOrLength));
    }
    account.lastPaid = std::uint32_t(slice.loadUint(32));
    account.duePayment = loadMaybeCoins(slice);
    account.lastTransLt = slice.loadUint(64);
    account.balance = loadCurrencyCollection(slice);
    if (slice.loadBit()) {
        account.state = Account::State::Active;
        account.stateInit = loadStateInit(slice);
    } else if (slice.loadBit()) {
        account.state = Account::State::Frozen;
        account.frozenStateHash = loadHash(slice);
    } else {
        account.state = Account::State::Uninit;
    }
    if (slice.remainingBits() > 0 && slice.loadBit())
        account.initCodeHash = loadHash(slice);
    return account;
}

} // namespace quelt::walletcore::tlb
