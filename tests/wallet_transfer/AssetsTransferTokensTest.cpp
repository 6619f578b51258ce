// The service fee's token lists and prices over the asset services: the
// white list is the general store's system list of the asked group, a
// token contract comes from the lists or, failing them, from the network,
// and every price is asked afresh from the current network's price API;
// no price API, a failing one or no current network gives no price.
#include "WalletAssetsFixture.h"

#include <AssetsService.h>
#include <AssetsTransferTokens.h>
#include <CurrenciesService.h>
#include <HttpTransport.h>
#include <WalletApis.h>
#include <WalletHttpClients.h>

#include <map>

namespace quelt::kestrom::test {
namespace {

using quelt::test::await;

// Stands in for the network's token roots. A root that is not in the map throws, as does any
// jetton lookup, so the tokens found this way are exactly those a test has put in.
class Roots final : public ITokenRootLookup {
public:
    std::map<Address, RootTokenContractDetails> tip3;
    QCoro::Task<RootTokenContractDetails> tip3RootDetails(Address root, std::shared_ptr<CoreTransport>) override
    {
        const auto found = tip3.find(root);
        if (found == tip3.end())
            throw std::runtime_error("no root there");
        RootTokenContractDetails details = found->second;
        co_return details;
    }
    QCoro::Task<JettonRootData> jettonRootDetails(Address, std::shared_ptr<CoreTransport>) override
    {
        throw std::runtime_error("no jetton master there");
    }
};

// A price API that answers what the test sets, counting the questions.
class ScriptedPrices final : public ICurrenciesFetchStrategy {
public:
    // A root without an entry fails the same way as the failing flag does, so a test must set a
    // price before it expects one.
    std::map<Address, QString> prices;
    bool failing = false;
    // Counts single price requests, raised before the outcome is decided, so a failed request
    // counts too. Requests for a whole list are not counted.
    int asked = 0;
    QCoro::Task<QList<CustomCurrency>> fetchCurrencies(QString, QList<Address>, Address, QString, QString) override
    {
        co_return QList<CustomCurrency>{};
    }
    QCoro::Task<CustomCurrency> fetchCurrency(Address root, QString, QString group, QString type) override
    {
        ++asked;
        const auto found = prices.find(root);
        if (failing || found == prices.end())
            throw std::runtime_error("no price");
        CustomCurrency currency{root, found->second, type, group};
        co_return currency;
    }
};

class AssetsTransferTokensTest : public ::testing::Test {
protected:
    // The digit sets the address and the group decides which network's list the token belongs to.
    // Decimals are fixed at 9, so a token with another number did not come from here.
    static TokenContractAsset tokenOf(char digit, const char *symbol, const QString &group)
    {
        return TokenContractAsset{QStringLiteral("Token ") + QLatin1String(symbol),
                                  QLatin1String(symbol),
                                  9,
                                  rawAddress(digit),
                                  QStringLiteral("ever"),
                                  group,
                                  false,
                                  TokenWalletVersion::tip3,
                                  {},
                                  {},
                                  {},
                                  {}};
    }

    // A fixed time, so nothing in the test depends on when it runs.
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000000, Qt::UTC)};
    matrix::QtHttpTransport transport;
    WalletHttpClient http{transport};
    TonApi tonApi{http, QStringLiteral("https://tokens.example")};
    TonRepository tonRepository{tonApi};
    Roots roots;
    ScriptedPrices prices;
    // Kept apart from the other price source and left empty: a price asked here by mistake would
    // fail instead of passing unnoticed.
    ScriptedPrices tonPrices;
    // The test never sends a network through this subject; it changes the network through the
    // current member instead.
    Subject<SharedStrategy> transports;
    FakeAccounts accounts;
    FakeDefaults defaults;
    ManualAppLifecycleService lifecycle;
    StoreInFolder stored;
    // Takes most of the members above it, so it has to stay below them. The same holds for the
    // currencies and the tokens that follow.
    AssetsService assets{{transports, accounts, defaults, stored.store, http, tonRepository, roots, clock}};
    CurrenciesService currencies{{transports, accounts, stored.store, lifecycle, prices, tonPrices, clock}};
    SharedStrategy current;
    // The network is read through a function at the time of use, so assigning to current is enough
    // to switch it between two calls.
    AssetsTransferTokens tokens{stored.store, assets, currencies, [this] { return current; }};
};

TEST_F(AssetsTransferTokensTest, ListsComeFromTheStoreAndTheNetworkAndPricesAreAskedAfresh)
{
    const TokenContractAsset listed = tokenOf('1', "AAA", QStringLiteral("mainnet"));
    const TokenContractAsset venom = tokenOf('2', "VVV", QStringLiteral("venom_mainnet"));
    // Both groups are stored in one call, so the lists read below have to be separated by group on
    // reading.
    await(stored.store.updateSystemTokenContractAssets({listed, venom}));
    current = network({.priceApi = QStringLiteral("https://prices.example/v1")});

    const std::vector<TransferToken> white = tokens.systemTokens(QStringLiteral("mainnet"));
    // Two tokens are stored but only the one of the asked group comes back.
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].root, listed.address);
    // The transfer side carries the version as text, while the stored asset has it as an enum
    // value.
    EXPECT_EQ(white[0].version, QStringLiteral("Tip3"));
    EXPECT_EQ(tokens.systemTokens(QStringLiteral("venom_mainnet")).size(), 1u);

    // No root has been added to the lookup yet, so this answer can only come from the stored
    // lists.
    EXPECT_EQ(await(tokens.tokenContract(listed.address))->symbol, QStringLiteral("AAA"));
    // A root on no list is looked up on the network.
    RootTokenContractDetails details;
    details.name = QStringLiteral("Found Token");
    details.symbol = QStringLiteral("FND");
    // Differs from the 9 decimals of the listed tokens, so the check below shows the value came
    // from the looked-up root.
    details.decimals = 4;
    roots.tip3[rawAddress('3')] = details;
    const auto found = await(tokens.tokenContract(rawAddress('3')));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->symbol, QStringLiteral("FND"));
    EXPECT_EQ(found->decimals, 4);
    // The lookup throws for this root, and the caller gets an empty result and no exception.
    EXPECT_FALSE(await(tokens.tokenContract(rawAddress('4')))) << "no token there";

    // Each fee asks the price API again.
    prices.prices[listed.address] = QStringLiteral("2");
    EXPECT_EQ(await(tokens.usdPrice(listed.address)), QStringLiteral("2"));
    // The price changes between two requests for the same token; a kept price would still answer
    // 2.
    prices.prices[listed.address] = QStringLiteral("2.5");
    EXPECT_EQ(await(tokens.usdPrice(listed.address)), QStringLiteral("2.5"));
    EXPECT_EQ(prices.asked, 2);

    prices.failing = true;
    // The entry of 2.5 is still there, so the missing price is due to the failure alone, and it
    // arrives as an empty result.
    EXPECT_FALSE(await(tokens.usdPrice(listed.address))) << "a failing price API";
    prices.failing = false;
    // The failing flag is cleared first, so only the missing price API can explain the next empty
    // answer.
    current = network({});
    EXPECT_FALSE(await(tokens.usdPrice(listed.address))) << "a network without a price API";
    current.reset();
    EXPECT_FALSE(await(tokens.usdPrice(listed.address))) << "no network";
    // Without a network even a token on the stored list is not returned, although it was found at
    // the start.
    EXPECT_FALSE(await(tokens.tokenContract(listed.address)));
    // The two successful requests and the failing one make three. The last two price calls ended
    // before the price API was asked.
    EXPECT_EQ(prices.asked, 3);
}

} // namespace
} // namespace quelt::kestrom::test
