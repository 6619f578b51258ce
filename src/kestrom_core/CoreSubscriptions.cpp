#include "CoreSubscriptions.h"

#include <Boc.h>
#include <CellSlice.h>
#include <ChainDecoding.h>
#include <Hashmap.h>
#include <JsonRecord.h>
#include <TlbRecords.h>
#include <WalletCoreError.h>
#include <abi/AbiUtilities.h>
#include <keystore/OffThread.h>

#include <QLoggingCategory>

#include <algorithm>
#include <map>

namespace quelt::kestrom::subscriptions {

Q_LOGGING_CATEGORY(lcCoreSubscriptions, "quelt.wallet.core.subscriptions", QtWarningMsg)

using walletcore::CellRef;
using walletcore::Json;
using walletcore::PendingTransaction;
using walletcore::StdAddress;
using walletcore::Transaction;
using walletcore::WalletCoreError;
using walletcore::transport::AccountRead;
using walletcore::transport::ChainReader;

namespace {

std::uint64_t lastLtOf(const AccountRead &read)
{
    if (!read.exists || !read.account)
        return 0;
    if (read.lastTransactionId)
        return walletcore::transport::parseLt(read.lastTransactionId->lt);
    const auto parsed = walletcore::tlb::loadAccount(read.account);
    return parsed ? parsed->lastTransLt : 0;
}

std::string fullAccountText(const AccountRead &read)
{
    if (!read.exists || !read.account)
        return {};
    return walletcore::Boc::toBase64(read.account);
}

// Runs the wallet's getters off the user-interface thread. A plain
// function: a lambda in a coroutine body that copies the coroutine's
// values is miscompiled by the compiler this builds with.
QCoro::Task<wallets::WalletFacts> factsOffThread(wallets::WalletIdentity wallet, std::string account,
                                                 const walletcore::abi::MessageClock *clock)
{
    return walletcore::keystore::offThread([wallet = std::move(wallet), account = std::move(account), clock] {
        return wallets::walletFacts(wallet, account, *clock);
    });
}

// Hands one JSON text to a subscriber. Nothing reaches a released
// subscription; a subscriber that fails on what it was given is logged and
// the poll goes on, as the core would answer the callback's error.
void deliver(const CoreSubscription &subscription, const CoreCallback &callback, const std::string &json,
             const char *what)
{
    if (subscription.released || !callback)
        return;
    try {
        callback(json);
    } catch (const std::exception &error) {
        qCWarning(lcCoreSubscriptions) << "the subscriber refused" << what << ":" << error.what();
    }
}

const CoreCallback &stateCallback(const CoreSubscription &s)
{
    return s.kind == HandleKind::tonWallet ? s.walletCallbacks.onStateChanged : s.contractCallbacks.onStateChanged;
}
const CoreCallback &foundCallback(const CoreSubscription &s)
{
    return s.kind == HandleKind::tonWallet ? s.walletCallbacks.onTransactionsFound
                                           : s.contractCallbacks.onTransactionsFound;
}
const CoreCallback &sentCallback(const CoreSubscription &s)
{
    return s.kind == HandleKind::tonWallet ? s.walletCallbacks.onMessageSent : s.contractCallbacks.onMessageSent;
}
const CoreCallback &expiredCallback(const CoreSubscription &s)
{
    return s.kind == HandleKind::tonWallet ? s.walletCallbacks.onMessageExpired : s.contractCallbacks.onMessageExpired;
}

// The account a transaction cell belongs to: its first field after the tag.
bool transactionOf(const CellRef &transaction, const StdAddress &address)
{
    walletcore::CellSlice s(transaction);
    if (s.loadUint(4) != 0b0111)
        return false;
    const auto id = s.loadBits(256);
    return std::equal(id.begin(), id.end(), address.id.begin(), address.id.end());
}

std::uint64_t ltOf(const Transaction &transaction) { return walletcore::transport::parseLt(transaction.id.lt); }

// The account's transactions newer than `knownLt`, newest first, walking
// back page by page from the newest one.
QCoro::Task<std::vector<Transaction>> newTransactions(ChainReader *reader, StdAddress address, std::uint64_t knownLt,
                                                      std::uint64_t lastLt)
{
    std::map<std::uint64_t, Transaction, std::greater<>> found;
    std::optional<std::uint64_t> from;
    for (int page = 0; page < kMaxPages; ++page) {
        const std::vector<CellRef> cells = co_await reader->readTransactions(address, from, kPageSize);
        std::uint64_t oldest = UINT64_MAX;
        for (const CellRef &cell : cells) {
            if (!transactionOf(cell, address))
                continue;
            Transaction transaction = walletcore::decodeTransaction(cell);
            const std::uint64_t lt = ltOf(transaction);
            oldest = std::min(oldest, lt);
            // Only what lies between the reported and the read state.
            if (lt > knownLt && lt <= lastLt)
                found.emplace(lt, std::move(transaction));
        }
        if (cells.size() < kPageSize || oldest == UINT64_MAX || oldest <= knownLt + 1 || oldest == 0)
            break;
        from = oldest - 1;
    }
    std::vector<Transaction> out;
    out.reserve(found.size());
    for (auto &[lt, transaction] : found)
        out.push_back(std::move(transaction));
    co_return out;
}

// What a wallet's transaction means beyond its record: the comment an
// incoming transfer carries; null otherwise.
Json additionalInfo(const Transaction &transaction)
{
    const walletcore::Message &in = transaction.inMessage;
    if (!in.src || !in.body)
        return nullptr;
    try {
        const auto known = walletcore::abi::AbiUtilities::parseKnownPayload(in.body->toStdString());
        if (!known)
            return nullptr;
        const Json payload = Json::parse(*known);
        const auto data = payload.find("data");
        if (payload.value("type", std::string()) == "comment" && data != payload.end() && data->is_string())
            return Json{{"type", "comment"}, {"data", *data}};
    } catch (const std::exception &) {
        // A body that is no known payload means nothing more.
    }
    return nullptr;
}

void reportFound(CoreSubscription &s, const std::vector<Transaction> &transactions)
{
    Json list = Json::array();
    for (const Transaction &transaction : transactions) {
        if (s.kind == HandleKind::tonWallet)
            list.push_back(Json{{"transaction", transaction.toJson()}, {"data", additionalInfo(transaction)}});
        else
            list.push_back(transaction.toJson());
    }
    walletcore::TransactionsBatchInfo info;
    info.minLt = transactions.back().id.lt;
    info.maxLt = transactions.front().id.lt;
    info.batchType = walletcore::TransactionsBatchType::newTransactions;
    deliver(s, foundCallback(s), Json::array({std::move(list), info.toJson()}).dump(), "found transactions");
}

// Pending messages whose transaction is among `transactions`.
void reportSent(CoreSubscription &s, const std::vector<Transaction> &transactions)
{
    for (const Transaction &transaction : transactions) {
        const auto it = std::find_if(s.pending.begin(), s.pending.end(), [&](const PendingTransaction &p) {
            return p.messageHash == transaction.inMessage.hash;
        });
        if (it == s.pending.end())
            continue;
        const PendingTransaction pending = *it;
        s.pending.erase(it);
        deliver(s, sentCallback(s), Json::array({pending.toJson(), transaction.toJson()}).dump(), "a sent message");
    }
}

// Pending messages whose expiry has passed by `now`. Before one is given
// up, the network is asked for the transaction the message made: a walk
// back bounded in pages, or a node that left it out of its pages, must not
// turn a delivered transfer into an expired one.
QCoro::Task<void> settleExpired(std::shared_ptr<CoreSubscription> s, ChainReader *reader, std::int64_t now)
{
    std::vector<PendingTransaction> due;
    for (const PendingTransaction &p : s->pending)
        if (p.expireAt.value.toSecsSinceEpoch() < now)
            due.push_back(p);
    for (const PendingTransaction &p : due) {
        const std::optional<CellRef> cell = co_await reader->readDstTransaction(p.messageHash);
        if (s->released)
            co_return;
        const auto still = std::find(s->pending.begin(), s->pending.end(), p);
        if (still == s->pending.end())
            continue;
        std::optional<Transaction> transaction;
        if (cell && transactionOf(*cell, s->address)) {
            transaction = walletcore::decodeTransaction(*cell);
            if (transaction->inMessage.hash != p.messageHash)
                transaction.reset();
        }
        s->pending.erase(still);
        if (transaction)
            deliver(*s, sentCallback(*s), Json::array({p.toJson(), transaction->toJson()}).dump(), "a sent message");
        else
            deliver(*s, expiredCallback(*s), p.toJson().dump(), "an expired message");
    }
}

void reportFacts(CoreSubscription &s, const wallets::WalletFacts &facts)
{
    const wallets::WalletFacts before = s.facts;
    s.facts = facts;
    if (facts.details != before.details)
        deliver(s, s.walletCallbacks.onDetailsChanged, facts.details.dump(), "details");
    if (facts.custodians != before.custodians && facts.custodians.is_array())
        deliver(s, s.walletCallbacks.onCustodiansChanged, facts.custodians.dump(), "custodians");
    if (facts.unconfirmed != before.unconfirmed)
        deliver(s, s.walletCallbacks.onUnconfirmedTransactionsChanged, facts.unconfirmed.dump(),
                "unconfirmed transactions");
}

std::int64_t nowSeconds(const walletcore::abi::MessageClock &clock) { return clock.nowMs() / 1000; }

// Reads the account and reports what changed. The caller holds the
// subscription's polling lock.
QCoro::Task<void> pollHeld(std::shared_ptr<CoreSubscription> s, ChainReader *reader,
                           const walletcore::abi::MessageClock *clock)
{
    const AccountRead read = co_await reader->readAccount(s->address);
    if (s->released)
        co_return;
    const Json state = contractStateJson(read);
    const std::uint64_t lastLt = lastLtOf(read);
    std::vector<Transaction> found;
    if (lastLt > s->knownLt)
        found = co_await newTransactions(reader, s->address, s->knownLt, lastLt);
    std::optional<wallets::WalletFacts> facts;
    if (s->wallet && state != s->state)
        facts = co_await factsOffThread(*s->wallet, fullAccountText(read), clock);
    if (s->released)
        co_return;

    // Everything was read: only now does the subscription move on.
    const bool changed = state != s->state;
    s->account = read;
    s->state = state;
    s->knownLt = std::max(s->knownLt, lastLt);
    if (facts)
        reportFacts(*s, *facts);
    if (changed)
        deliver(*s, stateCallback(*s), state.dump(), "a state");
    if (!found.empty()) {
        reportFound(*s, found);
        reportSent(*s, found);
    }
    co_await settleExpired(s, reader, nowSeconds(*clock));
}

CellRef blockCell(const std::string &block)
{
    Json parsed;
    try {
        parsed = walletcore::parseJsonText(block, 16);
    } catch (const std::exception &) {
        throw WalletCoreError("the block is not JSON");
    }
    const auto boc = parsed.is_object() ? parsed.find("boc") : parsed.end();
    if (!parsed.is_object() || boc == parsed.end() || !boc->is_string())
        throw WalletCoreError("the block has no bag of cells");
    return walletcore::Boc::fromBase64(boc->get<std::string>(), walletcore::BocLimits{16u << 20, 1u << 18, 1});
}

} // namespace

Json contractStateJson(const AccountRead &read)
{
    walletcore::ContractState state;
    state.genTimings = read.timings;
    if (const auto full = walletcore::transport::fullContractStateOf(read)) {
        state.balance = full->balance;
        state.lastTransactionId = full->lastTransactionId;
        state.isDeployed = full->isDeployed;
        state.codeHash = full->codeHash;
    }
    return state.toJson();
}

QCoro::Task<void> start(std::shared_ptr<CoreSubscription> s, ChainReader *reader,
                        const walletcore::abi::MessageClock *clock)
{
    const AccountRead read = co_await reader->readAccount(s->address);
    s->account = read;
    s->state = contractStateJson(read);
    s->knownLt = lastLtOf(read);
    if (s->wallet)
        s->facts = co_await factsOffThread(*s->wallet, fullAccountText(read), clock);
}

QCoro::Task<void> poll(std::shared_ptr<CoreSubscription> s, ChainReader *reader,
                       const walletcore::abi::MessageClock *clock)
{
    const auto hold = co_await s->polling.write();
    if (s->released)
        co_return;
    co_await pollHeld(s, reader, clock);
}

BlockFacts readBlock(const std::string &block, const StdAddress &address)
{
    const CellRef root = blockCell(block);
    walletcore::CellSlice b(root);
    if (b.loadUint(32) != 0x11ef55aa)
        throw WalletCoreError("not a block");
    b.skipBits(32); // global id
    walletcore::CellSlice info(b.loadRef());
    b.loadRef(); // value flow
    b.loadRef(); // state update
    walletcore::CellSlice extra(b.loadRef());

    if (info.loadUint(32) != 0x9bc7a987)
        throw WalletCoreError("the block has no block info");
    info.skipBits(32 + 8 + 8 + 32 + 32); // version, flags, seq_no, vert_seq_no
    if (info.loadUint(2) != 0)
        throw WalletCoreError("the block has no shard");
    info.skipBits(6);
    const auto workchain = std::int32_t(info.loadInt(32));
    info.skipBits(64);
    BlockFacts facts;
    facts.genUtime = std::uint32_t(info.loadUint(32));
    if (workchain != address.workchain)
        return facts;

    if (extra.loadUint(32) != 0x4a33f6fd)
        throw WalletCoreError("the block has no block extra");
    extra.loadRef(); // inbound messages
    extra.loadRef(); // outbound messages
    walletcore::CellSlice accounts(extra.loadRef());
    walletcore::readHashmapE(accounts, 256, [&](const std::vector<std::uint8_t> &key, walletcore::CellSlice &) {
        if (std::equal(key.begin(), key.end(), address.id.begin(), address.id.end()))
            facts.holdsAccount = true;
    });
    return facts;
}

QCoro::Task<void> handleBlock(std::shared_ptr<CoreSubscription> s, ChainReader *reader,
                              const walletcore::abi::MessageClock *clock, std::string block)
{
    const BlockFacts facts = readBlock(block, s->address);
    const auto hold = co_await s->polling.write();
    if (s->released)
        co_return;
    if (facts.holdsAccount) {
        co_await pollHeld(s, reader, clock);
        co_return;
    }
    co_await settleExpired(s, reader, std::min<std::int64_t>(facts.genUtime, nowSeconds(*clock)));
}

QCoro::Task<PendingTransaction> send(std::shared_ptr<CoreSubscription> s, ChainReader *reader,
                                     const walletcore::abi::MessageClock *clock, walletcore::abi::SignedMessage message)
{
    const CellRef cell = walletcore::transport::cellFromBase64(message.boc, walletcore::BocLimits::transaction());
    walletcore::CellSlice header(cell);
    if (header.loadUint(2) != 0b10)
        throw WalletCoreError("Only external messages are sent");
    const walletcore::Message decoded = walletcore::decodeMessage(cell);
    const auto destination =
        decoded.dst ? StdAddress::parse(decoded.dst->address().toStdString()) : std::optional<StdAddress>();
    if (!destination || !(*destination == s->address))
        throw WalletCoreError("The message is for another account");
    if (std::int64_t(message.expireAt) <= nowSeconds(*clock))
        throw WalletCoreError("The message has expired");

    co_await reader->sendMessage(cell, message.expireAt);

    PendingTransaction pending;
    pending.messageHash = QString::fromStdString(cell->hashHex());
    if (s->kind == HandleKind::tonWallet)
        pending.src = Address(QString::fromStdString(s->address.toRaw()));
    pending.expireAt.value = QDateTime::fromSecsSinceEpoch(message.expireAt, Qt::UTC);
    if (std::none_of(s->pending.begin(), s->pending.end(),
                     [&](const PendingTransaction &p) { return p.messageHash == pending.messageHash; }))
        s->pending.push_back(pending);
    co_return pending;
}

} // namespace quelt::kestrom::subscriptions
