// The token lists and prices of the general store as the fee reads them:
// the white list is the system list of the asked group only, a token is
// found in the current group's system list, then in the user's own list,
// and a price is the stored one of that root in the current group.
#include <GeneralStorageService.h>
#include <JsonContainer.h>
#include <StoredTransferTokens.h>

#include <Await.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// The raw address is `digit` repeated 64 times in workchain 0, so each digit gives a distinct
// root. `symbol` also goes into the name and the logo link, which lets the checks tell entries
// apart.
TokenContractAsset token(char digit, const char *symbol, const QString &group, bool custom)
{
    TokenContractAsset asset;
    asset.name = QStringLiteral("Token ") + QLatin1String(symbol);
    asset.symbol = QLatin1String(symbol);
    asset.decimals = 6;
    asset.address = walletcore::Address(QStringLiteral("0:") + QString(64, QLatin1Char(digit)));
    // Any group other than "mainnet" gets the type "venom", which fits the two groups used below;
    // a third group would need its own case.
    asset.networkType = group == QLatin1String("mainnet") ? QStringLiteral("ever") : QStringLiteral("venom");
    asset.networkGroup = group;
    asset.isCustom = custom;
    asset.version = TokenWalletVersion::oldTip3v4;
    asset.logoURI = QStringLiteral("https://example.org/") + QLatin1String(symbol) + QStringLiteral(".png");
    return asset;
}

TEST(StoredTransferTokensTest, ListsAndPricesAreReadPerNetworkGroup)
{
    // Declared first and so destroyed last, after the containers and the store that work in this
    // folder.
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    GeneralStorageService store(containers);
    await(store.init());
    const QString mainnet = QStringLiteral("mainnet");
    const QString venom = QStringLiteral("venom_mainnet");
    const TokenContractAsset listed = token('1', "AAA", mainnet, false);
    const TokenContractAsset elsewhere = token('2', "BBB", venom, false);
    const TokenContractAsset own = token('3', "CCC", mainnet, true);
    // Both groups' tokens go in with one call; from then on their networkGroup is what separates
    // them.
    await(store.updateSystemTokenContractAssets({listed, elsewhere}));
    store.addCustomTokenContractAsset(own);
    CustomCurrency price;
    price.address = listed.address;
    price.price = QStringLiteral("2.5");
    price.networkType = QStringLiteral("ever");
    price.networkGroup = mainnet;
    store.saveOrUpdateCurrencies({price}, mainnet);

    // The lambda captures `group` by reference, so assigning to it later switches the current
    // group without building a new object.
    QString group = mainnet;
    StoredTransferTokens tokens(store, [&group] { return group; });

    const std::vector<TransferToken> white = tokens.systemTokens(mainnet);
    ASSERT_EQ(white.size(), 1u);
    EXPECT_EQ(white[0].root, listed.address);
    EXPECT_EQ(white[0].symbol, QStringLiteral("AAA"));
    EXPECT_EQ(white[0].name, QStringLiteral("Token AAA"));
    EXPECT_EQ(white[0].decimals, 6);
    EXPECT_EQ(white[0].logoUri, listed.logoURI);
    EXPECT_EQ(white[0].version, QStringLiteral("OldTip3v4"));
    EXPECT_EQ(tokens.systemTokens(venom).size(), 1u);
    EXPECT_TRUE(tokens.systemTokens(QStringLiteral("custom")).empty());

    // Compares the whole token, so the lookup by root must fill the same fields as the list does.
    EXPECT_EQ(await(tokens.tokenContract(listed.address)), white[0]);
    const auto custom = await(tokens.tokenContract(own.address));
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->symbol, QStringLiteral("CCC"));
    EXPECT_FALSE(await(tokens.tokenContract(elsewhere.address))) << "another group's token";

    EXPECT_EQ(await(tokens.usdPrice(listed.address)), QStringLiteral("2.5"));
    EXPECT_EQ(await(tokens.usdPrice(listed.address)), QStringLiteral("2.5")) << "asking again finds it again";
    // CCC was found as a token just above but no price was stored for it: being listed does not
    // imply a price.
    EXPECT_FALSE(await(tokens.usdPrice(own.address)));
    // After the switch the AAA price stored under mainnet is no longer found, while BBB, refused
    // above, now is.
    group = venom;
    EXPECT_FALSE(await(tokens.usdPrice(listed.address))) << "prices are per group";
    EXPECT_EQ(await(tokens.tokenContract(elsewhere.address))->symbol, QStringLiteral("BBB"));
}

} // namespace
} // namespace quelt::kestrom
