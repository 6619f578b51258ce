// The native-coin wallet repository at scale and on time: a thousand
// wallets subscribed in groups of 15 on the scriptable core (one map
// publication per subscribed wallet), and a sent transfer seen confirmed on
// the program's own core within one intensive polling interval.
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "Running.h"
#include "WalletBench.h"

#include <KestromCore.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <storage/TransactionStores.h>

#include <Ed25519.h>
#include <FakeClock.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::bench::runUntilDone;
using walletcore::Json;

constexpr std::int64_t kNow = 1765000137;
using Store = TonWalletStorageService<FoundTonTransaction>;

// The clock, the network, the transport and the asset list are shared by the iterations. The core,
// the storage and the repository are new in each, so every iteration subscribes all the wallets
// from nothing.
void BM_ThousandWalletsInGroupsOfFifteen(benchmark::State &state)
{
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    LoopbackNetwork network{clock};
    const auto transport = bench::loopbackJrpcTransport(network, messageClock);
    std::vector<std::pair<TonWalletAsset, bool>> assets;
    for (int i = 0; i < 1000; ++i) {
        TonWalletAsset asset;
        // Gives addresses that differ only in their last digits: wallet 999 ends in "3e7".
        // Duplicates would break the check for 1000 map entries below.
        asset.address = Address(QStringLiteral("0:%1").arg(i, 64, 16, QLatin1Char('0')));
        // All the wallets share this key, and the core is scripted to report the same 64 letters
        // and the same wallet type, so what it says of a wallet agrees with its asset.
        asset.publicKey = PublicKey(QString(64, QLatin1Char('a')));
        asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        assets.emplace_back(asset, true);
    }
    double publications = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quelt::kestrom::test::FakeKestromCore core;
        // The core gives these answers for whichever wallet is asked about. They have to be in
        // place before the repository starts subscribing.
        core.answer("tonWallet.walletType", walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet).toJson());
        core.answer("tonWallet.workchain", 0);
        core.answer("tonWallet.publicKey", std::string(64, 'a'));
        core.answer("tonWallet.contractState",
                    {{"balance", "1"}, {"genTimings", {{"genLt", "1"}, {"genUtime", kNow}}}, {"isDeployed", true}});
        core.answer("tonWallet.pendingTransactions", Json::array());
        core.answer("tonWallet.pollingMethod", 0);
        core.answer("tonWallet.unconfirmedTransactions", Json::array());
        core.answer("tonWallet.custodians", nullptr);
        core.answer("tonWallet.details", {{"requires_separate_deploy", false}, {"min_amount", "1"},
                                          {"supports_payload", true}, {"supports_multiple_owners", false},
                                          {"expiration_time", 60}, {"required_confirmations", nullptr}});
        TransportRepositoryImpl transports(core, [&core](auto) { return core.makeTransport(); }, {});
        const TransportStrategy strategy = bench::everStrategy(transport);
        // The transport is published before the repository is built on it, and the Running object
        // keeps the task alive meanwhile.
        Running<void> published(transports.updateTransport(strategy));
        Store storage;
        TonWalletTransactionStoreOf<Store> store(storage);
        NtpTime ntp(clock);
        TonWalletRepositoryImpl repository(core, transports, store, {}, ntp, clock);
        // 1000 wallets make 66 full groups of 15, which is 990 wallets, and a last group of 10.
        // Set before updateSubscriptions, which does the grouping.
        repository.walletsBatchSize = 15;
        int heard = 0;
        repository.walletsMapStream().listen([&heard](const SharedWalletsMap &) { ++heard; });
        // Drops what the listener may have heard on attaching, so the count covers the update
        // alone.
        heard = 0;
        state.ResumeTiming();

        // Only the update and the pumping that carries it to its end are timed.
        Running<void> update(repository.updateSubscriptions(assets));
        runUntilDone(update, clock);

        state.PauseTiming();
        // A map of another size means that some wallet failed to subscribe, and the time would
        // then describe less work than the name promises.
        if (repository.walletsMap().size() != 1000)
            state.SkipWithError("not every wallet subscribed");
        // Replaced in every iteration, so the counter reported at the end is that of the last one,
        // not a sum.
        publications = heard;
        // Closes the thousand subscriptions while the timer stands and while the core and
        // transports they use still exist.
        repository.closeAllSubscriptions();
        state.ResumeTiming();
    }
    state.counters["mapPublications"] = publications;
}
BENCHMARK(BM_ThousandWalletsInGroupsOfFifteen)->Unit(benchmark::kMillisecond);

// Two clocks are at work here. The benchmark's own time is the real time spent on the send and the
// pumping; msToConfirm is read from the fake clock and tells how long a user would wait, however
// fast the machine is.
void BM_TransferConfirmedWithinOneIntensiveInterval(benchmark::State &state)
{
    double fakeMs = 0;
    double polls = 0;
    // Changes the seed in each iteration: 32 bytes of 1, then 32 bytes of 2 and so on, giving a
    // new key and a new wallet address every time.
    char seedByte = 1;
    for (auto _ : state) {
        state.PauseTiming();
        FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
        walletcore::abi::MessageClock messageClock{clock};
        KestromCore core{messageClock};
        LoopbackNetwork network{clock};
        network.confirmAfterPolls = 1;
        TransportRepositoryImpl transports(core, TransportRepositoryImpl::bindingTo(core), {});
        const TransportStrategy strategy = bench::everStrategy(bench::loopbackJrpcTransport(network, messageClock));
        Running<void> published(transports.updateTransport(strategy));
        Store storage;
        TonWalletTransactionStoreOf<Store> store(storage);
        NtpTime ntp(clock);
        TonWalletRepositoryImpl repository(core, transports, store, {}, ntp, clock);

        const QByteArray seed(32, seedByte++);
        const PublicKey key(QString::fromLatin1(crypto::Ed25519::publicKey(seed).toHex()));
        TonWalletAsset asset;
        asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        asset.publicKey = key;
        // The address follows from the key and the wallet type, so both must be set first; a
        // made-up address would not belong to the key that signs below.
        asset.address = core.computeTonWalletAddress(key, asset.contract, 0);
        // Five coins at nine decimals, for a transfer of one coin, which leaves ample room for the
        // fees. The balance is set before the subscription, so the first state read already finds
        // it.
        network.setBalance(*walletcore::StdAddress::parseRaw(asset.address.toRaw().toStdString()),
                           walletcore::BigInt::fromDecimal("5000000000"));
        Running<void> subscribed(repository.updateSubscriptions({{asset, false}}));
        // The wallet has to be subscribed before a transfer is prepared from it, and each of these
        // steps is run to its end before the next one uses its result.
        runUntilDone(subscribed, clock);
        const Address to(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
        Running<UnsignedMessage> prepared(repository.prepareTransfer(
            asset.address, {TonWalletTransferParams{{}, to, walletcore::BigInt(1000000000), false, {}, {}}}, key));
        runUntilDone(prepared, clock);
        // Takes the const off the message held by prepared. The reference points into that object,
        // so prepared must outlive it.
        UnsignedMessage &message = const_cast<UnsignedMessage &>(prepared.value());
        // The hash comes as hexadecimal text, but the signature is made over its raw bytes; it is
        // then handed back as base64. Signing the text itself would give a signature that does not
        // match the message.
        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(message.hash()));
        const SignedMessage signedMessage = message.sign(crypto::Ed25519::sign(seed, hash).toBase64().toStdString());
        // Subscribing and preparing may have read the account state already; subtracting this
        // count leaves only the reads made after the send.
        const int readsBefore = network.requests("getContractState");
        state.ResumeTiming();

        const auto start = clock.monotonic();
        Running<Transaction> sent(repository.send(asset.address, walletcore::BigInt(1000000000), to, signedMessage));
        // Gives up after 60 seconds of fake time, so a transfer that is never confirmed ends as an
        // error below and does not hang the run.
        while (!sent.done() && clock.monotonic() - start < 60s) {
            // Twenty rounds at a standing time let a chain finish in which a worker thread's
            // result arrives as an event and starts further work. If time moved on earlier, the
            // machine's own slowness would be counted as polling time.
            for (int i = 0; i < 20; ++i) {
                clock.advance(0ms);
                QThreadPool::globalInstance()->waitForDone();
                QCoreApplication::processEvents();
            }
            // Time moves in steps of 100 ms, which is also the precision of msToConfirm. Nothing
            // is added once the transfer is done: if it finishes after 20 steps, the figure is
            // 2000 and not 2100.
            if (!sent.done())
                clock.advance(100ms);
        }

        state.PauseTiming();
        // Catches both ends of a bad run: the 60 seconds used up with the send still pending, and
        // a send that finished with an error.
        if (!sent.done() || sent.failed())
            state.SkipWithError(("not confirmed: " + sent.errorText()).c_str());
        fakeMs = double((clock.monotonic() - start).count());
        polls = network.requests("getContractState") - readsBefore;
        state.ResumeTiming();
    }
    // Time on the polling clock from the send to the confirmation; one
    // intensive interval is 2000 ms.
    state.counters["msToConfirm"] = fakeMs;
    // Like msToConfirm, this holds the value of the last iteration only.
    state.counters["accountReads"] = polls;
}
// The count is fixed because each iteration pumps through many rounds of waiting; left to itself
// the library would choose the number from the measured time.
BENCHMARK(BM_TransferConfirmedWithinOneIntensiveInterval)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

// The transfer benchmark calls processEvents, which needs this application object to exist first.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
