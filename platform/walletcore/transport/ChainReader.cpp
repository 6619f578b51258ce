#include "ChainReader.h"

#include <AccountState.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <CellSlice.h>
#include <ChainDecoding.h>
#include <Hashmap.h>

#include <charconv>

namespace quelt::walletcore::transport {

namespace {

constexpr std::uint32_t kConfigCapabilities = 8;
constexpr std::uint32_t kConfigGlobalId = 19;
constexpr std::uint64_t kCapSignatureWithId = 0x4000000;

// Parameter `index` of the configuration dictionary, or null.
CellRef configParam(const CellRef &dictionary, std::uint32_t index)
{
    CellRef found;
    readHashmap(dictionary, 32, [&](const std::vector<std::uint8_t> &key, CellSlice &value) {
        if (hashmapKeyToUint(key, 32) == index)
            found = value.preloadRef();
    });
    return found;
}

BigInt coinsToBigInt(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return BigInt::fromDecimal(digits);
}

} // namespace

std::string boundedText(const std::string &text, std::size_t max)
{
    if (text.size() <= max)
        return text;
    return text.substr(0, max) + "...";
}

CellRef cellFromBase64(const std::string &base64, const BocLimits &limits)
{
    try {
        return Boc::fromBase64(base64, limits);
    } catch (const WalletCoreError &) {
        throw;
    } catch (const std::exception &e) {
        throw WalletCoreError(std::string("malformed bag of cells: ") + e.what());
    }
}

std::uint64_t parseLt(const QString &lt)
{
    const std::string text = lt.toStdString();
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw WalletCoreError("malformed logical time \"" + boundedText(text, 40) + "\"");
    return value;
}

Json answerObject(const QString &answer, const char *api)
{
    Json parsed;
    try {
        parsed = parseJsonText(answer.toStdString(), 32);
    } catch (const std::exception &) {
        throw WalletCoreError("the endpoint's answer is not JSON");
    }
    if (!parsed.is_object())
        throw WalletCoreError(std::string("the endpoint's answer is not a ") + api + " answer");
    return parsed;
}

QString rawAddressOf(const std::string &text)
{
    const auto address = StdAddress::parseRaw(text);
    if (!address)
        throw WalletCoreError("malformed address in the answer");
    return QString::fromStdString(address->toRaw());
}

CellRef accountFromBody(const CellRef &body)
{
    if (!body || body->bitLength() + 1 > Cell::kMaxBits)
        throw WalletCoreError("malformed account");
    CellBuilder b;
    b.storeBit(true);
    b.storeCell(*body);
    return b.build();
}

CellRef accountFromShardAccount(const CellRef &shardAccount)
{
    CellSlice s(shardAccount);
    return s.loadRef();
}

CellRef configDictionary(const CellRef &params)
{
    if (!params)
        throw WalletCoreError("no configuration");
    // ConfigParams: the configuration contract's address, then the dictionary.
    if (params->bitLength() == 256 && params->refCount() == 1)
        return CellSlice(params).preloadRef();
    return params;
}

ConfigRead configFromKeyBlock(const CellRef &block)
{
    CellSlice s(block);
    if (s.loadUint(32) != 0x11ef55aa)
        throw WalletCoreError("not a block");
    ConfigRead out;
    out.globalId = std::int32_t(s.loadInt(32));
    s.loadRef(); // info
    s.loadRef(); // value flow
    s.loadRef(); // state update
    CellSlice extra(s.loadRef());
    if (extra.loadUint(32) != 0x4a33f6fd)
        throw WalletCoreError("malformed block extra");
    extra.loadRef(); // inbound message descriptions
    extra.loadRef(); // outbound message descriptions
    extra.loadRef(); // account blocks
    extra.skipBits(256 + 256);
    const CellRef custom = extra.loadMaybeRef();
    if (!custom)
        throw WalletCoreError("not a masterchain block");
    CellSlice mc(custom);
    if (mc.loadUint(16) != 0xcca5)
        throw WalletCoreError("malformed masterchain block extra");
    if (!mc.loadBit())
        throw WalletCoreError("not a key block");
    mc.loadMaybeRef(); // shard hashes
    if (mc.loadBit())  // shard fees: the dictionary, then its fees and creation totals
        mc.loadRef();
    for (int i = 0; i < 2; ++i) {
        mc.loadCoins();
        mc.loadMaybeRef();
    }
    mc.loadRef(); // signatures and special messages
    mc.skipBits(256);
    out.params = mc.loadRef();
    return out;
}

RawContractState contractStateOf(const AccountRead &read)
{
    if (!read.exists) {
        NotExistingContract missing;
        missing.timings = read.timings;
        return RawContractState::make<RawContractStateMember::notExists>(missing);
    }
    ExistingContract existing;
    existing.account = QString::fromStdString(Boc::toBase64(read.account));
    existing.timings = read.timings;
    if (read.lastTransactionId) {
        existing.lastTransactionId = *read.lastTransactionId;
    } else {
        const auto account = executor::Account::fromAccount(read.account);
        existing.lastTransactionId.isExact = false;
        existing.lastTransactionId.lt = QString::number(account.lastTransLt);
    }
    return RawContractState::make<RawContractStateMember::exists>(existing);
}

std::optional<FullContractState> fullContractStateOf(const AccountRead &read)
{
    if (!read.exists)
        return std::nullopt;
    const auto account = executor::Account::fromAccount(read.account);
    if (account.status == executor::AccountStatus::NonExist)
        return std::nullopt;
    FullContractState state;
    state.balance = coinsToBigInt(account.balance);
    state.genTimings = read.timings;
    if (read.lastTransactionId) {
        state.lastTransactionId = read.lastTransactionId;
    } else {
        LastTransactionId id;
        id.lt = QString::number(account.lastTransLt);
        state.lastTransactionId = id;
    }
    state.isDeployed = account.status == executor::AccountStatus::Active;
    if (state.isDeployed) {
        if (const CellRef code = account.code())
            state.codeHash = QString::fromStdString(code->hashHex());
    }
    state.boc = QString::fromStdString(Boc::toBase64(read.account));
    return state;
}

TransactionsList transactionsListOf(const std::vector<CellRef> &transactions, bool olderPage)
{
    TransactionsList list;
    list.transactions.reserve(transactions.size());
    for (const CellRef &cell : transactions)
        list.transactions.push_back(decodeTransaction(cell));
    for (std::size_t i = 1; i < list.transactions.size(); ++i)
        if (parseLt(list.transactions[i].id.lt) >= parseLt(list.transactions[i - 1].id.lt))
            throw WalletCoreError("transactions out of order");
    if (!list.transactions.empty()) {
        const auto &oldest = list.transactions.back();
        if (oldest.prevTransactionId && parseLt(oldest.prevTransactionId->lt) != 0)
            list.continuation = oldest.prevTransactionId;
        TransactionsBatchInfo info;
        info.minLt = oldest.id.lt;
        info.maxLt = list.transactions.front().id.lt;
        info.batchType = olderPage ? TransactionsBatchType::oldTransactions : TransactionsBatchType::newTransactions;
        list.info = info;
    }
    return list;
}

BlockchainConfig blockchainConfigOf(const ConfigRead &config)
{
    const CellRef dictionary = configDictionary(config.params);
    BlockchainConfig out;
    out.globalId = config.globalId;
    if (const CellRef param8 = configParam(dictionary, kConfigCapabilities)) {
        CellSlice s(param8);
        if (s.loadUint(8) != 0xc4)
            throw WalletCoreError("malformed capabilities parameter");
        out.globalVersion = std::int64_t(s.loadUint(32));
        const std::uint64_t capabilities = s.loadUint(64);
        if (capabilities > std::uint64_t(INT64_MAX))
            throw WalletCoreError("capabilities out of range");
        out.capabilities = std::int64_t(capabilities);
    }
    if (const CellRef param19 = configParam(dictionary, kConfigGlobalId)) {
        CellSlice s(param19);
        const auto id = std::int32_t(s.loadInt(32));
        if (config.globalId == 0)
            out.globalId = id;
    }
    out.config = QString::fromStdString(Boc::toBase64(dictionary));
    return out;
}

std::optional<std::int32_t> signatureIdOf(const BlockchainConfig &config)
{
    if ((std::uint64_t(config.capabilities) & kCapSignatureWithId) == 0)
        return std::nullopt;
    return std::int32_t(config.globalId);
}

QCoro::Task<void> ChainReader::sendMessage(CellRef, std::uint32_t)
{
    throw WalletCoreError("this network takes no messages");
    co_return;
}

} // namespace quelt::walletcore::transport
