// The program's core following accounts on a network in memory that
// answers with recorded chain cells: transactions found by walking back from
// the account's last one, sent messages matched to their transactions or
// expired by the corrected clock, GraphQL blocks, and hostile answers
// reaching the wallet and contract wrappers without harm.
#include "GenericContract.h"
#include "KestromCore.h"
#include "FakeAnswers.h"
#include "MemoryChain.h"
#include "TonWallet.h"

#include <CellBuilder.h>
#include <ChainDecoding.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <transport/Connections.h>
#include <transport/GqlChainReader.h>
#include <transport/JrpcChainReader.h>

#include "Await.h"

#include <gtest/gtest.h>

#include <bit>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using test::MemoryChain;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

constexpr std::int64_t kNow = 1765000137;

std::uint64_t ltOf(const CellRef &transaction) { return quelt::test::ChainFixture::lt(transaction); }

struct Heard {
    std::vector<Json> states, found, sent, expired;
    ContractCallbacks callbacks()
    {
        auto into = [](std::vector<Json> &list) { return [&list](const std::string &json) { list.push_back(Json::parse(json)); }; };
        ContractCallbacks c;
        c.onStateChanged = into(states);
        c.onTransactionsFound = into(found);
        c.onMessageSent = into(sent);
        c.onMessageExpired = into(expired);
        return c;
    }
};

// A block of `workchain` made at `genUtime` whose account blocks hold the
// given accounts (the parts the core reads; the rest left empty).
std::string blockText(std::uint32_t genUtime, const std::vector<StdAddress> &accounts, std::int32_t workchain = 0)
{
    const CellRef empty = CellBuilder().build();
    CellBuilder info;
    info.storeUint(0x9bc7a987, 32).storeUint(0, 32).storeUint(0, 8).storeUint(0, 8).storeUint(7, 32).storeUint(0, 32);
    info.storeUint(0, 2).storeUint(0, 6).storeInt(workchain, 32).storeUint(0x8000000000000000ull, 64);
    info.storeUint(genUtime, 32);

    // One leaf per account under a fork on the first key bit is enough for
    // one or two accounts whose ids differ there.
    auto leaf = [&](const StdAddress &address, unsigned skipBits) {
        CellBuilder b;
        const unsigned length = 256 - skipBits;
        b.storeUint(0b10, 2).storeUint(length, unsigned(std::bit_width(length))); // hml_long
        for (unsigned i = skipBits; i < 256; ++i)
            b.storeBit((address.id[i / 8] >> (7 - i % 8)) & 1);
        b.storeCoins(0).storeBit(false);                   // extra: CurrencyCollection
        b.storeUint(5, 4);                                 // acc_trans
        return b.build();
    };
    CellBuilder accountBlocks;
    if (accounts.empty()) {
        accountBlocks.storeBit(false);
    } else if (accounts.size() == 1) {
        accountBlocks.storeBit(true).storeRef(leaf(accounts[0], 0));
    } else {
        CellBuilder fork;
        fork.storeUint(0, 2); // hml_short, empty label
        const bool firstHigh = accounts[0].id[0] & 0x80;
        fork.storeRef(leaf(firstHigh ? accounts[1] : accounts[0], 1));
        fork.storeRef(leaf(firstHigh ? accounts[0] : accounts[1], 1));
        fork.storeCoins(0).storeBit(false);
        accountBlocks.storeBit(true).storeRef(fork.build());
    }
    CellBuilder extra;
    extra.storeUint(0x4a33f6fd, 32).storeRef(empty).storeRef(empty).storeRef(accountBlocks.build());
    CellBuilder block;
    block.storeUint(0x11ef55aa, 32).storeInt(-239, 32);
    block.storeRef(info.build()).storeRef(empty).storeRef(empty).storeRef(extra.build());
    return Json{{"id", "b7"}, {"boc", walletcore::Boc::toBase64(block.build())}}.dump();
}

class CoreEngine : public ::testing::Test {
protected:
    CoreEngine() : fake(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)), clock(fake), core(clock)
    {
        transport = core.addTransport([this]() -> walletcore::transport::ChainReader & { return chain; });
    }

    // The account as the network shows it with only its transactions up to
    // the `hidden`-th newest visible.
    void showUpTo(const std::string &raw, std::size_t hidden)
    {
        const auto &all = chain.fixture.transactions.at(raw);
        chain.transactions[raw].assign(all.begin() + std::ptrdiff_t(hidden), all.end());
        chain.setAccount(*StdAddress::parseRaw(raw), chain.fixture.accounts.at(raw),
                         ltOf(chain.transactions[raw].front()));
    }

    std::uint32_t now() const { return std::uint32_t(fake.now().toSecsSinceEpoch()); }

    CoreHandle subscribe(const std::string &raw, Heard &heard)
    {
        return await(core.subscribeContract(transport, Address(QString::fromStdString(raw)), heard.callbacks()));
    }

    // A version 4 wallet of its own key, not deployed yet, holding 5 coins.
    struct Wallet {
        QByteArray seed;
        StdAddress address;
        CoreHandle handle;
        std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    };
    Wallet newWallet(int index)
    {
        Wallet w;
        w.seed = QByteArray(32, char(index));
        const PublicKey key(QString::fromLatin1(quelt::crypto::Ed25519::publicKey(w.seed).toHex()));
        const auto type = walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV4R2);
        w.address = *StdAddress::parse(core.computeTonWalletAddress(key, type, 0).address().toStdString());
        chain.setAccount(w.address, test::uninitAccount(w.address, BigInt::fromDecimal("5000000000")), 0);
        const ContractCallbacks heard = w.heard->callbacks();
        TonWalletCallbacks callbacks;
        callbacks.onStateChanged = heard.onStateChanged;
        callbacks.onTransactionsFound = heard.onTransactionsFound;
        callbacks.onMessageSent = heard.onMessageSent;
        callbacks.onMessageExpired = heard.onMessageExpired;
        w.handle = await(core.subscribeTonWallet(transport, key, type, 0, std::move(callbacks)));
        return w;
    }
    // The wallet's first transfer, signed, at the clock's now.
    SignedMessage firstTransfer(const Wallet &w)
    {
        const Json params = Json::array({Json{{"destination", "0:" + std::string(64, 'e')},
                                              {"amount", "1000000000"},
                                              {"bounce", false},
                                              {"body", nullptr},
                                              {"stateInit", nullptr}}});
        const Json raw = walletcore::transport::contractStateOf(chain.accounts.at(w.address.toRaw())).toJson();
        const CoreHandle message = await(core.prepareTonWalletTransfer(
            w.handle, raw.dump(), PublicKey(QString::fromLatin1(quelt::crypto::Ed25519::publicKey(w.seed).toHex())),
            params.dump(), transferExpirationJson().dump()));
        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(core.unsignedMessageHash(message)));
        const SignedMessage out = core.signUnsignedMessage(message, quelt::crypto::Ed25519::sign(w.seed, hash).toBase64().toStdString());
        core.release(message);
        return out;
    }

    FakeClock fake;
    walletcore::abi::MessageClock clock;
    KestromCore core;
    MemoryChain chain;
    CoreHandle transport;
};

TEST_F(CoreEngine, NewTransactionsAreFoundOnceNewestFirstWhateverShapeThePagesCome)
{
    const std::string raw = chain.fixture.busiest;
    const auto &all = chain.fixture.transactions.at(raw);
    ASSERT_GE(all.size(), 4u);
    // More than one page when the account has that many.
    const std::size_t hidden = std::min<std::size_t>(all.size() - 1, 20);
    std::vector<CellRef> foreign;
    for (const auto &[address, list] : chain.fixture.transactions)
        if (address != raw)
            foreign.push_back(list.front());

    struct Case {
        const char *name;
        bool scramble;
        bool withForeign;
    };
    for (const Case &c : {Case{"pages in order", false, false}, Case{"pages scrambled", true, false},
                          Case{"other accounts' transactions mixed in", true, true}}) {
        SCOPED_TRACE(c.name);
        chain.scramble = c.scramble;
        chain.foreign = c.withForeign ? foreign : std::vector<CellRef>();
        showUpTo(raw, hidden);
        Heard heard;
        const CoreHandle contract = subscribe(raw, heard);
        await(core.refresh(contract));
        EXPECT_TRUE(heard.found.empty()) << "nothing before the subscription is reported";
        EXPECT_TRUE(heard.states.empty());

        showUpTo(raw, 0);
        await(core.refresh(contract));
        ASSERT_EQ(heard.found.size(), 1u);
        const Json &list = heard.found[0][0];
        ASSERT_EQ(list.size(), hidden);
        for (std::size_t i = 0; i < hidden; ++i)
            EXPECT_EQ(list[i]["id"]["hash"], all[i]->hashHex()) << i;
        EXPECT_EQ(heard.found[0][1]["maxLt"], std::to_string(ltOf(all.front())));
        EXPECT_EQ(heard.found[0][1]["minLt"], std::to_string(ltOf(all[hidden - 1])));
        EXPECT_EQ(heard.found[0][1]["batchType"], "new");
        EXPECT_EQ(heard.states.size(), 1u);

        await(core.refresh(contract));
        EXPECT_EQ(heard.found.size(), 1u) << "found once";
        EXPECT_EQ(heard.states.size(), 1u) << "an unchanged state is not reported again";
        core.release(contract);
    }
}

// Polls of one subscription run one at a time: a second refresh waits for
// the first and finds nothing new. A subscription released while its poll
// waits for the network hears nothing more.
TEST_F(CoreEngine, PollsTakeTurnsAndAReleasedSubscriptionHearsNothing)
{
    const std::string raw = chain.fixture.busiest;
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "released meanwhile" : "two refreshes at once");
        showUpTo(raw, 3);
        Heard heard;
        const CoreHandle contract = subscribe(raw, heard);
        showUpTo(raw, 0);
        chain.gate = walletcore::transport::OneShot<bool>::make();
        QCoro::Task<void> first = core.refresh(contract);
        QCoro::Task<void> second = core.refresh(contract);
        if (release)
            core.release(contract);
        chain.gate->complete(true);
        // Both end quietly; a refresh asked after the release is refused.
        await(std::move(first));
        await(std::move(second));
        if (release) {
            EXPECT_THROW(await(core.refresh(contract)), CoreReleasedError);
        }
        chain.gate.reset();
        EXPECT_EQ(heard.found.size(), release ? 0u : 1u);
        EXPECT_EQ(heard.states.size(), release ? 0u : 1u);
        if (!release)
            core.release(contract);
    }
    EXPECT_EQ(core.liveHandles(), 1u);
}

// A message sent through the subscription waits for its transaction; the
// corrected clock decides when it has expired, and a GraphQL block decides
// only with it. The network runs what it is sent five seconds after it was
// signed, when a step reveals it.
TEST_F(CoreEngine, SentMessagesMeetTheirTransactionOrExpireByTheCorrectedClock)
{
    enum class Step { reveal, leaveOutOfPages, refresh, blockWithout, blockWith };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        int secondsLater;       // the clock when the steps run
        std::uint32_t blockAge; // seconds past the send the block was made
        bool sent;
        bool expired;
    };
    const std::vector<Case> cases{
        {"found before the expiry", {Step::reveal, Step::refresh}, 30, 0, true, false},
        {"nothing found by the expiry", {Step::refresh}, 61, 0, false, true},
        {"found at the refresh after the expiry", {Step::reveal, Step::refresh}, 61, 0, true, false},
        {"still waiting", {Step::refresh}, 59, 0, false, false},
        {"a block without the account, made after the expiry, clock before", {Step::blockWithout}, 30, 100, false, false},
        {"a block without the account, both after the expiry", {Step::blockWithout}, 61, 61, false, true},
        {"a block without the account, clock after, block before", {Step::blockWithout}, 61, 50, false, false},
        {"a block holding the account", {Step::reveal, Step::blockWith}, 30, 30, true, false},
        {"left out of the node's pages, found by its message at the expiry",
         {Step::reveal, Step::leaveOutOfPages, Step::refresh}, 61, 0, true, false},
        {"left out of the node's pages, before the expiry", {Step::reveal, Step::leaveOutOfPages, Step::refresh}, 30, 0,
         false, false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fake.setNow(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC));
        chain.sent.clear();
        Wallet w = newWallet(++index);
        const SignedMessage message = firstTransfer(w);
        const Json pending = Json::parse(await(core.send(w.handle, message)));
        ASSERT_EQ(chain.sent.size(), 1u);
        EXPECT_EQ(chain.sent[0].first->hashHex(), message.hash);
        EXPECT_EQ(pending["messageHash"], message.hash);
        EXPECT_EQ(pending["src"], w.address.toRaw());
        EXPECT_EQ(pending["expireAt"], kNow + 60);
        EXPECT_EQ(Json::parse(await(core.tonWalletQuery(w.handle, TonWalletQuery::pollingMethod))), 1);

        fake.setNow(QDateTime::fromSecsSinceEpoch(kNow + c.secondsLater, Qt::UTC));
        StdAddress other = w.address;
        other.id[0] ^= 0x80;
        const int readsBefore = chain.accountReads;
        for (const Step step : c.steps) {
            switch (step) {
            case Step::reveal:
                ASSERT_EQ(chain.deliver(std::uint32_t(kNow + 5)), 1);
                break;
            case Step::leaveOutOfPages:
                chain.leftOutOfPages.insert(chain.transactions[w.address.toRaw()].front()->hashHex());
                break;
            case Step::refresh:
                await(core.refresh(w.handle));
                break;
            case Step::blockWithout:
                await(core.handleBlock(w.handle, blockText(std::uint32_t(kNow) + c.blockAge, {other})));
                EXPECT_EQ(chain.accountReads, readsBefore) << "a block without the account reads nothing";
                break;
            case Step::blockWith:
                await(core.handleBlock(w.handle, blockText(std::uint32_t(kNow) + c.blockAge, {w.address, other})));
                break;
            }
        }
        ASSERT_EQ(w.heard->sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(w.heard->sent[0][0], pending);
            EXPECT_EQ(w.heard->sent[0][1]["inMessage"]["hash"], message.hash);
        }
        ASSERT_EQ(w.heard->expired.size(), c.expired ? 1u : 0u);
        if (c.expired) {
            EXPECT_EQ(w.heard->expired[0], pending);
        }
        const bool waiting = !c.sent && !c.expired;
        EXPECT_EQ(Json::parse(await(core.tonWalletQuery(w.handle, TonWalletQuery::pollingMethod))), waiting ? 1 : 0);
        EXPECT_EQ(Json::parse(await(core.tonWalletQuery(w.handle, TonWalletQuery::pendingTransactions))).size(),
                  waiting ? 1u : 0u);
        // Reported once: a later poll repeats nothing.
        if (!waiting) {
            await(core.refresh(w.handle));
            EXPECT_EQ(w.heard->sent.size() + w.heard->expired.size(), 1u);
        }
        core.release(w.handle);
    }
}

TEST_F(CoreEngine, MessagesThatCannotBeTrackedAreNotSent)
{
    Wallet w = newWallet(1);
    const SignedMessage message = firstTransfer(w);
    Wallet second = newWallet(2);
    struct Case {
        const char *name;
        CoreHandle through;
        SignedMessage message;
    };
    const auto &f = chain.fixture;
    const std::vector<Case> cases{
        {"already expired", w.handle, {message.hash, std::uint32_t(kNow), message.boc}},
        {"not a bag of cells", w.handle, {message.hash, message.expireAt, "bm90IGEgYm9j"}},
        {"an internal message", w.handle, {message.hash, message.expireAt, f.actorMessage}},
        {"for another account", second.handle, message},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(await(core.send(c.through, c.message)), walletcore::WalletCoreError);
    }
    EXPECT_TRUE(chain.sent.empty());
    EXPECT_EQ(Json::parse(await(core.tonWalletQuery(w.handle, TonWalletQuery::pendingTransactions))), Json::array());
    EXPECT_EQ(Json::parse(await(core.tonWalletQuery(second.handle, TonWalletQuery::pendingTransactions))), Json::array());
}

// Hostile network answers travel through the core into the wrappers: a
// balance at the limit of what an account can hold, answers without the
// last-transaction record, pages out of order with other accounts' entries,
// blocks without the account or not blocks at all, and an account cell the
// core cannot read. None of them harms a wrapper; what fails, fails the
// call that read it and leaves the wrapper as it was.
TEST_F(CoreEngine, HostileAnswersReachTheWrappersWithoutHarm)
{
    const QByteArray seed = QByteArray::fromHex("5566778899aabbccddeeff00112233445566778899aabbccddeeff0011223344");
    const PublicKey key(QString::fromLatin1(quelt::crypto::Ed25519::publicKey(seed).toHex()));
    const auto type = walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV4R2);
    const StdAddress address = *StdAddress::parse(core.computeTonWalletAddress(key, type, 0).address().toStdString());
    // The most an account can hold: 120 bits of coins.
    const BigInt most = BigInt::fromDecimal("1329227995784915872903807060280344575");
    chain.setAccount(address, test::uninitAccount(address, most), 0);
    chain.accounts[address.toRaw()].lastTransactionId.reset();

    auto box = std::make_shared<OwnedCoreHandle>(core, transport);
    auto coreTransport = std::make_shared<CoreTransport>(box->get());
    auto wallet = await(TonWallet::subscribe(core, key, coreTransport, type, 0));
    EXPECT_EQ(wallet->contractState().balance, most);
    EXPECT_EQ(wallet->address().address().toStdString(), address.toRaw());
    EXPECT_EQ(wallet->custodians(), std::optional(std::vector<PublicKey>{key}));

    // A first transfer deploys the wallet and pays out; the network's
    // answers then come scrambled, with another account's transaction.
    const Json rawState = walletcore::transport::contractStateOf(chain.accounts[address.toRaw()]).toJson();
    UnsignedMessage unsignedMessage = await(wallet->prepareTransfer(
        rawState,
        {TonWalletTransferParams{{}, Address(QString::fromStdString("0:" + std::string(64, 'e'))), BigInt(1000000000), false, {}, {}}},
        key));
    const QByteArray signature = quelt::crypto::Ed25519::sign(
        seed, QByteArray::fromHex(QByteArray::fromStdString(unsignedMessage.hash())));
    const SignedMessage signedMessage = unsignedMessage.sign(signature.toBase64().toStdString());
    const PendingTransaction pending = await(wallet->send(signedMessage));
    EXPECT_EQ(wallet->pollingMethod(), PollingMethod::reliable);
    fake.advance(std::chrono::seconds(3));
    ASSERT_EQ(chain.deliver(std::uint32_t(kNow + 3)), 1);
    chain.scramble = true;
    chain.foreign = {chain.fixture.transactions.at(chain.fixture.busiest).front()};
    chain.accounts[address.toRaw()].lastTransactionId.reset();
    await(wallet->refresh());
    ASSERT_TRUE(wallet->onMessageSentStream().latest());
    EXPECT_EQ(wallet->onMessageSentStream().latest()->first, pending);
    ASSERT_TRUE(wallet->onTransactionsFoundStream().latest());
    ASSERT_EQ(wallet->onTransactionsFoundStream().latest()->first.size(), 1u);
    EXPECT_EQ(wallet->pollingMethod(), PollingMethod::manual);
    EXPECT_TRUE(wallet->contractState().isDeployed);
    const ContractState deployed = wallet->contractState();

    // Blocks: one without the account changes nothing, one that is no block
    // fails its own call.
    await(wallet->handleBlock(blockText(std::uint32_t(kNow + 10), {})));
    await(wallet->handleBlock(blockText(std::uint32_t(kNow + 10), {address}, -1)));
    EXPECT_THROW(await(wallet->handleBlock(R"({"id":"b","boc":"te6cc"})")), walletcore::WalletCoreError);
    EXPECT_THROW(await(wallet->handleBlock("[1,2]")), walletcore::WalletCoreError);
    EXPECT_EQ(wallet->contractState(), deployed);

    // An account cell that does not read fails the refresh, not the wallet.
    const auto good = chain.accounts[address.toRaw()];
    CellBuilder garbage;
    garbage.storeBit(true).storeUint(0b11, 2);
    chain.accounts[address.toRaw()].account = garbage.build();
    EXPECT_THROW(await(wallet->refresh()), walletcore::WalletCoreError);
    EXPECT_EQ(wallet->contractState(), deployed);
    chain.accounts[address.toRaw()] = good;
    EXPECT_NO_THROW(await(wallet->refresh()));

    // The contract wrapper over the same account sees the same state.
    auto contract = await(GenericContract::subscribe(core, Address(QString::fromStdString(address.toRaw())), coreTransport));
    EXPECT_EQ(await(contract->getContractState()), deployed);
    contract->dispose();
    unsignedMessage.dispose();
    wallet->dispose();
    box->release();
    EXPECT_EQ(core.liveHandles(), 0u);
}


// The network in memory behind a JSON-RPC endpoint that answers as hostile
// nodes do: pages of transactions in scrambled order, and, when told, an
// account state without the last-transaction record.
class HostileJrpcNode final : public walletcore::transport::IJrpcHttpClient {
public:
    explicit HostileJrpcNode(MemoryChain &chain) : chain_(chain) {}
    bool dropLastTransaction = false;

    QCoro::Task<QString> post(QString body, QString, walletcore::transport::HttpHeaders) override
    {
        const Json request = Json::parse(body.toStdString());
        const std::string method = request["method"];
        const Json &params = request["params"];
        Json result;
        if (method == "getContractState") {
            const auto it = chain_.accounts.find(params["address"].get<std::string>());
            if (it == chain_.accounts.end()) {
                result = Json{{"type", "notExists"}};
            } else {
                result = Json{{"type", "exists"}, {"account", quelt::test::base64(quelt::test::accountBody(it->second.account))}};
                if (!dropLastTransaction)
                    result["lastTransactionId"] = it->second.lastTransactionId->toJson();
            }
        } else if (method == "getTransactionsList") {
            std::optional<std::uint64_t> from;
            if (params.contains("lastTransactionLt"))
                from = std::stoull(params["lastTransactionLt"].get<std::string>());
            auto page = chain_.transactions[params["account"].get<std::string>()];
            std::erase_if(page, [&](const CellRef &cell) { return from && ltOf(cell) > *from; });
            if (page.size() > params["limit"].get<std::size_t>())
                page.resize(params["limit"].get<std::size_t>());
            std::reverse(page.begin(), page.end());
            result = Json::array();
            for (const auto &cell : page)
                result.push_back(quelt::test::base64(cell));
        } else if (method == "getBlockchainConfig") {
            result = Json{{"globalId", chain_.fixture.globalId}, {"config", quelt::test::base64(chain_.fixture.config)}};
        } else if (method == "sendMessage") {
            const CellRef cell = walletcore::Boc::fromBase64(params["message"].get<std::string>());
            chain_.sent.emplace_back(cell, 0);
        } else {
            throw std::runtime_error("not served here");
        }
        co_return QString::fromStdString(Json{{"jsonrpc", "2.0"}, {"id", request["id"]}, {"result", result}}.dump());
    }

private:
    MemoryChain &chain_;
};

TEST_F(CoreEngine, AWalletFollowedThroughAHostileJsonRpcNode)
{
    auto node = std::make_shared<HostileJrpcNode>(chain);
    walletcore::transport::JrpcNetworkSettings settings;
    settings.endpoint = QStringLiteral("https://jrpc.example/");
    auto connection = walletcore::transport::JrpcConnection::create(node, "mainnet", "Main", settings);
    walletcore::transport::JrpcChainReader reader(*connection);
    const CoreHandle jrpc = core.addTransport([&reader]() -> walletcore::transport::ChainReader & { return reader; });
    auto box = std::make_shared<OwnedCoreHandle>(core, jrpc);
    auto coreTransport = std::make_shared<CoreTransport>(box->get());

    const QByteArray seed(32, char(0x42));
    const PublicKey key(QString::fromLatin1(quelt::crypto::Ed25519::publicKey(seed).toHex()));
    const auto type = walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV5R1);
    const StdAddress address = *StdAddress::parse(core.computeTonWalletAddress(key, type, 0).address().toStdString());
    chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("9000000000")), 0);
    auto wallet = await(TonWallet::subscribe(core, key, coreTransport, type, 0));

    // Three transfers, each run by the network before the next.
    std::vector<PendingTransaction> sent;
    for (int i = 0; i < 3; ++i) {
        fake.advance(std::chrono::seconds(5));
        const Json raw = walletcore::transport::contractStateOf(chain.accounts[address.toRaw()]).toJson();
        UnsignedMessage message = await(wallet->prepareTransfer(
            raw, {TonWalletTransferParams{{}, Address(QString::fromStdString("0:" + std::string(64, 'f'))), BigInt(1000 + i), false, {}, {}}},
            key));
        const QByteArray signature =
            quelt::crypto::Ed25519::sign(seed, QByteArray::fromHex(QByteArray::fromStdString(message.hash())));
        sent.push_back(await(wallet->send(message.sign(signature.toBase64().toStdString()))));
        ASSERT_EQ(chain.deliver(now()), 1);
    }
    // One answer without the record the node must give fails that refresh
    // and leaves the wallet as it was.
    node->dropLastTransaction = true;
    const ContractState before = wallet->contractState();
    EXPECT_THROW(await(wallet->refresh()), walletcore::WalletCoreError);
    EXPECT_EQ(wallet->contractState(), before);
    EXPECT_FALSE(wallet->onTransactionsFoundStream().latest());

    node->dropLastTransaction = false;
    std::vector<SentEvent> heard;
    wallet->onMessageSentStream().listen([&heard](const SentEvent &event) { heard.push_back(event); });
    await(wallet->refresh());
    ASSERT_TRUE(wallet->onTransactionsFoundStream().latest());
    const auto &found = wallet->onTransactionsFoundStream().latest()->first;
    ASSERT_EQ(found.size(), 3u);
    for (std::size_t i = 1; i < found.size(); ++i)
        EXPECT_GT(found[i - 1].transaction.id.lt.toULongLong(), found[i].transaction.id.lt.toULongLong());
    ASSERT_EQ(heard.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(heard[i].first.messageHash, heard[i].second->inMessage.hash);
        EXPECT_TRUE(std::find(sent.begin(), sent.end(), heard[i].first) != sent.end());
    }
    EXPECT_EQ(wallet->pollingMethod(), PollingMethod::manual);
    wallet->dispose();
    box->release();
}


// The network in memory behind a GraphQL endpoint: accounts, transaction
// pages, posted messages and a chain of blocks, each made after the
// previous one, that hold the accounts given to them.
class MemoryGqlNode final : public walletcore::transport::IGqlHttpClient {
public:
    explicit MemoryGqlNode(MemoryChain &chain) : chain_(chain) {}
    std::vector<std::string> blocks; // block texts by number; ids are "b<n>"

    QCoro::Task<QString> get(QString) override { co_return QStringLiteral(R"({"data":{"info":{"version":"1"}}})"); }
    QCoro::Task<QString> post(QString body, QString, walletcore::transport::HttpHeaders) override
    {
        const Json request = Json::parse(body.toStdString());
        const std::string query = request["query"];
        const Json &variables = request["variables"];
        auto has = [&](const char *text) { return query.find(text) != std::string::npos; };
        Json data = Json::object();
        if (has("postRequests")) {
            for (const Json &r : variables["requests"])
                chain_.sent.emplace_back(walletcore::Boc::fromBase64(r["body"].get<std::string>()), 0);
            data["postRequests"] = Json::array();
        } else if (has("accounts(filter: {id:")) {
            const auto it = chain_.accounts.find(variables["address"].get<std::string>());
            data["accounts"] = it == chain_.accounts.end()
                                   ? Json::array()
                                   : Json::array({Json{{"boc", quelt::test::base64(it->second.account)}}});
        } else if (has("account_addr")) {
            std::optional<std::uint64_t> from;
            if (variables.contains("lt"))
                from = std::stoull(variables["lt"].get<std::string>());
            data["transactions"] = Json::array();
            std::size_t left = variables["limit"];
            for (const auto &cell : chain_.transactions[variables["address"].get<std::string>()])
                if ((!from || ltOf(cell) <= *from) && left-- > 0)
                    data["transactions"].push_back(Json{{"boc", quelt::test::base64(cell)}});
        } else if (has("prev_ref")) {
            const std::size_t next = std::stoul(variables["id"].get<std::string>().substr(1)) + 1;
            data["blocks"] = next < blocks.size() ? Json::array({Json{{"id", "b" + std::to_string(next)}}}) : Json::array();
        } else if (has("blocks(filter: {id:")) {
            data["blocks"] = Json::array({Json::parse(blocks.at(std::stoul(variables["id"].get<std::string>().substr(1))))});
        } else {
            co_return QStringLiteral(R"({"errors":[{"message":"not served here"}]})");
        }
        co_return QString::fromStdString(Json{{"data", data}}.dump());
    }

private:
    MemoryChain &chain_;
};

// A sent transfer followed block by block, as GraphQL networks are: blocks
// without the wallet change nothing, the block holding its transaction
// brings the transaction and the sent message's end.
TEST_F(CoreEngine, AWalletFollowedBlockByBlockOverGraphQl)
{
    auto node = std::make_shared<MemoryGqlNode>(chain);
    walletcore::transport::GqlNetworkSettings settings;
    settings.endpoints = {QStringLiteral("https://gql.example/graphql")};
    auto connection = walletcore::transport::GqlConnection::create(node, "mainnet", "Main", settings, fake);
    walletcore::transport::GqlChainReader reader(*connection);
    const CoreHandle gql = core.addTransport([&reader]() -> walletcore::transport::ChainReader & { return reader; });

    Heard heard;
    const QByteArray seed(32, char(0x17));
    const PublicKey key(QString::fromLatin1(quelt::crypto::Ed25519::publicKey(seed).toHex()));
    const auto type = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    const StdAddress address = *StdAddress::parse(core.computeTonWalletAddress(key, type, 0).address().toStdString());
    chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("3000000000")), 0);
    chain.accounts[address.toRaw()].lastTransactionId.reset(); // GraphQL accounts come alone
    const ContractCallbacks contractCallbacks = heard.callbacks();
    TonWalletCallbacks callbacks;
    callbacks.onTransactionsFound = contractCallbacks.onTransactionsFound;
    callbacks.onMessageSent = contractCallbacks.onMessageSent;
    callbacks.onMessageExpired = contractCallbacks.onMessageExpired;
    callbacks.onStateChanged = contractCallbacks.onStateChanged;
    const CoreHandle wallet = await(core.subscribeTonWallet(gql, key, type, 0, std::move(callbacks)));

    const Json params = Json::array({Json{{"destination", "0:" + std::string(64, '9')},
                                          {"amount", "1500000000"},
                                          {"bounce", false},
                                          {"body", nullptr},
                                          {"stateInit", nullptr}}});
    const Json raw = walletcore::transport::contractStateOf(chain.accounts[address.toRaw()]).toJson();
    const CoreHandle message = await(core.prepareTonWalletTransfer(wallet, raw.dump(), key, params.dump(),
                                                                   transferExpirationJson().dump()));
    const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(core.unsignedMessageHash(message)));
    const SignedMessage signedMessage =
        core.signUnsignedMessage(message, quelt::crypto::Ed25519::sign(seed, hash).toBase64().toStdString());
    core.release(message);
    await(core.send(wallet, signedMessage));
    ASSERT_EQ(chain.sent.size(), 1u);

    StdAddress other = address;
    other.id[0] ^= 0x80;
    node->blocks = {blockText(std::uint32_t(kNow), {other}), blockText(std::uint32_t(kNow + 2), {other}),
                    blockText(std::uint32_t(kNow + 4), {address, other})};
    ASSERT_EQ(chain.deliver(std::uint32_t(kNow + 4)), 1);
    chain.accounts[address.toRaw()].lastTransactionId.reset();
    fake.advance(std::chrono::seconds(4));

    QString block = QStringLiteral("b0");
    int walked = 0;
    while (heard.sent.empty() && walked < 3) {
        block = await(reader.readNextBlockId(address, block, 30000));
        await(core.handleBlock(wallet, await(reader.readBlock(block)).toStdString()));
        ++walked;
        if (block == QStringLiteral("b1")) {
            EXPECT_TRUE(heard.found.empty()) << "a block without the wallet brings nothing";
        }
    }
    EXPECT_EQ(block, QStringLiteral("b2"));
    ASSERT_EQ(heard.sent.size(), 1u);
    EXPECT_EQ(heard.sent[0][1]["inMessage"]["hash"], signedMessage.hash);
    EXPECT_EQ(heard.found.size(), 1u);
    EXPECT_TRUE(heard.expired.empty());
    core.release(wallet);
}

} // namespace
} // namespace quelt::kestrom
