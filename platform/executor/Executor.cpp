#include "Executor.h"

#include "HashmapBuilder.h"

#include <Builder.h>
#include <Hashmap.h>
#include <SmcContext.h>
#include <Vm.h>
#include <WalletCoreError.h>

#include <openssl/sha.h>

#include <algorithm>
#include <bit>
#include <map>
#include <optional>

namespace quelt::executor {

using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::CellSlice;
using walletcore::StdAddress;

namespace {

constexpr std::uint32_t kActionSendMsg = 0x0ec3c86d;
constexpr std::uint32_t kActionSetCode = 0xad4de08e;
constexpr std::uint32_t kActionReserve = 0x36e6b809;
constexpr std::uint32_t kActionChangeLibrary = 0x26fa1dd4;
constexpr std::size_t kMaxActions = 255;

// ---------------------------------------------------------------- messages

struct Message {
    enum class Kind { Internal, ExternalIn, ExternalOut } kind = Kind::Internal;
    bool ihrDisabled = true;
    bool bounce = false;
    bool bounced = false;
    std::optional<StdAddress> src; // none: addr_none (outbound, before rewriting)
    StdAddress dest;
    std::vector<std::uint8_t> extAddress; // MsgAddressExt bits, left-aligned
    unsigned extAddressBits = 0;
    Coins value = 0;
    CellRef extra;
    Coins ihrFee = 0;
    Coins fwdFee = 0;
    std::uint64_t createdLt = 0;
    std::uint32_t createdAt = 0;
    CellRef init;
    bool initInRef = false;
    CellRef body; // inline bodies are held as a cell of their own
    bool bodyInRef = false;
};

CellRef takeRest(CellSlice &s)
{
    CellBuilder b;
    const unsigned bits = s.remainingBits();
    b.storeBits(s.loadBits(bits), bits);
    while (s.remainingRefs() > 0) {
        b.storeRef(s.loadRef());
    }
    return b.build();
}

// A state init's split depth and special flags, copied as they are.
void copyStateInitHead(CellSlice &s, CellBuilder &b)
{
    const bool prefix = s.loadBit();
    b.storeBit(prefix);
    if (prefix) {
        b.storeUint(s.loadUint(5), 5);
    }
    const bool special = s.loadBit();
    b.storeBit(special);
    if (special) {
        b.storeUint(s.loadUint(2), 2);
    }
}

CellRef takeInlineStateInit(CellSlice &s)
{
    CellBuilder b;
    copyStateInitHead(s, b);
    for (int i = 0; i < 3; ++i) {
        const bool present = s.loadBit();
        b.storeBit(present);
        if (present) {
            b.storeRef(s.loadRef());
        }
    }
    return b.build();
}

// MsgAddressExt: addr_none or addr_extern.
void loadExtAddress(CellSlice &s, Message &m)
{
    const unsigned tag = unsigned(s.loadUint(2));
    if (tag == 0) {
        m.extAddressBits = 0;
    } else if (tag == 1) {
        m.extAddressBits = unsigned(s.loadUint(9));
        m.extAddress = s.loadBits(m.extAddressBits);
    } else {
        throw walletcore::WalletCoreError("Malformed external address");
    }
}

void storeExtAddress(CellBuilder &b, const Message &m)
{
    if (m.extAddressBits == 0) {
        b.storeUint(0, 2);
    } else {
        b.storeUint(1, 2);
        b.storeUint(m.extAddressBits, 9);
        b.storeBits(m.extAddress, m.extAddressBits);
    }
}

// A Message or, with `relaxed`, a MessageRelaxed (source may be addr_none).
Message parseMessage(const CellRef &cell, bool relaxed)
{
    CellSlice s(cell);
    Message m;
    if (!s.loadBit()) {
        m.kind = Message::Kind::Internal;
        m.ihrDisabled = s.loadBit();
        m.bounce = s.loadBit();
        m.bounced = s.loadBit();
        if (relaxed && s.preloadUint(2) == 0) {
            s.skipBits(2);
        } else {
            m.src = loadStdAddress(s);
        }
        m.dest = loadStdAddress(s);
        m.value = loadCoins(s);
        m.extra = s.loadMaybeRef();
        m.ihrFee = loadCoins(s);
        m.fwdFee = loadCoins(s);
        m.createdLt = s.loadUint(64);
        m.createdAt = std::uint32_t(s.loadUint(32));
    } else if (!s.loadBit()) {
        if (relaxed) {
            throw walletcore::WalletCoreError("An inbound external message cannot be sent");
        }
        m.kind = Message::Kind::ExternalIn;
        loadExtAddress(s, m);
        m.dest = loadStdAddress(s);
        loadCoins(s); // import fee
    } else {
        if (!relaxed) {
            throw walletcore::WalletCoreError("An outbound external message cannot be received");
        }
        m.kind = Message::Kind::ExternalOut;
        if (s.preloadUint(2) == 0) {
            s.skipBits(2);
        } else {
            m.src = loadStdAddress(s);
        }
        loadExtAddress(s, m);
        m.createdLt = s.loadUint(64);
        m.createdAt = std::uint32_t(s.loadUint(32));
    }
    if (s.loadBit()) {
        if (s.loadBit()) {
            m.init = s.loadRef();
            m.initInRef = true;
        } else {
            m.init = takeInlineStateInit(s);
        }
        readStateInit(m.init);
        checkStateInitLibraries(m.init);
    }
    if (s.loadBit()) {
        m.body = s.loadRef();
        m.bodyInRef = true;
        s.expectEnd();
    } else {
        m.body = takeRest(s);
    }
    return m;
}

// Serialises an outbound message; throws when the layout does not fit a cell.
CellRef buildMessage(const Message &m, bool initInRef, bool bodyInRef)
{
    CellBuilder b;
    if (m.kind == Message::Kind::Internal) {
        b.storeBit(false);
        b.storeBit(m.ihrDisabled);
        b.storeBit(m.bounce);
        b.storeBit(m.bounced);
        storeStdAddress(b, *m.src);
        storeStdAddress(b, m.dest);
        storeCoins(b, m.value);
        b.storeMaybeRef(m.extra);
        storeCoins(b, m.ihrFee);
        storeCoins(b, m.fwdFee);
        b.storeUint(m.createdLt, 64);
        b.storeUint(m.createdAt, 32);
    } else {
        b.storeUint(3, 2);
        storeStdAddress(b, *m.src);
        storeExtAddress(b, m);
        b.storeUint(m.createdLt, 64);
        b.storeUint(m.createdAt, 32);
    }
    if (m.init) {
        b.storeBit(true);
        b.storeBit(initInRef);
        if (initInRef) {
            b.storeRef(m.init);
        } else {
            b.storeSlice(CellSlice(m.init));
        }
    } else {
        b.storeBit(false);
    }
    b.storeBit(bodyInRef);
    if (bodyInRef) {
        b.storeRef(m.body);
    } else {
        b.storeSlice(CellSlice(m.body));
    }
    return b.build();
}

// The message in its sender's layout, or with the state init and then the
// body moved to references when the rewritten header no longer leaves room.
CellRef layoutMessage(const Message &m)
{
    const bool initInline = m.init && !m.initInRef;
    const std::array<std::pair<bool, bool>, 3> layouts{{
        {m.initInRef, m.bodyInRef},
        {m.initInRef || initInline, m.bodyInRef},
        {m.initInRef || initInline, true},
    }};
    for (const auto &[initRef, bodyRef] : layouts) {
        try {
            return buildMessage(m, initRef, bodyRef);
        } catch (const walletcore::WalletCoreError &) {
        }
    }
    throw walletcore::WalletCoreError("The message does not fit a cell");
}

// The cells and bits a message is priced by in a layout: everything below
// its root cell.
TreeSize messageSize(const Message &m, bool initInRef, bool bodyInRef)
{
    std::vector<CellRef> roots;
    if (m.init) {
        if (initInRef) {
            roots.push_back(m.init);
        } else {
            for (const CellRef &ref : m.init->refs()) {
                roots.push_back(ref);
            }
        }
    }
    if (bodyInRef) {
        roots.push_back(m.body);
    } else {
        for (const CellRef &ref : m.body->refs()) {
            roots.push_back(ref);
        }
    }
    return treeSize(roots);
}

// ---------------------------------------------------------------- records

void storeStatus(CellBuilder &b, AccountStatus status)
{
    b.storeUint(std::uint64_t(status), 2);
}

CellRef outMessagesDict(const std::vector<CellRef> &messages)
{
    if (messages.empty()) {
        return nullptr;
    }
    std::vector<std::vector<std::uint8_t>> keys;
    std::vector<CellRef> values;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // 15 bits, left-aligned.
        keys.push_back({std::uint8_t(i >> 7), std::uint8_t((i << 1) & 0xff)});
        CellBuilder value;
        value.storeRef(messages[i]);
        values.push_back(value.build());
    }
    return buildHashmap(keys, values, 0, keys.size(), 0, 15);
}

// An account's libraries by their root's hash: whether the library is
// public, and its root.
using Libraries = std::map<walletcore::CellHash, std::pair<bool, CellRef>>;

Libraries readLibraries(const CellRef &stateInit)
{
    Libraries libraries;
    CellSlice s(stateInit);
    if (s.loadBit()) {
        s.skipBits(5);
    }
    if (s.loadBit()) {
        s.skipBits(2);
    }
    s.loadMaybeRef();
    s.loadMaybeRef();
    walletcore::readHashmapE(s, 256, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
        walletcore::CellHash hash{};
        std::copy(key.begin(), key.end(), hash.begin());
        const bool isPublic = value.loadBit();
        libraries[hash] = {isPublic, value.loadRef()};
    });
    return libraries;
}

// HashmapE 256 SimpleLib of the libraries; null when there are none.
CellRef librariesDict(const Libraries &libraries)
{
    if (libraries.empty()) {
        return nullptr;
    }
    std::vector<std::vector<std::uint8_t>> keys;
    std::vector<CellRef> values;
    for (const auto &[hash, library] : libraries) {
        keys.emplace_back(hash.begin(), hash.end());
        CellBuilder value;
        value.storeBit(library.first);
        value.storeRef(library.second);
        values.push_back(value.build());
    }
    return buildHashmap(keys, values, 0, keys.size(), 0, 256);
}

// The state init with new code and data and, when given, new libraries.
CellRef replaceCodeData(const CellRef &stateInit, const CellRef &code, const CellRef &data,
                        const std::optional<Libraries> &libraries = std::nullopt)
{
    CellSlice s(stateInit);
    CellBuilder b;
    copyStateInitHead(s, b);
    s.loadMaybeRef();
    s.loadMaybeRef();
    b.storeMaybeRef(code);
    b.storeMaybeRef(data);
    const CellRef kept = s.loadMaybeRef();
    b.storeMaybeRef(libraries ? librariesDict(*libraries) : kept);
    return b.build();
}

tvm::Int257 toInt(Coins value)
{
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 15; i >= 0; --i) {
        bytes[i] = std::uint8_t(value & 0xff);
        value >>= 8;
    }
    return tvm::Int257::fromBits(bytes, 128, false);
}

struct StoragePhase {
    Coins collected = 0;
    std::optional<Coins> due;
    int statusChange = 0; // 0 unchanged, 2 frozen, 3 deleted
};

struct ComputePhase {
    bool skipped = false;
    int skipReason = 0;
    bool success = false;
    bool msgStateUsed = false;
    bool accountActivated = false;
    Coins gasFees = 0;
    std::uint64_t gasUsed = 0;
    std::uint64_t gasLimit = 0;
    std::uint64_t gasCredit = 0;
    int exitCode = 0;
    std::int32_t exitArg = 0;
    std::uint32_t steps = 0;
    CellRef newData;
    CellRef actions;
};

struct ActionPhase {
    bool success = false;
    bool valid = false;
    bool noFunds = false;
    int statusChange = 0;
    Coins totalFwdFees = 0;
    Coins totalActionFees = 0;
    int resultCode = 0;
    std::optional<std::int32_t> resultArg;
    unsigned totActions = 0;
    unsigned specActions = 0;
    unsigned skippedActions = 0;
    unsigned msgsCreated = 0;
    walletcore::CellHash actionListHash{};
    TreeSize totMsgSize;
};

struct BouncePhase {
    int kind = -1; // -1 none, 0 negative funds, 1 no funds, 2 ok
    TreeSize msgSize;
    Coins reqFwdFees = 0;
    Coins msgFees = 0;
    Coins fwdFees = 0;
};

void storeStatusChange(CellBuilder &b, int change)
{
    if (change == 0) {
        b.storeBit(false);
    } else {
        b.storeUint(unsigned(change), 2);
    }
}

void storeStorageUsed(CellBuilder &b, const TreeSize &size)
{
    storeVarUint(b, size.cells, 7);
    storeVarUint(b, size.bits, 7);
}

CellRef storeDescription(bool creditFirst, const std::optional<StoragePhase> &storage,
                         const std::optional<std::pair<std::optional<Coins>, Coins>> &credit,
                         const ComputePhase &compute, const std::optional<ActionPhase> &action, bool aborted,
                         const BouncePhase &bounce, bool destroyed)
{
    CellBuilder b;
    b.storeUint(0, 4);
    b.storeBit(creditFirst);
    b.storeBit(storage.has_value());
    if (storage) {
        storeCoins(b, storage->collected);
        b.storeBit(storage->due.has_value());
        if (storage->due) {
            storeCoins(b, *storage->due);
        }
        storeStatusChange(b, storage->statusChange);
    }
    b.storeBit(credit.has_value());
    if (credit) {
        b.storeBit(credit->first.has_value());
        if (credit->first) {
            storeCoins(b, *credit->first);
        }
        storeCoins(b, credit->second);
        b.storeBit(false); // no extra currencies
    }
    if (compute.skipped) {
        b.storeBit(false);
        if (compute.skipReason == 2) {
            b.storeUint(2, 2);
        } else {
            b.storeUint(unsigned(compute.skipReason), 2);
        }
    } else {
        b.storeBit(true);
        b.storeBit(compute.success);
        b.storeBit(compute.msgStateUsed);
        b.storeBit(compute.accountActivated);
        storeCoins(b, compute.gasFees);
        CellBuilder vm;
        storeVarUint(vm, compute.gasUsed, 7);
        storeVarUint(vm, compute.gasLimit, 7);
        vm.storeBit(compute.gasCredit != 0);
        if (compute.gasCredit != 0) {
            storeVarUint(vm, compute.gasCredit, 3);
        }
        vm.storeInt(0, 8);
        vm.storeInt(compute.exitCode, 32);
        vm.storeBit(compute.exitArg != 0);
        if (compute.exitArg != 0) {
            vm.storeInt(compute.exitArg, 32);
        }
        vm.storeUint(compute.steps, 32);
        vm.storeUint(0, 64).storeUint(0, 64).storeUint(0, 64).storeUint(0, 64);
        vm.storeUint(0, 64).storeUint(0, 64).storeUint(0, 64).storeUint(0, 64);
        b.storeRef(vm.build());
    }
    if (action) {
        CellBuilder a;
        a.storeBit(action->success);
        a.storeBit(action->valid);
        a.storeBit(action->noFunds);
        storeStatusChange(a, action->statusChange);
        a.storeBit(action->totalFwdFees != 0);
        if (action->totalFwdFees != 0) {
            storeCoins(a, action->totalFwdFees);
        }
        a.storeBit(action->totalActionFees != 0);
        if (action->totalActionFees != 0) {
            storeCoins(a, action->totalActionFees);
        }
        a.storeInt(action->resultCode, 32);
        a.storeBit(action->resultArg.has_value() && *action->resultArg != 0);
        if (action->resultArg && *action->resultArg != 0) {
            a.storeInt(*action->resultArg, 32);
        }
        a.storeUint(action->totActions, 16);
        a.storeUint(action->specActions, 16);
        a.storeUint(action->skippedActions, 16);
        a.storeUint(action->msgsCreated, 16);
        a.storeBytes(action->actionListHash);
        storeStorageUsed(a, action->totMsgSize);
        b.storeBit(true);
        b.storeRef(a.build());
    } else {
        b.storeBit(false);
    }
    b.storeBit(aborted);
    if (bounce.kind < 0) {
        b.storeBit(false);
    } else {
        b.storeBit(true);
        if (bounce.kind == 0) {
            b.storeUint(0, 2);
        } else if (bounce.kind == 1) {
            b.storeUint(1, 2);
            storeStorageUsed(b, bounce.msgSize);
            storeCoins(b, bounce.reqFwdFees);
        } else {
            b.storeBit(true);
            storeStorageUsed(b, bounce.msgSize);
            storeCoins(b, bounce.msgFees);
            storeCoins(b, bounce.fwdFees);
        }
    }
    b.storeBit(destroyed);
    return b.build();
}

std::array<std::uint8_t, 32> accountSeed(const std::array<std::uint8_t, 32> &blockSeed, const StdAddress &address)
{
    std::array<std::uint8_t, 64> input{};
    std::copy(blockSeed.begin(), blockSeed.end(), input.begin());
    std::copy(address.id.begin(), address.id.end(), input.begin() + 32);
    return walletcore::sha256(input);
}

// ---------------------------------------------------------------- the transaction

class Transaction {
public:
    Transaction(const Account &account, const NetworkConfig &config, const ExecutionParams &params)
        : acc_(account), config_(config), params_(params)
    {
    }

    TransactionResult run(const CellRef &messageCell);

private:
    StoragePhase storagePhase();
    ComputePhase computePhase(const CellRef &messageCell);
    // Sets `newCode` and `libraries` when the actions change them.
    ActionPhase actionPhase(const CellRef &actions, CellRef &newCode, std::optional<Libraries> &libraries,
                            bool &destroy);
    int sendAction(const CellRef &relaxed, unsigned mode, Coins &remaining, std::uint64_t reservedNothing,
                   ActionPhase &ap, std::vector<CellRef> &sent);
    BouncePhase bouncePhase(const ComputePhase &compute, const std::optional<ActionPhase> &action);
    bool extraFlagsInUse() const { return config_.globalVersion() >= 12; }

    bool masterchain() const { return acc_.address.workchain == -1; }

    Account acc_;
    const NetworkConfig &config_;
    ExecutionParams params_;
    Message in_;
    std::uint64_t lt_ = 0;
    Coins msgBalanceRemaining_ = 0;
    Coins gasFees_ = 0;
    Coins fines_ = 0;
    // What a send on behalf of an internal message pays when it cannot be
    // paid for: a quarter of the forwarding price of each cell below its
    // root, for as many whole cells as `funds` cover. Sends on behalf of an
    // external message pay no fine.
    Coins fine_ = 0;
    // Answers the result code: not enough funds (37), or not even enough to
    // pay the fine of every cell (40).
    int setFine(std::uint64_t cellCount, const MsgPrices &prices, Coins funds)
    {
        if (in_.kind != Message::Kind::Internal) {
            return 37;
        }
        const Coins perCell = (prices.cellPrice >> 16) / 4;
        const Coins cells = cellCount;
        const Coins payable = perCell == 0 ? cells : std::min(cells, funds / perCell);
        fine_ = perCell * payable;
        return payable < cells ? 40 : 37;
    }
    bool bounceOnFail_ = false;
    Coins originalBalance_ = 0;
    Coins storageCollected_ = 0;
    std::vector<CellRef> out_;
};

StoragePhase Transaction::storagePhase()
{
    StoragePhase sp;
    if (acc_.status == AccountStatus::NonExist) {
        return sp;
    }
    const Coins fee = config_.storageFee(acc_.usedCells, acc_.usedBits, acc_.lastPaid, params_.now, masterchain());
    if (params_.now > acc_.lastPaid) {
        acc_.lastPaid = params_.now;
    }
    const Coins total = fee + acc_.duePayment.value_or(0);
    if (acc_.balance >= total) {
        sp.collected = total;
        acc_.balance -= total;
        acc_.duePayment.reset();
        return sp;
    }
    sp.collected = acc_.balance;
    const Coins due = total - acc_.balance;
    acc_.balance = 0;
    sp.due = due;
    acc_.duePayment = due;
    const GasPrices &gas = config_.gasPrices(masterchain());
    if (acc_.status != AccountStatus::Active && due > gas.deleteDueLimit) {
        sp.statusChange = 3;
    } else if (acc_.status == AccountStatus::Active && due > gas.freezeDueLimit) {
        sp.statusChange = 2;
    }
    return sp;
}

ComputePhase Transaction::computePhase(const CellRef &messageCell)
{
    ComputePhase cp;
    const bool external = in_.kind == Message::Kind::ExternalIn;
    const GasPrices &prices = config_.gasPrices(masterchain());
    const std::uint64_t gasMax = prices.gasBoughtFor(acc_.balance);
    std::uint64_t limit = 0;
    std::uint64_t credit = 0;
    if (external) {
        credit = std::min<std::uint64_t>(prices.gasCredit, gasMax);
    } else {
        limit = std::min(prices.gasBoughtFor(msgBalanceRemaining_), gasMax);
    }
    if (limit == 0 && credit == 0) {
        cp.skipped = true;
        cp.skipReason = 2;
        return cp;
    }
    CellRef stateInit;
    bool usesInit = false;
    if (acc_.status == AccountStatus::Active) {
        stateInit = acc_.stateInit;
    } else if (in_.init) {
        const walletcore::CellHash &hash = in_.init->hash();
        const bool matches =
            acc_.status == AccountStatus::Frozen ? hash == acc_.frozenHash : hash == acc_.address.id;
        if (!matches) {
            cp.skipped = true;
            cp.skipReason = 1;
            return cp;
        }
        stateInit = in_.init;
        usesInit = true;
    } else {
        cp.skipped = true;
        cp.skipReason = 0;
        return cp;
    }
    const StateInitParts parts = readStateInit(stateInit);
    if (!parts.code) {
        cp.skipped = true;
        cp.skipReason = 1;
        return cp;
    }

    tvm::SmcContext ctx;
    ctx.now = params_.now;
    ctx.blockLt = params_.lt;
    ctx.transLt = lt_;
    ctx.randSeed = accountSeed(params_.randSeed, acc_.address);
    ctx.balance = toInt(acc_.balance);
    ctx.address = acc_.address;
    ctx.config = config_.root();
    ctx.code = parts.code;
    ctx.incomingValue = toInt(external ? 0 : msgBalanceRemaining_);
    ctx.storageFees = toInt(storageCollected_);
    ctx.globalVersion = int(config_.globalVersion());

    tvm::Stack stack;
    stack.push(tvm::Value(toInt(acc_.balance)));
    stack.push(tvm::Value(toInt(external ? 0 : in_.value)));
    stack.push(tvm::Value(messageCell));
    stack.push(tvm::Value(tvm::Slice(in_.body)));
    stack.push(tvm::Value(tvm::Int257(external ? -1 : 0)));
    tvm::VmLimits limits;
    limits.gasMax = std::int64_t(gasMax);
    limits.gasLimit = std::int64_t(limit);
    limits.gasCredit = std::int64_t(credit);
    limits.globalVersion = ctx.globalVersion;
    limits.ignoreSignatures = params_.ignoreSignatures;
    limits.signatureId = config_.signatureId();
    tvm::Vm vm(tvm::Slice(parts.code), std::move(stack), limits);
    vm.c4 = parts.data ? parts.data : walletcore::Cell::empty();
    vm.c7 = ctx.buildC7();
    cp.exitCode = vm.run();
    const bool accepted = vm.gas().credit() == 0;
    if (external && !accepted) {
        throw ExecutionError("The external message was not accepted by the contract (exit code "
                             + std::to_string(cp.exitCode) + ")");
    }
    const std::int64_t bound = vm.gas().limit() + vm.gas().credit();
    cp.gasUsed = std::uint64_t(std::min<std::int64_t>(vm.gas().used(), bound));
    cp.gasLimit = limit;
    cp.gasCredit = credit;
    cp.steps = std::uint32_t(vm.steps());
    cp.success = (cp.exitCode == 0 || cp.exitCode == 1) && vm.committed;
    if (cp.success) {
        cp.newData = vm.committedC4;
        cp.actions = vm.committedC5;
    } else if (vm.stack().depth() > 0 && vm.stack().at(0).isInt() && vm.stack().at(0).asInt().fitsSigned(32)) {
        // A failed run records the integer it left on top: the exception's
        // argument, or the gas spent when the gas ran out.
        cp.exitArg = std::int32_t(vm.stack().at(0).asInt().toInt64());
    }
    cp.gasFees = prices.feeFor(cp.gasUsed);
    if (cp.gasFees > acc_.balance) {
        cp.gasFees = acc_.balance;
    }
    acc_.balance -= cp.gasFees;
    gasFees_ = cp.gasFees;
    if (usesInit) {
        acc_.status = AccountStatus::Active;
        acc_.stateInit = stateInit;
    }
    return cp;
}

int Transaction::sendAction(const CellRef &relaxed, unsigned mode, Coins &remaining, std::uint64_t,
                            ActionPhase &ap, std::vector<CellRef> &sent)
{
    if ((mode & ~(1u | 2u | 16u | 32u | 64u | 128u)) != 0 || ((mode & 64u) && (mode & 128u))) {
        return 34;
    }
    Message m;
    try {
        m = parseMessage(relaxed, true);
    } catch (const walletcore::WalletCoreError &) {
        return 34;
    }
    if (m.src && *m.src != acc_.address) {
        return 35;
    }
    m.src = acc_.address;
    if (m.kind == Message::Kind::Internal && m.dest.workchain != 0 && m.dest.workchain != -1) {
        return 36;
    }
    if (m.extra) {
        return 38;
    }
    // From global version 12 the IHR fee field carries the message's extra
    // flags: the two lowest choose the bounce format, the rest are reserved.
    Coins extraFlags = 0;
    if (m.kind == Message::Kind::Internal && extraFlagsInUse()) {
        if (m.ihrFee > 3) {
            return 45;
        }
        extraFlags = m.ihrFee;
    }
    const MsgPrices &prices = config_.msgPrices(masterchain() || m.dest.workchain == -1);
    m.createdLt = lt_ + 1 + out_.size() + sent.size();
    m.createdAt = params_.now;
    // The layouts the message is tried in, as the network tries them: the
    // sender's; then with an inline state init of two or more references
    // moved to a cell of its own; then with the body moved as well. Each try
    // prices the message in its own layout.
    const bool moveInit = m.init && !m.initInRef && m.init->refCount() >= 2;
    const bool moveBody = !m.bodyInRef && (m.body->bitLength() > 0 || m.body->refCount() > 0);
    std::vector<std::pair<bool, bool>> layouts{{m.initInRef, m.bodyInRef}};
    if (moveInit) {
        layouts.emplace_back(true, m.bodyInRef);
    }
    layouts.emplace_back(m.initInRef || moveInit, m.bodyInRef || moveBody);
    const Message proposed = m;
    for (std::size_t attempt = 0; attempt < layouts.size(); ++attempt) {
        const auto [initRef, bodyRef] = layouts[attempt];
        const bool last = attempt + 1 == layouts.size();
        m = proposed;
        const TreeSize size = messageSize(m, initRef, bodyRef);
        if (m.kind == Message::Kind::ExternalOut) {
            const Coins fee = prices.forwardFee(size.cells, size.bits);
            if (fee > remaining) {
                return 37;
            }
            CellRef cell;
            try {
                cell = buildMessage(m, initRef, bodyRef);
            } catch (const walletcore::WalletCoreError &) {
                if (last) {
                    return 39;
                }
                continue;
            }
            remaining -= fee;
            ap.totalFwdFees += fee;
            ap.totalActionFees += fee;
            const TreeSize whole = treeSize(cell, false);
            ap.totMsgSize.cells += whole.cells;
            ap.totMsgSize.bits += whole.bits;
            sent.push_back(cell);
            return 0;
        }
        bool separate = (mode & 1u) != 0;
        Coins value = m.value;
        if (mode & 128u) {
            value = remaining;
            separate = false;
        } else if (mode & 64u) {
            value += msgBalanceRemaining_;
            if (!(mode & 1u)) {
                // The inbound value carried on has paid for the computation and
                // the fines of the sends before.
                if (value < gasFees_ + fines_) {
                    return 37;
                }
                value -= gasFees_ + fines_;
            }
        }
        const Coins fwd = prices.forwardFee(size.cells, size.bits);
        Coins ihr = 0;
        if (!m.ihrDisabled && config_.hasCapability(1) && !extraFlagsInUse()) {
            ihr = (fwd * prices.ihrPriceFactor) >> 16;
        }
        const Coins fees = fwd + ihr;
        Coins required = value;
        // What a fine is limited by when the send fails.
        const Coins funds = (mode & (1u | 128u)) ? remaining : std::min(value, remaining);
        if (separate) {
            required = value + fees;
        } else {
            if (value < fees) {
                return setFine(size.cells, prices, std::min(value, remaining));
            }
            value -= fees;
        }
        if (required > remaining) {
            return setFine(size.cells, prices, remaining);
        }
        m.value = value;
        m.ihrFee = extraFlagsInUse() ? extraFlags : ihr;
        const Coins kept = prices.firstPart(fwd);
        m.fwdFee = fwd - kept;
        CellRef cell;
        try {
            cell = buildMessage(m, initRef, bodyRef);
        } catch (const walletcore::WalletCoreError &) {
            if (last) {
                setFine(size.cells, prices, funds);
                return 39;
            }
            continue;
        }
        remaining -= required;
        if (mode & (64u | 128u)) {
            // The inbound value has been carried on.
            msgBalanceRemaining_ = 0;
        }
        ap.totalFwdFees += fees;
        ap.totalActionFees += kept;
        const TreeSize whole = treeSize(cell, false);
        ap.totMsgSize.cells += whole.cells;
        ap.totMsgSize.bits += whole.bits;
        sent.push_back(cell);
        return 0;
    }
    return 39;
}

ActionPhase Transaction::actionPhase(const CellRef &actions, CellRef &newCode, std::optional<Libraries> &libraries,
                                     bool &destroy)
{
    ActionPhase ap;
    ap.actionListHash = actions->hash();
    std::vector<CellRef> list;
    CellRef current = actions;
    while (current->refCount() > 0 || current->bitLength() > 0) {
        if (current->refCount() == 0 || list.size() > kMaxActions) {
            ap.resultCode = list.size() > kMaxActions ? 33 : 32;
            ap.totActions = unsigned(list.size());
            return ap;
        }
        list.push_back(current);
        current = current->ref(0);
    }
    std::reverse(list.begin(), list.end());
    ap.totActions = unsigned(list.size());
    ap.valid = true;

    Coins remaining = acc_.balance;
    Coins reserved = 0;
    std::vector<CellRef> sent;
    CellRef code;
    bool destroyFlag = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        CellSlice s(list[i]);
        s.loadRef(); // the previous actions
        int code34 = 0;
        fine_ = 0;
        try {
            const std::uint32_t tag = std::uint32_t(s.loadUint(32));
            if (tag == kActionSendMsg) {
                const unsigned mode = unsigned(s.loadUint(8));
                const CellRef message = s.loadRef();
                s.expectEnd();
                const int result = sendAction(message, mode, remaining, 0, ap, sent);
                if (result != 0) {
                    if (in_.kind == Message::Kind::Internal && fine_ != 0) {
                        remaining -= fine_;
                        fines_ += fine_;
                    }
                    if ((mode & 2u) && result != 34) {
                        ++ap.skippedActions;
                        continue;
                    }
                    code34 = result;
                    bounceOnFail_ = (mode & 16u) != 0;
                } else {
                    // Destroy only when this very send left nothing behind.
                    if ((mode & 32u) && remaining + reserved == 0) {
                        destroyFlag = true;
                    }
                }
            } else if (tag == kActionReserve) {
                const unsigned mode = unsigned(s.loadUint(8));
                Coins amount = loadCoins(s);
                if (s.loadMaybeRef()) {
                    code34 = 38;
                } else if (mode & ~31u) {
                    code34 = 34;
                } else {
                    s.expectEnd();
                    bool bad = false;
                    if (mode & 4u) {
                        if (mode & 8u) {
                            bad = amount > originalBalance_;
                            amount = bad ? 0 : originalBalance_ - amount;
                        } else {
                            amount = originalBalance_ + amount;
                        }
                    } else if (mode & 8u) {
                        bad = true;
                    }
                    if (bad) {
                        code34 = 34;
                    } else {
                        if (mode & 1u) {
                            if (amount > remaining && !(mode & 2u)) {
                                code34 = 37;
                            }
                            amount = amount >= remaining ? 0 : remaining - amount;
                        }
                        if (amount > remaining) {
                            if (mode & 2u) {
                                amount = remaining;
                            } else {
                                code34 = 37;
                            }
                        }
                        if (code34 == 0 && amount <= remaining) {
                            remaining -= amount;
                            reserved += amount;
                            ++ap.specActions;
                        }
                    }
                }
                if (code34 != 0) {
                    bounceOnFail_ = (mode & 16u) != 0;
                }
            } else if (tag == kActionSetCode) {
                code = s.loadRef();
                s.expectEnd();
                ++ap.specActions;
            } else if (tag == kActionChangeLibrary) {
                const unsigned mode = unsigned(s.loadUint(7));
                CellRef root;
                walletcore::CellHash hash{};
                if (s.loadBit()) {
                    root = s.loadRef();
                    hash = root->hash();
                } else {
                    const std::vector<std::uint8_t> bytes = s.loadBits(256);
                    std::copy(bytes.begin(), bytes.end(), hash.begin());
                }
                s.expectEnd();
                if ((mode & ~(3u | 16u)) != 0 || (mode & 3u) == 3) {
                    code34 = 34;
                } else {
                    if (!libraries) {
                        libraries = readLibraries(acc_.stateInit);
                    }
                    const unsigned change = mode & 3u;
                    if (change == 0) {
                        libraries->erase(hash);
                    } else if (root) {
                        (*libraries)[hash] = {change == 2, root};
                    } else if (const auto it = libraries->find(hash); it != libraries->end()) {
                        // Known by its hash only: its public flag changes.
                        it->second.first = change == 2;
                    } else {
                        code34 = 41;
                    }
                    if (code34 == 0) {
                        ++ap.specActions;
                    }
                }
                if (code34 != 0) {
                    bounceOnFail_ = (mode & 16u) != 0;
                }
            } else {
                code34 = 34;
            }
        } catch (const walletcore::WalletCoreError &) {
            code34 = 34;
        }
        if (code34 != 0) {
            ap.resultCode = code34;
            ap.resultArg = std::int32_t(i);
            ap.noFunds = code34 == 37 || code34 == 38;
            // A failed phase sends nothing; it charges only the fine of a
            // send it could not pay for.
            ap.totalActionFees = fines_;
            acc_.balance -= fines_;
            ap.msgsCreated = unsigned(sent.size());
            return ap;
        }
    }
    ap.success = true;
    ap.totalActionFees += fines_;
    ap.msgsCreated = unsigned(sent.size());
    acc_.balance = remaining + reserved;
    newCode = code;
    for (CellRef &m : sent) {
        out_.push_back(std::move(m));
    }
    if (destroyFlag && acc_.balance == 0) {
        destroy = true;
        ap.statusChange = 3;
    }
    return ap;
}

BouncePhase Transaction::bouncePhase(const ComputePhase &compute, const std::optional<ActionPhase> &action)
{
    // The network sends a bounce only back to the base workchain or the
    // masterchain; a message from any other cannot be bounced at all, and
    // the transaction is not made.
    if (!in_.src || (in_.src->workchain != 0 && in_.src->workchain != -1)) {
        throw ExecutionError("The message cannot be bounced to its sender's workchain");
    }
    BouncePhase bp;
    Message m;
    m.kind = Message::Kind::Internal;
    m.ihrDisabled = true;
    m.bounce = false;
    m.bounced = true;
    m.src = acc_.address;
    m.dest = *in_.src;
    m.createdLt = lt_ + 1 + out_.size();
    m.createdAt = params_.now;
    CellBuilder body;
    const Coins flags = extraFlagsInUse() ? in_.ihrFee : 0;
    m.ihrFee = flags;
    if (flags & 1) {
        // The new format: the original body (whole, or its root alone), the
        // original value and times, and why and where the transaction failed.
        body.storeUint(0xfffffffeu, 32);
        if (flags & 2) {
            body.storeRef(in_.body);
        } else {
            CellSlice root(in_.body);
            const unsigned bits = root.remainingBits();
            CellBuilder rootOnly;
            rootOnly.storeBits(root.loadBits(bits), bits);
            body.storeRef(rootOnly.build());
        }
        CellBuilder info;
        storeCoins(info, in_.value);
        info.storeMaybeRef(in_.extra);
        info.storeUint(in_.createdLt, 64).storeUint(in_.createdAt, 32);
        body.storeRef(info.build());
        if (compute.skipped) {
            body.storeUint(0, 8).storeInt(-1 - compute.skipReason, 32);
            body.storeBit(false);
        } else {
            const bool computeFailed = !compute.success;
            body.storeUint(computeFailed ? 1 : 2, 8);
            body.storeInt(computeFailed ? compute.exitCode : (action ? action->resultCode : 0), 32);
            body.storeBit(true).storeUint(compute.gasUsed, 32).storeUint(compute.steps, 32);
        }
    } else if (config_.hasCapability(NetworkConfig::kCapBounceMsgBody)) {
        body.storeUint(0xffffffffu, 32);
        CellSlice original(in_.body);
        const unsigned bits = std::min(original.remainingBits(), 256u);
        body.storeBits(original.loadBits(bits), bits);
    }
    m.body = body.build();
    const MsgPrices &prices = config_.msgPrices(masterchain() || m.dest.workchain == -1);
    // What the inbound value still holds after the computation and the
    // fines of the action phase.
    const Coins spent = gasFees_ + fines_;
    const Coins left = msgBalanceRemaining_ - std::min(msgBalanceRemaining_, spent);
    m.value = left;
    const TreeSize size = treeSize(layoutMessage(m), true);
    const Coins fwd = prices.forwardFee(size.cells, size.bits);
    bp.msgSize = size;
    if (left < fwd) {
        bp.kind = 1;
        bp.reqFwdFees = fwd;
        return bp;
    }
    bp.kind = 2;
    bp.msgFees = prices.firstPart(fwd);
    bp.fwdFees = fwd - bp.msgFees;
    m.value = left - fwd;
    m.fwdFee = bp.fwdFees;
    acc_.balance -= std::min(acc_.balance, left);
    out_.push_back(layoutMessage(m));
    return bp;
}

TransactionResult Transaction::run(const CellRef &messageCell)
{
    try {
        in_ = parseMessage(messageCell, false);
    } catch (const walletcore::WalletCoreError &e) {
        throw ExecutionError(std::string("Malformed inbound message: ") + e.what());
    }
    if (in_.extra) {
        throw ExecutionError("Messages carrying extra currencies are not supported");
    }
    const bool external = in_.kind == Message::Kind::ExternalIn;
    if (acc_.status == AccountStatus::NonExist) {
        acc_.address = in_.dest;
    } else if (acc_.address != in_.dest) {
        throw ExecutionError("The message is addressed to another account");
    }
    if (acc_.status != AccountStatus::NonExist && acc_.lastPaid > params_.now) {
        throw ExecutionError("The account's storage was paid for beyond the transaction's time");
    }
    // The storage's time is its last transaction's end, after the time the
    // shard keeps for that transaction's start. The emulator refuses equal
    // times too; here they stay allowed, because the wallet's own reads give
    // the storage's time when the shard's is not known.
    if (acc_.status != AccountStatus::NonExist && acc_.shardLastTransLt > acc_.lastTransLt) {
        throw ExecutionError("The account's last transaction is later than its storage");
    }
    const Account before = acc_;
    const CellRef oldAccountCell = acc_.accountCell();

    lt_ = std::max({params_.lt, acc_.lastTransLt, external ? 0 : in_.createdLt + 1});
    TransactionResult result;
    Coins importFee = 0;
    if (external) {
        const TreeSize size = treeSize(messageCell, true);
        importFee = config_.msgPrices(masterchain()).forwardFee(size.cells, size.bits);
        if (acc_.balance < importFee) {
            throw ExecutionError("The account cannot pay the import fee of the external message");
        }
        acc_.balance -= importFee;
    }

    const bool creditFirst = external || !in_.bounce;
    std::optional<StoragePhase> storage;
    std::optional<std::pair<std::optional<Coins>, Coins>> credit;
    const auto doCredit = [&] {
        const std::optional<Coins> collected; // dues are left to the storage phase
        // Before extra flags the IHR fee of a message that came the ordinary
        // way is credited with its value.
        const Coins value = in_.value + (extraFlagsInUse() ? 0 : in_.ihrFee);
        if (acc_.status == AccountStatus::NonExist) {
            acc_.status = AccountStatus::Uninit;
            acc_.lastPaid = params_.now;
        }
        acc_.balance += value;
        msgBalanceRemaining_ = value;
        credit = std::make_pair(collected, value);
    };
    if (creditFirst && !external) {
        doCredit();
    }
    storage = storagePhase();
    if (!external && !creditFirst) {
        doCredit();
    }
    // Frozen or deleted by unpaid storage: the message finds no code to run.
    bool destroyed = false;
    if (storage->statusChange == 2) {
        CellRef init = acc_.stateInit;
        acc_.frozenHash = init->hash();
        acc_.status = AccountStatus::Frozen;
        acc_.stateInit = nullptr;
    } else if (storage->statusChange == 3) {
        // Deleted for its debt: the state is gone, and what the inbound value
        // leaves on the balance keeps an uninitialised account (with its debt)
        // alive.
        acc_.status = AccountStatus::Uninit;
        acc_.stateInit = nullptr;
        acc_.frozenHash = {};
    }
    // Reserves relative to the original balance mean the balance before the
    // inbound value arrived.
    originalBalance_ = acc_.balance - std::min(acc_.balance, msgBalanceRemaining_);
    storageCollected_ = storage->collected;

    const Coins balanceBeforeCompute = acc_.balance;
    const ComputePhase compute = computePhase(messageCell);
    if (external && compute.skipped) {
        // Nothing ran to accept the message: no state to run, a state init
        // that does not match, or no gas to buy.
        throw ExecutionError("The external message was not accepted: the account has no code to run it");
    }
    // Unpaid storage may have taken part of a non-bounceable message's value:
    // the actions can carry on no more than the balance held then.
    msgBalanceRemaining_ = std::min(msgBalanceRemaining_, balanceBeforeCompute);
    std::optional<ActionPhase> action;
    bool aborted = true;
    CellRef newCode;
    std::optional<Libraries> libraries;
    bool destroy = false;
    if (compute.success) {
        action = actionPhase(compute.actions ? compute.actions : walletcore::Cell::empty(), newCode, libraries,
                             destroy);
        const StateInitParts parts = readStateInit(acc_.stateInit);
        if (action->success) {
            aborted = false;
            acc_.stateInit = replaceCodeData(acc_.stateInit, newCode ? newCode : parts.code,
                                             compute.newData ? compute.newData : parts.data, libraries);
        } else if (libraries) {
            // Library changes made before the failing action stay, though
            // nothing else of the phase does.
            acc_.stateInit = replaceCodeData(acc_.stateInit, parts.code, parts.data, libraries);
        }
    }
    BouncePhase bounce;
    if (aborted && !external && in_.bounce && (!compute.success || bounceOnFail_)) {
        bounce = bouncePhase(compute, action);
    }
    if (destroy) {
        destroyed = true;
        acc_.status = AccountStatus::NonExist;
    }

    Coins totalFees = importFee + storage->collected + compute.gasFees;
    if (action) {
        totalFees += action->totalActionFees;
    }
    totalFees += bounce.msgFees;

    // An uninitialised account left with nothing is not kept.
    if (acc_.status == AccountStatus::Uninit && acc_.balance == 0 && !acc_.extraCurrencies) {
        acc_.status = AccountStatus::NonExist;
    }

    // An account frozen in the state its address was made from loses nothing
    // by being kept as uninitialised: its state init brings it back either
    // way. The transaction still records it as frozen.
    const AccountStatus endStatus = acc_.status;
    if (acc_.status == AccountStatus::Frozen && acc_.frozenHash == acc_.address.id) {
        acc_.status = AccountStatus::Uninit;
        acc_.frozenHash = {};
    }

    const std::uint64_t endLt = lt_ + 1 + out_.size();
    acc_.lastTransLt = endLt;
    if (acc_.status != AccountStatus::NonExist) {
        // Recent networks keep the storage dictionary's hash of large
        // accounts outside the masterchain.
        acc_.updateStorage(before, config_.globalVersion() >= 10 && !masterchain());
    }
    const CellRef newAccountCell = acc_.accountCell();
    acc_.rememberCell(newAccountCell);

    CellBuilder msgs;
    msgs.storeMaybeRef(messageCell);
    msgs.storeMaybeRef(outMessagesDict(out_));
    CellBuilder update;
    update.storeUint(0x72, 8);
    update.storeBytes(oldAccountCell->hash());
    update.storeBytes(newAccountCell->hash());

    CellBuilder tx;
    tx.storeUint(0b0111, 4);
    tx.storeBytes(acc_.address.id);
    tx.storeUint(lt_, 64);
    tx.storeBytes(before.lastTransHash);
    tx.storeUint(before.shardLastTransLt, 64);
    tx.storeUint(params_.now, 32);
    tx.storeUint(out_.size(), 15);
    storeStatus(tx, before.status);
    storeStatus(tx, endStatus);
    tx.storeRef(msgs.build());
    storeCoins(tx, totalFees);
    tx.storeBit(false);
    tx.storeRef(update.build());
    tx.storeRef(storeDescription(creditFirst, storage, credit, compute, action, aborted, bounce, destroyed));
    result.transaction = tx.build();

    acc_.lastTransHash = result.transaction->hash();
    acc_.shardLastTransLt = lt_;
    result.endStatus = endStatus;
    result.storageStatusChange = storage->statusChange;
    result.account = acc_;
    result.outMessages = out_;
    result.totalFees = totalFees;
    result.storageFees = storage->collected;
    result.compute.skipped = compute.skipped;
    result.compute.skipReason = compute.skipReason;
    result.compute.success = compute.success;
    result.compute.exitCode = compute.exitCode;
    result.compute.gasUsed = compute.gasUsed;
    result.compute.gasFees = compute.gasFees;
    if (action) {
        result.action.present = true;
        result.action.success = action->success;
        result.action.resultCode = action->resultCode;
        result.action.totalFwdFees = action->totalFwdFees;
        result.action.totalActionFees = action->totalActionFees;
        result.action.skipped = int(action->skippedActions);
    }
    result.aborted = aborted;
    result.bounced = bounce.kind == 2;
    result.destroyed = destroyed;
    result.endLt = endLt;
    return result;
}

} // namespace

TransactionResult executeOrdinary(const Account &account, const CellRef &message, const NetworkConfig &config,
                                  const ExecutionParams &params)
{
    if (!message) {
        throw ExecutionError("No inbound message");
    }
    try {
        Transaction tx(account, config, params);
        return tx.run(message);
    } catch (const ExecutionError &) {
        throw;
    } catch (const std::exception &e) {
        throw ExecutionError(e.what());
    }
}

} // namespace quelt::executor
