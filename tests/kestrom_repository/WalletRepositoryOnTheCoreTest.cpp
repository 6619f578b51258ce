// The wallet repositories on the program's own core, against a network in
// memory that runs what is sent on the transaction executor: a wallet by
// key shows its balance, a transfer is estimated, simulated, sent once and
// awaited until the network has made its transaction, and hostile answers
// reach the repository's batches and polling without harm.
#include "ChainFixture.h"
#include "LoopbackNetwork.h"
#include "OnFakeClock.h"
#include "Running.h"

#include <KestromCore.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <storage/TransactionStores.h>

#include <Await.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <Money.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::test::await;
using walletcore::BigInt;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

// The recorded network configuration is from December 2025.
constexpr std::int64_t kNow = 1765000137;

using Store = TonWalletStorageService<FoundTonTransaction>;

// An active account at `address` whose code throws `code` on every
// message, holding 2 coins.
CellRef throwingAccount(const StdAddress &address, int code)
{
    CellBuilder program;
    // The exit code fills the low bits of the opcode, so code 50, which is 0x32, gives 0xF232. A
    // code of 64 or more would run into the bits that select the instruction.
    program.storeUint(0xF200 | code, 16); // THROW code (code < 64)
    // The fields must be written in exactly this order, since a cell carries no names and a reader
    // takes the bits by position. The leading bit says that the account exists.
    CellBuilder b;
    b.storeBit(true);
    // A standard address: the two-bit tag, no anycast, an eight-bit workchain and the account id.
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    // The time of the last storage payment, 137 seconds before the clock's start at kNow, followed
    // by a bit for no debt.
    b.storeUint(1765000000, 32).storeBit(false);
    // The logical time of the last transaction, then the balance in minor units, 2000000000 being
    // 2 coins at nine decimals, and no extra currencies.
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    // The first bit marks the account as active; its state follows with no split depth, no special
    // flags, the throwing code and an empty data cell. The line after adds the missing library.
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(program.build()).storeMaybeRef(CellBuilder().build());
    b.storeMaybeRef(nullptr);
    return b.build();
}

class WalletRepositoryOnTheCore : public ::testing::Test {
protected:
    // Puts the transport in place before any test touches the repository. The strategy's ticker
    // and nine decimals are also what the amount formatting in the transfer test depends on, and
    // the batch size of 15 lets the two wallets of the hostile-answer test share one batch.
    WalletRepositoryOnTheCore()
    {
        network.confirmAfterPolls = 2;
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
                messageClock)));
        TransportStrategy strategy;
        strategy.transport = transport;
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        strategy.nativeTokenDecimals = 9;
        await(transports.updateTransport(strategy));
        repository.walletsBatchSize = 15;
    }
    // Drains the workers and queued events before the members they may use are destroyed.
    ~WalletRepositoryOnTheCore() override { pump(); }

    // Zero-length waits and worker results both pass: the core's work on
    // the global thread pool is waited for, then its answer delivered.
    void pump()
    {
        for (int i = 0; i < 20; ++i) {
            clock.advance(0ms);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    // Runs a task to its end on the fake clock, letting workers finish; the
    // clock itself does not move on.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return quelt::test::runToEnd(clock, std::move(task), std::chrono::seconds(30));
    }

    // The key pair's seed stays with the wallet so that a test can sign for it. The address is
    // held in two forms because the repository takes the asset's address while the network is
    // keyed by StdAddress.
    struct Wallet {
        QByteArray seed;
        PublicKey key;
        TonWalletAsset asset;
        StdAddress std;
    };
    // The seed is one byte repeated 32 times, so a different byte gives a different key and
    // address and the result is the same on every run. The balance is in minor units and is set on
    // the network at once, before a test subscribes to the wallet.
    Wallet everWallet(char seedByte, const char *balance)
    {
        Wallet w;
        w.seed = QByteArray(32, seedByte);
        w.key = PublicKey(QString::fromLatin1(crypto::Ed25519::publicKey(w.seed).toHex()));
        w.asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        w.asset.publicKey = w.key;
        w.asset.address = core.computeTonWalletAddress(w.key, w.asset.contract, 0);
        w.std = *StdAddress::parseRaw(w.asset.address.toRaw().toStdString());
        network.setBalance(w.std, BigInt::fromDecimal(balance));
        return w;
    }
    // The hash comes as hex and must be turned into raw bytes before signing, while the signature
    // goes back as base64. The wallet must be the one whose key was given to prepareTransfer, or
    // the signature will not match the message.
    SignedMessage sign(const Wallet &w, UnsignedMessage &message)
    {
        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(message.hash()));
        return message.sign(crypto::Ed25519::sign(w.seed, hash).toBase64().toStdString());
    }

    // One fake clock drives the message times, the network and the repository's waits, so a
    // message's expiry and the polling move together. It stands first because the members below
    // are built on it.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    std::shared_ptr<walletcore::transport::JrpcTransport> transport;
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core), &CurrencyRegistry::registerNativeCoin};
    Store storage;
    TonWalletTransactionStoreOf<Store> store{storage};
    NtpTime ntp{clock};
    TonWalletRepositoryImpl repository{core, transports, store, {}, ntp, clock};
};

TEST_F(WalletRepositoryOnTheCore, ATransferIsEstimatedSimulatedSentOnceAndAwaitedUntilTheNetworkMadeIt)
{
    const Wallet w = everWallet(0x31, "5000000000");
    run(repository.updateSubscriptions({{w.asset, false}}));
    const TonWalletState state = repository.walletsMap().at(w.asset.address);
    // Checked before the wallet is used, and it prints the reason when the subscription failed.
    ASSERT_TRUE(state.wallet) << state.errorText.toStdString();
    EXPECT_EQ(state.wallet->contractState().balance, BigInt::fromDecimal("5000000000"));
    // 5000000000 minor units at the nine decimals given to the transport strategy are 5 whole
    // coins, and no trailing zeros are shown.
    EXPECT_EQ(Money::ofRegistered(MinorUnits(state.wallet->contractState().balance.toString()),
                                  QStringLiteral("EVER"))
                  .formatWithSymbol(),
              QStringLiteral("5 EVER"));

    const Address destination(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    UnsignedMessage message = run(repository.prepareTransfer(
        w.asset.address, {TonWalletTransferParams{{}, destination, BigInt(1000000000), false, {}, {}}}, w.key));
    // Kept for the end of the test, where it must equal the fees of the real transaction; that
    // holds only because the same message is estimated and sent.
    const BigInt fee = run(repository.estimateFees(w.asset.address, message));
    EXPECT_GT(fee, BigInt(0));

    const TransactionTreeSimulation clean = run(repository.simulateTransactionTree(w.asset.address, message));
    EXPECT_TRUE(clean.clean()) << (clean.failure ? clean.failure->toStdString() : "errors");

    const SignedMessage signedMessage = sign(w, message);
    // Both sends are started before anything is pumped, so the second can come while the first is
    // still under way. They must end with the same pending transaction, one network message and
    // one stored entry.
    Running<PendingTransaction> first(
        repository.sendUnawaited(w.asset.address, BigInt(1000000000), destination, signedMessage));
    Running<PendingTransaction> again(
        repository.sendUnawaited(w.asset.address, BigInt(1000000000), destination, signedMessage));
    pump();
    ASSERT_TRUE(first.done() && again.done()) << first.errorText() << again.errorText();
    EXPECT_EQ(first.value(), again.value());
    EXPECT_EQ(network.sentMessages(), 1) << "one message on the network";
    EXPECT_EQ(storage.pendingTransactions().value().begin()->second.size(), 1u);

    // The node answers pages scrambled, with another account's transaction.
    network.scramblePages = true;
    const auto &fixture = quelt::test::ChainFixture::get();
    // A real transaction of some other account, mixed into the pages so that the repository has to
    // tell it from the wallet's own.
    network.foreignTransactions = {fixture.transactions.at(fixture.busiest).front()};
    Running<Transaction> waited(repository.waitSending(w.asset.address, first.value()));
    pump();
    // Five steps of 2 seconds give the wait 10 seconds, while the network confirms after two
    // polls, about 4 seconds at the intensive interval.
    for (int i = 0; i < 5 && !waited.done(); ++i) {
        clock.advance(2s);
        pump();
    }
    ASSERT_TRUE(waited.done()) << "confirmed within a few intensive intervals";
    ASSERT_FALSE(waited.failed()) << waited.errorText();
    EXPECT_EQ(network.confirmations(), 1);
    // Ties the transaction found to the message signed above, so a transaction of another origin
    // cannot pass for it.
    EXPECT_EQ(waited.value().inMessage.hash.toStdString(), signedMessage.hash);
    EXPECT_FALSE(waited.value().aborted);
    EXPECT_EQ(waited.value().totalFees, fee) << "the estimate is what the network charged";
    // The wallet's entry stays in the map with an empty list, which is why begin() can still be
    // read here.
    EXPECT_TRUE(storage.pendingTransactions().value().begin()->second.empty()) << "no longer pending";
    // Only the wallet's own transaction is kept as found.
    const auto &found = storage.foundTransactions().value();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(found.begin()->second.size(), 1u);
    EXPECT_EQ(found.begin()->second[0].transaction, waited.value());
    EXPECT_EQ(found.begin()->first.address, w.asset.address);
    // Bounds for the balance: 5000000000 less the 1000000000 sent leaves 4000000000, and the fee
    // brings the upper limit below that. The lower limit allows all charges together to take less
    // than 10000000, a hundredth of a coin.
    const BigInt left = *network.balanceOf(w.std);
    // Besides the transaction's fees the sender pays the forwarding of its
    // outgoing message.
    EXPECT_LE(MinorUnits(left.toString()), MinorUnits("4000000000") - MinorUnits(fee.toString()))
        << "the amount and the estimated fee went out";
    EXPECT_GT(MinorUnits(left.toString()), MinorUnits("3990000000"));
}

// A network too slow for the message: the wait ends at the expiry, the
// network later refuses the stale message, and the wallet's store moves it
// from pending to expired.
TEST_F(WalletRepositoryOnTheCore, AMessageTheNetworkTakesTooLongForExpires)
{
    const Wallet w = everWallet(0x35, "5000000000");
    // The network would need more polls than fit before the message expires, so the wait must end
    // through the expiry and not through a transaction.
    network.confirmAfterPolls = 40; // about 80 seconds of intensive polling
    run(repository.updateSubscriptions({{w.asset, false}}));
    const Address destination(QStringLiteral("0:") + QString(64, QLatin1Char('f')));
    UnsignedMessage message = run(repository.prepareTransfer(
        w.asset.address, {TonWalletTransferParams{{}, destination, BigInt(1000000000), false, {}, {}}}, w.key));
    const SignedMessage signedMessage = sign(w, message);
    const PendingTransaction pending =
        run(repository.sendUnawaited(w.asset.address, BigInt(1000000000), destination, signedMessage));

    Running<Transaction> waited(repository.waitSending(w.asset.address, pending));
    pump();
    int seconds = 0;
    // The limit of 120 seconds only keeps a wait that never ends from hanging the test; the expiry
    // is expected at about half of that.
    while (!waited.done() && seconds < 120) {
        clock.advance(2s);
        seconds += 2;
        pump();
    }
    ASSERT_TRUE(waited.done());
    EXPECT_TRUE(waited.failedWith<MessageExpiredException>()) << waited.errorText();
    // Time moves in steps of 2 seconds, so an expiry after 60 seconds is noticed at 60 or one step
    // later, at 62.
    EXPECT_GE(seconds, 60);
    EXPECT_LE(seconds, 62) << "the wait ends at the expiry, not later";
    EXPECT_EQ(network.confirmations(), 0);

    // The wallet's own polling goes on; the network's late attempt is
    // refused and the core gives the message up.
    run(repository.startPolling(w.asset.address));
    // The network counts polls, so each round advances the clock and also refreshes the wallet
    // directly, until the count at which it tries the message is reached. Forty rounds are a
    // ceiling, and the first refusal ends the loop.
    for (int i = 0; i < 40 && network.refusals() == 0; ++i) {
        clock.advance(10s);
        pump();
        const auto wallet = repository.walletsMap().at(w.asset.address).wallet;
        run(wallet->refresh());
    }
    EXPECT_EQ(network.refusals(), 1);
    EXPECT_EQ(network.confirmations(), 0);
    // The refusal has to travel from the core through the repository to the storage, so a few more
    // polling rounds are allowed for it.
    for (int i = 0; i < 5 && storage.expiredTransactions().value().empty(); ++i) {
        clock.advance(10s);
        pump();
    }
    ASSERT_FALSE(storage.expiredTransactions().value().empty()) << "moved to the expired list";
    const auto &expired = storage.expiredTransactions().value().begin()->second;
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].transaction.messageHash.toStdString(), signedMessage.hash);
    EXPECT_TRUE(storage.pendingTransactions().value().begin()->second.empty());
    // The balance is unchanged to the last unit: a refused message makes no transaction and so
    // costs no fee either.
    EXPECT_EQ(network.balanceOf(w.std), BigInt::fromDecimal("5000000000")) << "nothing left the wallet";
}

TEST_F(WalletRepositoryOnTheCore, ASimulationListsAFailingReceiverAndSaysWhenItCannotRun)
{
    const Wallet w = everWallet(0x32, "5000000000");
    StdAddress receiver;
    receiver.workchain = 0;
    receiver.id.fill(0x42);
    // The receiver has to exist with its throwing code before the simulation, which reads the
    // accounts from the network.
    network.setAccount(receiver, throwingAccount(receiver, 50), 1);
    run(repository.updateSubscriptions({{w.asset, false}}));

    const Address to(QString::fromStdString(receiver.toRaw()));
    UnsignedMessage message = run(repository.prepareTransfer(
        w.asset.address, {TonWalletTransferParams{{}, to, BigInt(100000000), true, {}, {}}}, w.key));
    const TransactionTreeSimulation failing = run(repository.simulateTransactionTree(w.asset.address, message));
    // The simulation itself succeeded; a receiver that fails is a result listed in errors, not a
    // failure to run.
    ASSERT_TRUE(failing.ran()) << failing.failure->toStdString();
    ASSERT_EQ(failing.errors.size(), 1u);
    EXPECT_EQ(failing.errors[0].address, to);
    // The receiver's address is made of the digits 42 repeated, so a 50 in the dump does not come
    // from the address.
    EXPECT_NE(failing.errors[0].toJson().dump().find("50"), std::string::npos) << failing.errors[0].toJson().dump();

    // A network that cannot show the accounts: nothing ran, and that is
    // what the answer says.
    network.intercept = [](const Json &request) -> std::optional<QString> {
        if (request.value("method", std::string()) == "getContractState")
            return QStringLiteral(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32000,"message":"node is syncing"}})");
        return std::nullopt;
    };
    // The message simulated above is used again, so the only thing that changed between the two
    // answers is the network.
    const TransactionTreeSimulation blind = run(repository.simulateTransactionTree(w.asset.address, message));
    EXPECT_FALSE(blind.ran());
    // An empty error list is therefore not proof of a clean transfer; a caller has to ask ran() or
    // clean().
    EXPECT_TRUE(blind.errors.empty());
}

// Hostile answers for one wallet of a batch fail that wallet alone; during
// polling they stop the queue and leave the wallet as it was.
TEST_F(WalletRepositoryOnTheCore, HostileAnswersReachTheBatchesAndThePollingWithoutHarm)
{
    const Wallet good = everWallet(0x33, "3000000000");
    const Wallet bad = everWallet(0x34, "4000000000");
    // The raw form of the address is what a request carries, so the interceptors compare against
    // it to pick out this wallet's requests.
    const std::string badRaw = bad.std.toRaw();
    struct Case {
        const char *name;
        QString answer;
    };
    // The answers fail at different depths: text cut off in the middle, a valid reply with an
    // unknown type, a valid reply whose cell is not an account, and a proper error reply. The
    // polling part below takes the third by its index, so the order matters.
    const std::vector<Case> cases{
        {"not JSON", QStringLiteral("{\"result\": [\"te6cc")},
        {"a state of an unknown kind",
         QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":{"type":"ghost","timings":{"genLt":"1","genUtime":1}}})")},
        {"an account that is no account",
         QStringLiteral(R"({"jsonrpc":"2.0","id":1,"result":{"type":"exists","account":"te6ccgEBAQEAAgAAAA==",)"
                        R"("lastTransactionId":{"isExact":true,"lt":"1"},"timings":{"genLt":"1","genUtime":1}}})")},
        {"an error", QStringLiteral(R"({"jsonrpc":"2.0","id":1,"error":{"code":-1,"message":"rate limited"}})")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is copied into the closure, which the network keeps beyond this statement.
        // Returning nullopt lets a request through to the network's normal handling, so the good
        // wallet is served as usual.
        network.intercept = [badRaw, answer = c.answer](const Json &request) -> std::optional<QString> {
            const Json &params = request.value("params", Json::object());
            // The object check comes first because value() throws on any other kind of JSON, and
            // parameters need not be an object.
            if (params.is_object() && params.value("address", std::string()) == badRaw)
                return answer;
            return std::nullopt;
        };
        run(repository.updateSubscriptions({{good.asset, false}, {bad.asset, false}}));
        ASSERT_EQ(repository.walletsMap().size(), 2u);
        EXPECT_TRUE(repository.walletsMap().at(good.asset.address).wallet);
        // A reference into the repository's map, so it is read before the subscriptions are
        // emptied at the end of the round.
        const TonWalletState &failed = repository.walletsMap().at(bad.asset.address);
        EXPECT_FALSE(failed.wallet);
        EXPECT_FALSE(failed.errorText.isEmpty());
        // Drops both wallets, so the next case creates them anew and cannot pass on a wallet left
        // from this one.
        run(repository.updateSubscriptions({}));
    }

    // Polling: a bad answer fails one refresh, stops the queue and keeps
    // the wallet's state.
    network.intercept = nullptr;
    // Subscribed with the interception off, because this part needs a wallet that came up properly
    // before the bad answer arrives.
    run(repository.updateSubscriptions({{bad.asset, false}}));
    run(repository.startPolling(bad.asset.address));
    const auto wallet = repository.walletsMap().at(bad.asset.address).wallet;
    ASSERT_TRUE(wallet);
    // A copy of the state, to be compared after the failed refresh; the pointer above likewise
    // lets the wallet itself be examined then.
    const ContractState before = wallet->contractState();
    network.intercept = [badRaw, answer = cases[2].answer](const Json &request) -> std::optional<QString> {
        const Json &params = request.value("params", Json::object());
        if (params.is_object() && params.value("address", std::string()) == badRaw)
            return answer;
        return std::nullopt;
    };
    // Moves past one polling interval, so a refresh runs and meets the bad answer.
    clock.advance(10s);
    pump();
    EXPECT_FALSE(repository.isPolling(bad.asset.address)) << "a failed refresh stops the queue";
    EXPECT_EQ(wallet->contractState(), before);
    EXPECT_FALSE(wallet->isDisposed());
}

} // namespace
} // namespace quelt::kestrom
