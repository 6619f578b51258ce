// What a page's transfer costs the user in waiting: the send sheet's fees
// (the transfer with its service fee built and run on the transaction
// executor against the sender's state, a sender not yet deployed), and the
// work between Submit and the hand-over of the signed wallet call, with the
// signature itself left to a plain Ed25519 signer (the password hashing of
// a real key is measured by the wallet keys benchmark).
#include "EverSenderWorld.h"
#include "FakeInpageWallet.h"
#include "Running.h"

#include <GenericContractRepositoryImpl.h>
#include <JsonContainer.h>
#include <browser/InpageProvider.h>
#include <browser/InpageTransfers.h>
#include <transfer/TonWalletSendBloc.h>
#include <transfer/WalletFeeService.h>

#include <Await.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::bench::runUntilDone;

class NoTokens final : public ITransferTokens {
public:
    std::vector<TransferToken> systemTokens(const QString &) const override { return {}; }
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address) override { co_return std::nullopt; }
};

struct World : bench::EverSenderWorld {
    World() : EverSenderWorld(0x71) { active = account; }

    TransferHub hub()
    {
        return TransferHub{core, transports, tonWallets, tokenWallets,
                           [this](const walletcore::Address &address) -> std::optional<walletcore::keystore::KeyAccount> {
                               if (address == account.address())
                                   return account;
                               return std::nullopt;
                           }};
    }

    NoTokens tokens;
    std::optional<walletcore::keystore::KeyAccount> active;
    WalletFeeService fees{hub(), [this] { return active; }, tokens,
                          FeeRecipients::read({QStringLiteral("0:") + QString(64, QLatin1Char('a')),
                                               QStringLiteral("0:") + QString(64, QLatin1Char('b'))})};
    const walletcore::Address destination{QStringLiteral("0:") + QString(64, QLatin1Char('e'))};
};

// Target: the fees ready under 300 ms (median).
void BM_SendSheetFeesReady(benchmark::State &state)
{
    World world;
    for (auto _ : state) {
        TonWalletSendBloc bloc({world.account.address(), walletcore::BigInt(1000000000), std::nullopt,
                                world.destination, std::nullopt, std::nullopt},
                               world.hub(), world.fees);
        bloc.repackedDestination = world.destination;
        runUntilDone(bloc.dispatch(TonWalletSendPrepareEvent{}), world.clock);
        if (!std::holds_alternative<TonWalletSendReadyToSend>(bloc.state()))
            state.SkipWithError(bloc.stateText().toStdString().c_str());
        bloc.closeBloc();
    }
}
BENCHMARK(BM_SendSheetFeesReady)->Unit(benchmark::kMillisecond)->UseRealTime();

// Target: at most 50 ms above the password-hashed signature alone.
void BM_SubmitToHandOver(benchmark::State &state)
{
    World world;
    const QByteArray seed(32, 0x71);
    QTemporaryDir folder;
    json::JsonContainerStore containers{folder.path()};
    BrowserPermissionsStorageService store{containers};
    runUntilDone(store.init(), world.clock);
    ValueStream<SeedListDiffChange> seedChanges{SeedListDiffChange{}};
    PermissionsService permissions{store, seedChanges};
    BrowserApprovalsService approvals;
    GenericContractRepositoryImpl contracts{world.core, world.transports, world.ntp, world.clock};
    HubInpageTransfers transfers{world.fees, contracts};
    test::FakeInpageWallet wallet;
    wallet.coreInUse = &world.core;
    wallet.currentSignatureId = std::nullopt;
    wallet.signer = [seed](const QByteArray &hash, const walletcore::keystore::SignInputAuth &) {
        return QString::fromLatin1(crypto::Ed25519::sign(seed, hash).toBase64());
    };
    InpageProvider provider{{approvals, permissions, wallet, &transfers}, QStringLiteral("tab")};
    const QString origin = QStringLiteral("https://dapp.ever");
    runUntilDone(store.setPermissions(origin, Permissions{true, AccountInteraction{world.account.address(),
                                                                                   world.account.publicKey,
                                                                                   WalletContractType::everWallet}}),
                 world.clock);
    const int listener = approvals.listen([&](ApprovalRequest &request) {
        std::get<ApprovalRequestSendMessage>(request).completer.complete(
            {world.account.publicKey, walletcore::keystore::SignInputAuthPassword{QStringLiteral("pw")}});
    });
    const QJsonObject params{{"sender", world.account.address().address()},
                             {"recipient", world.destination.address()},
                             {"amount", "1000000000"},
                             {"bounce", false}};
    for (auto _ : state) {
        // A message of another millisecond each time: the same one is sent once.
        state.PauseTiming();
        world.clock.advance(1s);
        state.ResumeTiming();
        const QJsonValue result = runUntilDone(
            provider.call(QStringLiteral("sendMessageDelayed"), params, QUrl(QStringLiteral("https://dapp.ever/app"))),
            world.clock);
        benchmark::DoNotOptimize(result);
    }
    approvals.unlisten(listener);
}
BENCHMARK(BM_SubmitToHandOver)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
