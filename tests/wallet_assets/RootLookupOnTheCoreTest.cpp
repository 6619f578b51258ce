// Looking up token roots the lists do not have, on the program's own core
// against a network in memory that serves token contracts written for the
// tests (tests/peers/tvm/generate-token-contracts.js), with a loopback
// token-info server: what is read from the contract, what falls back to the
// token-info API, and what is remembered in the custom list.
#include "WalletAssetsFixture.h"

#include "LoopbackNetwork.h"
#include "OnFakeClock.h"

#include <AssetsService.h>
#include <BalanceService.h>
#include <BalanceStorageService.h>
#include <CurrenciesService.h>
#include <CurrencyConvertService.h>
#include <KestromCore.h>
#include <TokenWalletRepositoryImpl.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>

#include <Boc.h>
#include <CellBuilder.h>
#include <CurrencyRegistry.h>
#include <HttpTransport.h>
#include <WalletApis.h>
#include <WalletHttpClients.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>

namespace quelt::kestrom::test {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

// The fake clock starts here, 137 seconds after the 1765000000 that account() writes as the time
// storage was last paid, so the served accounts lie slightly in the past.
constexpr std::int64_t kNow = 1765000137;

// Parsed anew for each fixture object. The result has to be kept by the caller, as the fixture
// does in a member, because references are later taken into it.
Json vectors()
{
    std::ifstream in(QUELT_TOKEN_VECTORS);
    return Json::parse(in);
}

// Builds the account cell bit by bit in the TVM Account layout. The order and widths of the writes
// are the format itself: a field moved, dropped or widened shifts all that follows, and the reader
// would take code and data from the wrong place.
CellRef account(const StdAddress &address, const CellRef &code, const CellRef &data, std::uint64_t lt)
{
    CellBuilder b;
    // The leading bit says that the account exists; a zero here would mean no account at all.
    b.storeBit(true);
    // A standard address: tag 10, no anycast, a signed 8-bit workchain, then the id bytes.
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
    // Storage statistics as three variable-length integers: 1 cell, 100 bits and 0 public cells.
    // They are not counted from code and data.
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    // Time of the last storage payment in 32 bits, then an absent due payment.
    b.storeUint(1765000000, 32).storeBit(false);
    // Logical time of the last transaction, the balance and an empty set of extra currencies. With
    // 9 decimals, 2000000000 is 2 whole coins.
    b.storeUint(lt, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    // The first bit marks the account active, so a state init follows: no split depth, no special
    // flags, then optional references to code and data. The final null reference writes an absent
    // library.
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    return b.build();
}

Address addressOf(const Json &text) { return Address(QString::fromStdString(text.get<std::string>())); }
QString textOf(const Json &text) { return QString::fromStdString(text.get<std::string>()); }

// Each test gets a new fixture object, so accounts, custom tokens and recorded requests do not
// carry over. Members are built from top to bottom and many hold references to earlier ones, so
// their order matters; start() then has to run before a lookup.
class RootLookupOnTheCore : public ::testing::Test {
protected:
    // Puts the network in place in dependency order: accounts first, then a transport that can
    // read them, then the published strategy, and the assets service last, so that it starts with
    // a current network.
    void start(const QString &group, const QString &type)
    {
        // All accounts of the fixture are served whichever network is started. The logical time 5
        // is given twice, inside the cell and beside it, and the two should stay equal.
        for (const auto &entry : fixture["accounts"]) {
            const StdAddress address = *StdAddress::parseRaw(entry["address"].get<std::string>());
            network.setAccount(address,
                               account(address, Boc::fromBase64(entry["code"].get<std::string>()),
                                       Boc::fromBase64(entry["data"].get<std::string>()), 5),
                               5);
        }
        // Requests go through the client that the in-memory network hands out below, so nothing
        // has to listen at this endpoint.
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        // Qualified because the member named network hides the function of that name. Only the
        // network description is taken from the result; the core transport it carries is replaced
        // by the JSON-RPC one made next.
        const SharedStrategy described = test::network({.group = group, .type = type});
        TransportStrategy strategy;
        strategy.transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            run(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), group, group, settings), messageClock)));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        strategy.network = described->network;
        run(transports.updateTransport(strategy));
        assets.init();
    }

    // Drives a task to its end on the fake clock and gives its result. For a task without a result
    // the plain overload below is preferred over this template.
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return quelt::test::runToEnd(clock, std::move(task));
    }
    void run(QCoro::Task<void> task) { quelt::test::runToEnd(clock, std::move(task)); }
    const SharedStrategy &current() { return transports.currentTransport(); }

    // Has to stay above jetton and tip3, which are references into it and are bound in declaration
    // order.
    const Json fixture = vectors();
    const Json &jetton = fixture["expected"]["jetton"];
    const Json &tip3 = fixture["expected"]["tip3"];
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    // Joins the published strategy to the core: the binding passes transport changes to it, and
    // the last argument is the registry function for native coins.
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core),
                                       &CurrencyRegistry::registerNativeCoin};
    // Already listening once constructed, which is why it stands before tonApi: base() contains
    // the port chosen at that moment.
    LoopbackHttp server{{QStringLiteral("/token")}};
    matrix::QtHttpTransport httpTransport;
    WalletHttpClient http{httpTransport};
    TonApi tonApi{http, server.base()};
    TonRepository tonRepository{tonApi};
    CoreTokenRootLookup roots{core};
    FakeAccounts accounts;
    FakeDefaults defaults;
    // The TON wallet repository needs somewhere to put transactions. These overrides drop what
    // they are given, and a deletion reports that no pending transaction was found.
    struct NoTon final : ITonWalletTransactionStore {
        QCoro::Task<void> addPendingTransaction(Address, QString, int, walletcore::PendingTransactionWithData) override
        {
            co_return;
        }
        QCoro::Task<std::optional<walletcore::PendingTransactionWithData>> deletePendingTransaction(Address, QString,
                                                                                                   QString, int) override
        {
            co_return std::nullopt;
        }
        QCoro::Task<void> addExpiredTransaction(Address, QString, int, walletcore::PendingTransactionWithData) override
        {
            co_return;
        }
        QCoro::Task<void> addFoundTransactions(Address, QString, int, std::vector<FoundTonTransaction>) override
        {
            co_return;
        }
    } noTon;
    // Has to precede assets, which is handed the store; the constructor has already waited for the
    // store's init().
    StoreInFolder stored;
    // Declared last because it is built from the members above, and so it is also the first to be
    // destroyed. Its init() is left to start(), after a transport exists.
    AssetsService assets{{transports.currentTransportStream(), accounts, defaults, stored.store, http, tonRepository,
                          roots, clock}};
};

TEST_F(RootLookupOnTheCore, Tip3RootsAreReadFromTheContractAndRemembered)
{
    start(QStringLiteral("mainnet"), QStringLiteral("ever"));
    // The version, owner and supply checked below come from the contract in the fixture; the
    // loopback server is given no answer in this test and would reply 404.
    const auto found = run(assets.getTokenContractAsset(addressOf(tip3["root"]), current()));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, QStringLiteral("Quelt Token"));
    EXPECT_EQ(found->symbol, QStringLiteral("QLT"));
    EXPECT_EQ(found->decimals, 9);
    EXPECT_EQ(found->version, TokenWalletVersion::tip3);
    EXPECT_EQ(found->ownerAddress, addressOf(tip3["rootOwner"]));
    EXPECT_EQ(found->totalSupply, textOf(tip3["totalSupply"]));
    EXPECT_TRUE(found->isCustom);
    EXPECT_EQ(found->networkGroup, QStringLiteral("mainnet"));
    EXPECT_EQ(stored.store.getCustomTokenContractAssets(QStringLiteral("mainnet")).size(), 1);
    // Finding the token also makes its currency known to the shared registry, with the contract's
    // 9 decimals, so amounts of it can be formatted.
    EXPECT_EQ(CurrencyRegistry::instance().find(CurrencyKey::ofToken(found->address.toRaw()))->decimalDigits, 9);

    // A contract that is no root gives none and is not remembered.
    EXPECT_EQ(run(assets.getTokenContractAsset(addressOf(tip3["wallet"]), current())), std::nullopt);
    // Still the one entry from the first lookup: a failed lookup adds nothing to the custom list.
    EXPECT_EQ(stored.store.getCustomTokenContractAssets(QStringLiteral("mainnet")).size(), 1);
    EXPECT_TRUE(server.seen.empty()) << "TIP-3 roots never ask the token-info API";
}

TEST_F(RootLookupOnTheCore, JettonMastersTakeContentFirstAndTokenInfoAfter)
{
    start(QStringLiteral("ton"), QStringLiteral("ton"));
    // The name, symbol and decimals served here differ from those in the jetton's own content, so
    // the checks below show which source won for each of the two masters.
    server.answer = [](const LoopbackHttp::Seen &) {
        return json(R"({"address": "0:3333333333333333333333333333333333333333333333333333333333333333",
                        "name": "Info name", "symbol": "INFO", "decimals": 3, "imageUrl": "https://api.example/i.png"})");
    };
    const auto onChain = run(assets.getTokenContractAsset(addressOf(jetton["master"]), current()));
    ASSERT_TRUE(onChain);
    EXPECT_EQ(onChain->name, textOf(jetton["name"]));
    EXPECT_EQ(onChain->symbol, textOf(jetton["symbol"]));
    EXPECT_EQ(onChain->decimals, jetton["decimals"].get<int>());
    EXPECT_EQ(onChain->logoURI, textOf(jetton["image"])) << "the content's image is the logo";
    EXPECT_EQ(onChain->ownerAddress, addressOf(jetton["admin"]));
    // A jetton has no TIP-3 wallet version, so the field stays empty.
    EXPECT_EQ(onChain->version, std::nullopt);

    // Off-chain content names only its metadata document: the token-info
    // API fills in the rest, and the document's address is no logo.
    const auto offChain = run(assets.getTokenContractAsset(addressOf(fixture["accounts"][1]["address"]), current()));
    // This master is picked by position, as the second of the fixture's accounts, so reordering
    // the generated accounts would change what is tested.
    ASSERT_TRUE(offChain);
    EXPECT_EQ(offChain->symbol, QStringLiteral("INFO"));
    EXPECT_EQ(offChain->decimals, 3);
    EXPECT_EQ(offChain->logoURI, QStringLiteral("https://api.example/i.png"));
    EXPECT_NE(offChain->logoURI, textOf(jetton["offChainUri"]));
    // One entry per master: the token completed from the token-info API is remembered just like
    // the one read from the chain.
    EXPECT_EQ(stored.store.getCustomTokenContractAssets(QStringLiteral("ton")).size(), 2);
}

class NoTokenTransactions final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, Address, Address, std::vector<FoundTokenTransaction>) override
    {
        co_return;
    }
};

// Both fetches throw, so a price in the test can come only from the one it stores itself.
class NoPrices final : public ICurrenciesFetchStrategy {
public:
    QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString, QList<Address>, Address, QString, QString) override
    {
        throw std::runtime_error("not in these tests");
    }
    QCoro::Task<CustomCurrency> fetchCurrency(Address, QString, QString, QString) override
    {
        throw std::runtime_error("not in these tests");
    }
};

// A jetton wallet subscribed by the hub's token repository reaches the fiat
// value stream through the hub adapter: its balance in the jetton's own
// decimals, times the stored price.
TEST_F(RootLookupOnTheCore, SubscribedTokenWalletsGiveTheirFiatValue)
{
    start(QStringLiteral("ton"), QStringLiteral("ton"));
    // Token information with 6 decimals, the scale that the balance and the final product are
    // checked against.
    server.answer = [](const LoopbackHttp::Seen &) {
        return json(R"({"address": "0:3333333333333333333333333333333333333333333333333333333333333333",
                        "name": "Quelt Jetton", "symbol": "QJT", "decimals": 6})");
    };
    NoTokenTransactions noTransactions;
    // The factory ignores the token type it is given and makes a new jetton subscriber at each
    // call, which suffices because the test subscribes a single jetton.
    TokenWalletRepositoryImpl tokens(
        transports, [this](walletcore::GenericTokenType) -> std::shared_ptr<GenericTokenSubscriber> {
            return std::make_shared<JettonTokenWalletSubscriber>(core, tonRepository);
        },
        noTransactions, clock);
    NtpTime ntp(clock);
    // The callback gives an empty list of public keys, so no local key is known to this
    // repository.
    TonWalletRepositoryImpl tonWallets(core, transports, noTon, [] { return std::vector<PublicKey>{}; }, ntp, clock);
    HubWalletBalances wallets(tonWallets, tokens);
    // Connected before the subscription, so that no change signal is missed.
    int heard = 0;
    QObject::connect(&wallets, &IWalletBalances::tokensChanged, [&heard] { ++heard; });

    // Uses the same container folder as the general store, but has an init() of its own that must
    // finish before BalanceService reads from it.
    BalanceStorageService balanceStore(stored.containers);
    run(balanceStore.init());
    ManualAppLifecycleService lifecycle;
    NoPrices noPrices;
    CurrenciesService currencies({transports.currentTransportStream(), accounts, stored.store, lifecycle, noPrices,
                                  noPrices, clock});
    BalanceService balances(transports.currentTransportStream(), wallets, currencies, balanceStore);

    const Address owner = addressOf(jetton["owner"]), master = addressOf(jetton["master"]);
    // The stream is taken before the wallet is subscribed and the same object is read to the end,
    // so the later checks prove that changes reach a stream already handed out.
    auto value = balances.tokenWalletBalanceStream(owner, master);
    EXPECT_EQ(value->value(), std::nullopt) << "not subscribed, nothing stored";
    EXPECT_FALSE(wallets.tokenBalance(owner, master).subscribed);

    run(tokens.subscribeToken(owner, master));
    // At least one signal is required; the exact number is left open, since a subscription may
    // report more than one change.
    EXPECT_GT(heard, 0);
    const auto balance = wallets.tokenBalance(owner, master);
    // Asserted rather than expected, because the lines below dereference the optional amount.
    ASSERT_TRUE(balance.subscribed);
    ASSERT_TRUE(balance.money);
    EXPECT_EQ(balance.money->minorUnits(), MinorUnits(jetton["balance"].get<std::string>()));
    EXPECT_EQ(balance.money->currency().decimalDigits, 6);
    ASSERT_TRUE(value->value());
    EXPECT_EQ(*value->value(), FixedDecimal(0, 0)) << "subscribed, no price yet";

    // Saved straight to the store with no fetch; the value stream has to notice the change by
    // itself.
    stored.store.saveOrUpdateCurrency(CustomCurrency{master, QStringLiteral("2.5"), QStringLiteral("ton"), QStringLiteral("ton")});
    // The expected value is computed without rounding. A balance of 1500000 minor units at 6
    // decimals is 1.5, and 25 at 1 decimal is the price 2.5, which would give 3.75.
    EXPECT_EQ(*value->value(), exactProduct(FixedDecimal(balance.money->minorUnits(), 6), FixedDecimal(25, 1)));
    // Subscribing a token wallet does not subscribe the owner's native wallet.
    EXPECT_FALSE(wallets.nativeBalance(owner).subscribed);
    // Closed while the repository, the balance listeners and the fixture's core all still exist.
    tokens.closeAllTokenSubscriptions();
}

} // namespace
} // namespace quelt::kestrom::test
