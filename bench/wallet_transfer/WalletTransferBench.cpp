// The service fee on time: a native transfer prepared on the program's own
// core (the transfer and fee messages, the external call and the state
// init of a sender not yet deployed), and the token fee at a price in and
// out of its dollar bounds, on its own and through the fee service.
#include "LoopbackNetwork.h"
#include "Running.h"

#include <KestromCore.h>
#include <ServiceFee.h>
#include <WalletFeeService.h>
#include <network/CommonTransportStrategy.h>
#include <storage/TransactionStores.h>

#include <CurrencyRegistry.h>
#include <Ed25519.h>
#include <FakeClock.h>
#include <abi/EverWallet.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;
using namespace quelt;
using namespace quelt::kestrom;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;

constexpr std::int64_t kNow = 1765000137;
using Store = TonWalletStorageService<FoundTonTransaction>;

template <typename T>
T runUntilDone(QCoro::Task<T> task, FakeClock &clock)
{
    Running<T> running(std::move(task));
    for (int i = 0; i < 100000 && !running.done(); ++i) {
        clock.advance(0ms);
        QCoreApplication::processEvents();
    }
    if (!running.done() || running.failed())
        throw std::runtime_error("not done: " + running.errorText());
    if constexpr (!std::is_void_v<T>)
        return std::move(const_cast<T &>(running.value()));
}

class PricedTokens final : public ITransferTokens {
public:
    std::vector<TransferToken> systemTokens(const QString &) const override { return {}; }
    QCoro::Task<std::optional<TransferToken>> tokenContract(walletcore::Address) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> usdPrice(walletcore::Address) override
    {
        std::optional<QString> price = QStringLiteral("2");
        co_return price;
    }
};

class NoTokenTransactions final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, walletcore::Address, walletcore::Address,
                                           std::vector<FoundTokenTransaction>) override
    {
        co_return;
    }
};

// The fee service on the program's own core against a network in memory,
// with an EverWallet sender that holds coins but is not deployed.
struct World {
    World()
    {
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        auto transport = std::shared_ptr<walletcore::transport::JrpcTransport>(runUntilDone(
            walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), QStringLiteral("mainnet"),
                                                              QStringLiteral("Main"), settings),
                messageClock),
            clock));
        const ConnectionData connection = ConnectionData::jrpcCustom(
            ntp, QStringLiteral("Main"), QStringLiteral("mainnet"), settings.endpoint, {}, {}, QStringLiteral("EVER"));
        TransportStrategy strategy = CommonTransportStrategy::fromData(
            connection, transport, ConnectionTransportData::custom(QStringLiteral("Main"), QStringLiteral("everscale")),
            {});
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        runUntilDone(transports.updateTransport(strategy), clock);

        const QByteArray seed(32, 0x61);
        const QByteArray publicKey = crypto::Ed25519::publicKey(seed);
        walletcore::abi::PublicKeyBytes bytes{};
        std::copy(publicKey.begin(), publicKey.end(), bytes.begin());
        const auto address = walletcore::abi::EverWallet::address(bytes);
        network.setBalance(address, walletcore::BigInt::fromDecimal("500000000000"));
        walletcore::keystore::KeyAccount account;
        account.account.tonWallet.address = walletcore::Address(QString::fromStdString(address.toRaw()));
        account.account.tonWallet.publicKey = walletcore::PublicKey(QString::fromLatin1(publicKey.toHex()));
        account.account.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
        account.publicKey = account.account.tonWallet.publicKey;
        active = account;
        runUntilDone(tonWallets.updateSubscriptions({{account.account.tonWallet, false}}), clock);
        CurrencyRegistry::instance().registerCurrency(CurrencyKey::ofToken(token.root.toRaw()),
                                                      Currency::withDecimals(QStringLiteral("QLT"), 9));
    }

    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    NtpTime ntp{clock};
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core),
                                       &CurrencyRegistry::registerNativeCoin};
    Store storage;
    TonWalletTransactionStoreOf<Store> store{storage};
    TonWalletRepositoryImpl tonWallets{core, transports, store, {}, ntp, clock};
    NoTokenTransactions tokenStore;
    TokenWalletRepositoryImpl tokenWallets{transports, {}, tokenStore, clock};
    PricedTokens prices;
    std::optional<walletcore::keystore::KeyAccount> active;
    WalletFeeService fees{TransferHub{core, transports, tonWallets, tokenWallets, {}}, [this] { return active; },
                          prices, FeeRecipients::read(FeeRecipientSettings{})};
    TransferToken token{walletcore::Address(QStringLiteral("0:") + QString(64, QLatin1Char('5'))),
                        QStringLiteral("QLT"), QStringLiteral("Quelt Token"), 9, std::nullopt, std::nullopt};
};

// Target: under 2 ms per prepared transfer.
void BM_PrepareTon(benchmark::State &state)
{
    World world;
    const walletcore::Address destination(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    for (auto _ : state) {
        UnsignedMessage message = runUntilDone(
            world.fees.prepareTon(walletcore::BigInt(5000000000), QStringLiteral("thanks"), destination), world.clock);
        benchmark::DoNotOptimize(message.hash());
    }
}
BENCHMARK(BM_PrepareTon)->Unit(benchmark::kMicrosecond);

// Target: under 50 µs per token fee.
void BM_TokenFeeArithmetic(benchmark::State &state)
{
    const MinorUnits amounts[] = {MinorUnits("10000000000"), MinorUnits("1000000000"), MinorUnits("1000000000000"),
                                  MinorUnits("123456789012345678901234567890")};
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service_fee::tokenFee(amounts[i++ % 4], 9, 2.0));
    }
}
BENCHMARK(BM_TokenFeeArithmetic)->Unit(benchmark::kMicrosecond);

void BM_TokenFeeThroughTheService(benchmark::State &state)
{
    World world;
    const walletcore::BigInt amount = walletcore::BigInt::fromDecimal("1000000000");
    for (auto _ : state) {
        benchmark::DoNotOptimize(runUntilDone(world.fees.queltFeeToken(world.token, amount), world.clock));
    }
}
BENCHMARK(BM_TokenFeeThroughTheService)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
