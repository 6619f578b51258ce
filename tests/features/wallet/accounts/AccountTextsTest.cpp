// Amount texts, address short forms, icon addresses, the built-in token
// lists and the cross-chain token entries.

#include "BalanceText.h"
#include "ChainAccountProvider.h"
#include "EthereumAddress.h"
#include "IconUrls.h"
#include "TokenWhiteLists.h"
#include "TronAddress.h"
#include "WalletToken.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace quelt;
using chains::UInt256;

namespace {

UInt256 dec(const char *digits) { return *chains::uint256::fromDecimal(QString::fromLatin1(digits)); }

TEST(BalanceTexts, TokenAmountsAreShortestDoublesWithPointZeroAndExponentsBelowAMillionth)
{
    struct Case {
        const char *raw;
        unsigned decimals;
        const char *text;
    } cases[] = {
        {"1500000", 6, "1.5"},
        {"0", 6, "0.0"},
        {"0", 18, "0.0"},
        {"100000000000", 18, "1e-7"},       // 10^11 wei
        {"1000000000000", 18, "0.000001"},  // exactly 10^-6 stays decimal
        {"150000000000", 18, "1.5e-7"},
        {"250000000000000000", 18, "0.25"},
        {"12500", 3, "12.5"},
        {"7", 0, "7.0"},
        {"1000000000000000000000000000000000000000", 18, "1e+21"},
        {"123456789012345678901", 18, "123.45678901234568"},
        {"1", 77, "1e-77"},
        {"1", 78, "1e-78"},
        {"5", 400, "0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(balance_text::ofToken(dec(c.raw), c.decimals), QString::fromLatin1(c.text));
    }
    // Decimals no token could have still give a text.
    EXPECT_EQ(balance_text::ofToken(1, ~UInt256(0)), QStringLiteral("0.0"));
}

TEST(BalanceTexts, SunIsExactTrxWithAtMostSixPlaces)
{
    struct Case {
        const char *sun;
        const char *text;
    } cases[] = {
        {"1500000", "1.5"},
        {"1", "0.000001"},
        {"0", "0"},
        {"1000000", "1"},
        {"123456789", "123.456789"},
        {"100000010", "100.00001"},
        // Beyond what a double holds exactly.
        {"123456789012345678901234567", "123456789012345678901.234567"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sun);
        EXPECT_EQ(balance_text::ofSun(dec(c.sun)), QString::fromLatin1(c.text));
    }
}

TEST(AddressTexts, ShortFormKeepsSixLeadingAndFourTrailingCharacters)
{
    EXPECT_EQ(ChainAccountProvider::ellipse(QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94")),
              QStringLiteral("0x9858...da94"));
    EXPECT_EQ(ChainAccountProvider::ellipse(QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH")),
              QStringLiteral("TUEZSd...WYdH"));
    EXPECT_EQ(ChainAccountProvider::ellipse(QStringLiteral("0x1234")), QStringLiteral("0x1234"));
    EXPECT_EQ(ChainAccountProvider::ellipse(QStringLiteral("0x12345")), QStringLiteral("0x1234...2345"));
}

TEST(IconAddresses, OnlyHttpsWithoutCredentialsIsLoaded)
{
    struct Case {
        const char *url;
        bool loaded;
    } cases[] = {
        {"https://raw.example/assets/logo.png", true},
        {"http://raw.example/assets/logo.png", false},
        {"https://user:secret@raw.example/logo.png", false},
        {"https://user@raw.example/logo.png", false},
        {"file:///etc/passwd", false},
        {"qrc:/images/eth.png", false},
        {"data:image/png;base64,AAAA", false},
        {"javascript:alert(1)", false},
        {"https:///logo.png", false},
        {"", false},
        {"HTTPS://raw.example/logo.png", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(!loadableIconUrl(QString::fromLatin1(c.url)).isEmpty(), c.loaded);
    }
}

TEST(TokenLists, EthereumListHoldsTheMainnetContractsInOrder)
{
    const auto &list = ethereumWhiteList();
    const QStringList symbols = QStringLiteral(
        "ANT APIX BAT BHT BNT BTU CEL CHSB COMP CRO CRPT CVT DAI DATA DGTX DRGN DX EGR ELF ENJ EURS GNO GNT GT HEDG "
        "HOT HPT HT HUSD HYN IDEX KCS KNC LEND LEO LINK LRC MANA MATIC MCO MKR MOF NMR NPXS OKB OMG ORBS PAX PAXG POWR "
        "QNT RCN REN REP RLC RSR SNT SNX SOLVE SXP TMTG UBT USDC USDT WBTC XIN XSR ZB ZRX")
                                    .split(u' ');
    ASSERT_EQ(list.size(), symbols.size());
    QSet<QString> addresses;
    const QSet<QString> withoutIcon{"CRPT", "DATA", "DGTX", "GNT", "LEND", "RSR"};
    for (qsizetype i = 0; i < list.size(); ++i) {
        const WhiteListEthereumToken &entry = list.at(i);
        SCOPED_TRACE(entry.symbol.toStdString());
        EXPECT_EQ(entry.symbol, symbols.at(i));
        EXPECT_EQ(entry.noIcon, withoutIcon.contains(entry.symbol));
        // Each text is its own EIP-55 form.
        const auto parsed = chains::EthereumAddress::parse(entry.address);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(chains::EthereumAddress::checksummed(*parsed), entry.address);
        addresses.insert(entry.address);
        EXPECT_FALSE(entry.name.isEmpty());
    }
    EXPECT_EQ(addresses.size(), list.size());
    const auto usdt = findEthereumListed(QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7"));
    ASSERT_TRUE(usdt);
    EXPECT_EQ(usdt->name, QStringLiteral("Tether"));
    EXPECT_EQ(list.last().name, QStringLiteral("0x"));
    EXPECT_FALSE(findEthereumListed(QStringLiteral("0xdac17f958d2ee523a2206206994597c13d831ec7")));
}

TEST(TokenLists, TronListIsKeyedByContract)
{
    const QList<WhiteListTronToken> list = tronWhiteList(QStringLiteral("https://logos.example/"));
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first().symbol, QStringLiteral("USDT"));
    EXPECT_EQ(list.first().contract, QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t"));
    // The rows keep the list's order of symbols.
    const QStringList order = QStringLiteral(
        "USDT JM ACTIV BBC BBT BCN BOG BOO BTC BTT CCC CHEESE CORA DGTRON ERG ETHB ETH ICR JST KLV KODX KTY LDA LUMI "
        "MEOX NFT NOLE OLDJM PROS STEPAN SUN SUNCAT SUNRAT TBT TEM TIM TNT TRD TREX TRNGUY TUSD TWJ TWX USDCOLD USDD "
        "USDDOLD USDJ USTX VBS WIN WOLF WOX WTRX ZLF")
                                  .split(u' ');
    ASSERT_EQ(order.size(), 54);
    qsizetype previous = -1;
    for (const WhiteListTronToken &entry : list) {
        const qsizetype position = order.indexOf(entry.symbol);
        EXPECT_GT(position, previous) << entry.symbol.toStdString();
        previous = position;
    }
    QSet<QString> contracts;
    QHash<QString, int> names;
    for (const WhiteListTronToken &entry : list) {
        SCOPED_TRACE(entry.symbol.toStdString());
        EXPECT_TRUE(chains::TronAddress::parse(entry.contract));
        EXPECT_FALSE(entry.flag);
        EXPECT_EQ(entry.iconUrl,
                  QStringLiteral("https://logos.example/blockchains/tron/assets/") + entry.contract + "/logo.png");
        contracts.insert(entry.contract);
        ++names[entry.name];
    }
    EXPECT_EQ(contracts.size(), list.size());
    // Names repeat: lookups go by contract only.
    EXPECT_EQ(names.value("JustMoney"), 2);
    EXPECT_EQ(names.value("Decentralized USD"), 2);
    EXPECT_EQ(names.value("Ethereum"), 2);
}

TEST(WalletTokens, IdsIconsAndTheMergedOrder)
{
    WalletToken usdt{UserWalletBlockchain::ethereum, QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7"),
                     QStringLiteral("Tether"), QStringLiteral("USDT"), 6, std::nullopt, QStringLiteral("1.5"), 1500000,
                     QStringLiteral("https://logos.example/usdt.png")};
    EXPECT_EQ(usdt.id(), QStringLiteral("UserWalletBlockchain.ethereum-0xdAC17F958D2ee523a2206206994597C13D831ec7"));
    EXPECT_FALSE(usdt.localIcon());
    struct IconCase {
        std::optional<QString> icon;
        bool local;
    } icons[] = {{QStringLiteral("assets/ever.png"), true},
                 {QStringLiteral("http://x/y.png"), false},
                 {QStringLiteral("httpish.png"), false},
                 {QString(), true},
                 {std::nullopt, false}};
    for (const IconCase &c : icons) {
        SCOPED_TRACE(c.icon.value_or("none").toStdString());
        usdt.iconUrl = c.icon;
        EXPECT_EQ(usdt.localIcon(), c.local);
    }

    auto named = [](UserWalletBlockchain chain, const char *name) {
        WalletToken token;
        token.chain = chain;
        token.name = QString::fromUtf8(name);
        return token;
    };
    const auto merged = mergedWalletTokens(
        {named(UserWalletBlockchain::everscale, "alpha"), named(UserWalletBlockchain::everscale, "Zeta")},
        {named(UserWalletBlockchain::tron, "Tron"), named(UserWalletBlockchain::tron, "Ärger")},
        {named(UserWalletBlockchain::ethereum, "Tron"), named(UserWalletBlockchain::ethereum, "ether")});
    QStringList order;
    for (const WalletToken &token : merged)
        order.append(describe(token.chain).section(u'.', 1) + u':' + token.name);
    EXPECT_EQ(order, QStringList({"tron:Tron", "ethereum:Tron", "everscale:Zeta", "everscale:alpha", "ethereum:ether",
                                  "tron:Ärger"}));
}

} // namespace
