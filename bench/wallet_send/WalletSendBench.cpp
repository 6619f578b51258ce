// Preparing a coin transfer of the send popup on the program's own core,
// against a network in memory (so the network costs nothing): the fee and
// transfer messages, the external call with the state init of a sender not
// yet deployed, and then the whole preparation with the executor's fee
// estimate and the balance check. Then what the user waits for after
// confirming with the wallet password: the popup's send flow from the
// confirmation to the message taken by the network, signed by the keystore
// at the password cost the program uses.
#include "LoopbackNetwork.h"
#include "EverSenderWorld.h"
#include "OnFakeClock.h"

#include <WalletSendBLoC.h>
#include <WalletSendEverRepository.h>
#include <WalletSendExternalRepository.h>

#include <KestromCore.h>
#include <network/CommonTransportStrategy.h>
#include <storage/TransactionStores.h>

#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <abi/EverWallet.h>
#include <keystore/IKeyStoreStorage.h>
#include <keystore/NativeKeyStore.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::test::LoopbackNetwork;

template <typename T>
T finish(QCoro::Task<T> task, FakeClock &clock)
{
    return quelt::test::runToEnd(clock, std::move(task));
}

class NoTokens final : public ITransferTokens {
public:
    std::vector<TransferToken> systemTokens(const QString &) const override { return {}; }
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address) override { co_return std::nullopt; }
};

// An EverWallet sender that holds coins but has no code yet.
struct World : bench::EverSenderWorld {
    World() : EverSenderWorld(0x62) {}

    std::shared_ptr<walletsend::WalletSendEverRepository> repository()
    {
        walletsend::WalletSendEverRepository::Dependencies deps{
            hub, external, {}, {}, {}, ntp, clock};
        return std::make_shared<walletsend::WalletSendEverRepository>(std::move(deps), account, recipient);
    }

    NoTokens tokens;
    TransferHub hub{core, transports, tonWallets, tokenWallets, {}};
    WalletFeeService fees{hub, [this] { return std::optional(account); }, tokens,
                          FeeRecipients::read({QStringLiteral("0:") + QString(64, QLatin1Char('a')),
                                               QStringLiteral("0:") + QString(64, QLatin1Char('b'))})};
    std::shared_ptr<walletsend::WalletSendExternalRepository> external =
        std::make_shared<walletsend::WalletSendExternalRepository>(fees);
    QString recipient = QStringLiteral("0:") + QString(64, QLatin1Char('e'));
};

// The fee message, the transfer and the external call with the state init.
// Target: under 5 ms.
void BM_PrepareCoinMessage(benchmark::State &state)
{
    World world;
    const walletcore::Address destination(world.recipient);
    for (auto _ : state) {
        UnsignedMessage message = finish(world.external->prepareTon(walletcore::BigInt(1'500'000'000),
                                                                    QStringLiteral("thanks"), destination,
                                                                    world.account.address(), world.account.publicKey),
                                         world.clock);
        benchmark::DoNotOptimize(message.hash());
    }
}
BENCHMARK(BM_PrepareCoinMessage)->Unit(benchmark::kMicrosecond);

// The same with the executor's fee estimate, the balance and the service
// fee: what the popup waits for after Send.
void BM_PrepareCoinTransfer(benchmark::State &state)
{
    World world;
    const auto repository = world.repository();
    for (auto _ : state) {
        walletsend::WalletSendPrepareResult result =
            finish(repository->prepareTon(QStringLiteral("1.5"), QStringLiteral("thanks")), world.clock);
        benchmark::DoNotOptimize(result.fees);
    }
}
BENCHMARK(BM_PrepareCoinTransfer)->Unit(benchmark::kMicrosecond);

// The sender's key in the program's keystore, from a phrase, at the
// password cost the program uses; its EverWallet holds 500 coins.
struct KeystoreWorld : World {
    KeystoreWorld()
    {
        using namespace walletcore::keystore;
        keyStore = finish(NativeKeyStore::create(keyStorage, NativeKeyStore::Options{}), clock);
        const CreateKeyInput input = DerivedKeyCreateInputImport{std::nullopt, kPhrase, PasswordExplicit{kPassword}};
        finish(keyStore->addKey(signerOf(input), QString::fromUtf8(QJsonDocument(toJson(input)).toJson())), clock);
        const QList<KeyStoreEntry> entries = keyStore->entries();
        seedList = SeedList::build({entries.begin(), entries.end()}, std::vector<AccountList>{}, {});
        const QByteArray key = QByteArray::fromHex(entries.front().publicKey.toLatin1());
        walletcore::abi::PublicKeyBytes bytes{};
        std::copy(key.begin(), key.end(), bytes.begin());
        const auto address = walletcore::abi::EverWallet::address(bytes);
        network.setBalance(address, walletcore::BigInt::fromDecimal("500000000000"));
        account.account.tonWallet.address = walletcore::Address(QString::fromStdString(address.toRaw()));
        account.account.tonWallet.publicKey = walletcore::PublicKey(entries.front().publicKey);
        account.publicKey = account.account.tonWallet.publicKey;
        finish(tonWallets.updateSubscriptions({{account.account.tonWallet, false}}), clock);
    }

    std::shared_ptr<walletsend::WalletSendEverRepository> signingRepository()
    {
        walletsend::WalletSendEverRepository::Dependencies deps{
            hub,
            external,
            walletsend::WalletSendEverRepository::seedListSigner([list = seedList] { return list; }, *keyStore),
            {},
            [] {},
            ntp,
            clock};
        return std::make_shared<walletsend::WalletSendEverRepository>(std::move(deps), account, recipient);
    }

    static inline const QString kPhrase =
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");
    static inline const QString kPassword = QStringLiteral("correct horse");
    walletcore::keystore::MemoryKeyStoreStorage keyStorage;
    std::unique_ptr<walletcore::keystore::NativeKeyStore> keyStore;
    walletcore::keystore::SeedList seedList;
};

// From the user's confirmation in the send popup (the wallet password
// given) to the network taking the signed message: the expiry refreshed,
// the signature id read, the password checked and the key derived by the
// keystore, the signature, and the send. The preparation before it and the
// wait for the transaction after it are not timed. Target: under 1 s.
void BM_ConfirmedCoinTransferToTheNetwork(benchmark::State &state)
{
    KeystoreWorld world;
    int sent = world.network.sentMessages();
    for (auto _ : state) {
        state.PauseTiming();
        // A new second for every transfer: the wallet takes each call once.
        world.clock.advance(1s);
        walletsend::WalletSendBLoC bloc(world.signingRepository());
        bloc.setUncaughtErrorHandler([](std::exception_ptr) {});
        bloc.add(walletsend::event::SendToken{QStringLiteral("1.5"), std::nullopt, QStringLiteral("thanks")});
        quelt::test::pumpUntil(world.clock, [&] {
            return std::holds_alternative<walletsend::state::DetailsTon>(bloc.state());
        });
        const auto *details = std::get_if<walletsend::state::DetailsTon>(&bloc.state());
        if (!details) {
            state.SkipWithError("the transfer was not prepared");
            break;
        }
        const walletsend::event::ConfirmToken confirm{details->amount, details->amountMoney, details->unsignedMessage,
                                                      details->repackedDestination, KeystoreWorld::kPassword,
                                                      std::nullopt, details->comment};
        state.ResumeTiming();
        bloc.add(confirm);
        quelt::test::pumpUntil(world.clock, [&] { return world.network.sentMessages() > sent; });
        state.PauseTiming();
        if (world.network.sentMessages() <= sent) {
            state.SkipWithError("the message did not reach the network");
            break;
        }
        sent = world.network.sentMessages();
        // The transaction arrives before the next transfer is prepared.
        quelt::test::pumpUntil(world.clock, [&] {
            return std::holds_alternative<walletsend::state::SuccessToken>(bloc.state())
                || std::holds_alternative<walletsend::state::Error>(bloc.state());
        });
        if (!std::holds_alternative<walletsend::state::SuccessToken>(bloc.state())) {
            state.SkipWithError("the transfer did not succeed");
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConfirmedCoinTransferToTheNetwork)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
