// Which of the wallet's tokens the group wizard offers for a token gate, by
// the chains the homeserver supports, and how each becomes a gate token.

#include "AccountFakes.h"
#include "HomeFakes.h"
#include "WalletGateAssets.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt;

namespace {

WalletToken token(UserWalletBlockchain chain, QString address, QString name, QString symbol, int decimals,
                  chains::UInt256 balance, std::optional<QString> icon = std::nullopt)
{
    WalletToken t;
    t.chain = chain;
    t.address = std::move(address);
    t.name = std::move(name);
    t.symbol = std::move(symbol);
    t.decimals = decimals;
    t.balance = balance;
    t.balanceText = QStringLiteral("shown");
    t.iconUrl = std::move(icon);
    return t;
}

QStringList namesOf(const QList<room::GateToken> &tokens)
{
    QStringList out;
    for (const auto &t : tokens)
        out << t.name;
    return out;
}

} // namespace

TEST(WalletGateAssets, OfferedTokensFollowTheServersChainsSortedByName)
{
    const QList<WalletToken> ever{token(UserWalletBlockchain::venom, QString(), "Venom", "VENOM", 9, 5),
                                  token(UserWalletBlockchain::venom, "0:aa", "Bridge USDT", "USDT", 6, 7)};
    const QList<WalletToken> tron{token(UserWalletBlockchain::tron, QString(), "Tron", "TRX", 6, 1),
                                  token(UserWalletBlockchain::tron, "TXyz", "Apenft", "NFT", 6, 2)};
    struct Case {
        const char *what;
        QList<UserWalletBlockchain> chains;
        QStringList offered;
    };
    const QList<Case> cases{
        {"no chain list", {}, {}},
        {"tron only", {UserWalletBlockchain::tron}, {"Apenft", "Tron"}},
        {"venom only", {UserWalletBlockchain::venom}, {"Bridge USDT", "Venom"}},
        {"everscale stands for either network", {UserWalletBlockchain::everscale}, {"Bridge USDT", "Venom"}},
        {"ethereum is never offered", {UserWalletBlockchain::ethereum}, {}},
        {"all, mixed by name", {UserWalletBlockchain::venom, UserWalletBlockchain::tron, UserWalletBlockchain::ethereum},
         {"Apenft", "Bridge USDT", "Tron", "Venom"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(namesOf(offeredGateTokens(ever, tron, c.chains)), c.offered) << c.what;
}

TEST(WalletGateAssets, AGateTokenKeepsTheWholeBalanceAndTheIcon)
{
    // 2^200: far beyond 64 bits.
    const chains::UInt256 big = chains::UInt256(1) << 200;
    const auto offered = offeredGateTokens(
        {}, {token(UserWalletBlockchain::tron, "TXyz", "Apenft", "NFT", 6, big, QStringLiteral("https://i/n.png"))},
        {UserWalletBlockchain::tron});
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered[0].balance, MinorUnits(1) << 200);
    EXPECT_EQ(offered[0].address, "TXyz");
    EXPECT_EQ(offered[0].symbol, "NFT");
    EXPECT_EQ(offered[0].decimals, 6);
    EXPECT_EQ(offered[0].iconUrl, QStringLiteral("https://i/n.png"));
    EXPECT_EQ(offered[0].chain, UserWalletBlockchain::tron);
}

// The wizard's token choice over the cross-chain token list: nothing until
// the server's chains are known, then the Everscale/Venom account's coin and
// tokens with their balances; never an Ethereum entry.
TEST(WalletGateAssets, TheChooserFollowsTheCrossChainTokenList)
{
    auto registry = std::make_shared<test::FakeRegistry>();
    registry->serverChains = {UserWalletBlockchain::venom, UserWalletBlockchain::ethereum};
    registry->chainsDelayMs = 10;
    auto ever = std::make_shared<test::FakeEverHoldings>();
    ever->venom = true;
    EverHoldings holdings;
    holdings.address = QStringLiteral("0:1111111111111111111111111111111111111111111111111111111111111111");
    holdings.native = test::nativeHolding(QStringLiteral("VENOM"), QStringLiteral("4"), QStringLiteral("4000000000"));
    holdings.tokens = {test::tokenHolding(
        test::tokenContract(QStringLiteral("0:e6a2ced860ba3e430d9649ff8d434bd91b40a0baab53fd8c3b86ed904c5d103c"),
                            QStringLiteral("Kombutt"), QStringLiteral("KBUTT"), 6),
        QStringLiteral("1.5"), QStringLiteral("1500000"))};
    ever->set(holdings);
    auto tokens = std::make_shared<WalletTokensProvider>(registry, nullptr, nullptr, ever);
    WalletGateAssets assets(tokens);
    QSignalSpy changed(&assets, &room::IGroupGateAssets::changed);
    EXPECT_TRUE(assets.tokens().isEmpty()) << "before the server's chains";
    ASSERT_TRUE(changed.wait(2000));
    const QList<room::GateToken> offered = assets.tokens();
    ASSERT_EQ(namesOf(offered), QStringList({"Kombutt", "VENOM"}));
    EXPECT_EQ(offered.at(0).chain, UserWalletBlockchain::venom);
    EXPECT_EQ(offered.at(0).balance, MinorUnits(1500000));
    EXPECT_EQ(offered.at(0).iconUrl, QStringLiteral("assets/icons/wallet_token_kombat.svg"));
    EXPECT_EQ(offered.at(1).address, QStringLiteral("EVER"));
    EXPECT_EQ(offered.at(1).balanceText, QStringLiteral("4"));
}
