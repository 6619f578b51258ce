// The Everscale/Venom account view's models over a stand-in account: the
// coin rows and their amount updates, the token list sheet's order and
// switches, and where coin pictures may come from.

#include "EverAccountModels.h"
#include "HomeFakes.h"
#include "VenomCustomTokens.h"
#include "WalletCoinIcons.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quelt;

namespace {

// Sixty-four equal digits after "0:" make the shortened form easy to predict: the account test
// expects "0:1111...1111".
const QString Owner = QStringLiteral("0:1111111111111111111111111111111111111111111111111111111111111111");
const QString QubeRoot = QStringLiteral("0:9f20666ce123602fd7a995508aeaa0ece4f92133503c0dfbd609b3239f3901e2");
const QString UsdtRoot = QStringLiteral("0:a519f99bb5d6d51ef958ed24d337ad75a1c770885dcd42d51d6663f9fcdacfb2");
const QString KombuttRoot = QStringLiteral("0:e6a2ced860ba3e430d9649ff8d434bd91b40a0baab53fd8c3b86ed904c5d103c");

// Builds an account whose native coin is fixed at 1.5 EVER with a fiat text of "0.12"; only the
// tokens vary. The coin takes row 0 of the coins model, so token i is found at row i + 1.
EverHoldings account(QList<EverHolding> tokens)
{
    EverHoldings holdings;
    holdings.address = Owner;
    holdings.native = test::nativeHolding(QStringLiteral("EVER"), QStringLiteral("1.5"), QStringLiteral("1500000000"),
                                          QStringLiteral("0.12"));
    holdings.tokens = std::move(tokens);
    return holdings;
}

// Reads one role from every row in order, so a comparison checks the order and the number of rows
// as well as the texts. An invalid value becomes an empty string here, which is why a missing
// balance is tested with isValid() instead.
QStringList column(const QAbstractListModel &model, int role)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), role).toString();
    return out;
}

TEST(EverCoins, RowsAreKeyedByRootAndOnVenomTakeTheBuiltInLogo)
{
    const auto qube = test::tokenContract(QubeRoot, "QUBE", "QUBE", 9, QStringLiteral("https://logos.example/qube.png"));
    // The logo given here differs from the bundled picture, so the icon check can tell which of
    // the two the model used.
    const auto kombutt = test::tokenContract(KombuttRoot, "Kombutt", "KBUTT", 6,
                                             QStringLiteral("https://logos.example/other.png"));
    const EverHoldings holdings = account({test::tokenHolding(qube, QStringLiteral("3")),
                                           test::tokenHolding(kombutt, std::nullopt)});
    // The same holdings go through both networks with a new model each time; only the icon of row
    // 2 may differ between the passes.
    for (bool venom : {false, true}) {
        SCOPED_TRACE(venom ? "venom" : "everscale");
        WalletEverCoinsModel coins;
        coins.setHoldings(holdings, venom);
        // Keys carry the root and not the symbol, so two tokens that share a symbol would still
        // have different keys.
        EXPECT_EQ(column(coins, WalletEverCoinsModel::KeyRole),
                  QStringList({"native", "asset_" + QubeRoot, "asset_" + KombuttRoot}));
        EXPECT_EQ(column(coins, WalletEverCoinsModel::IconRole).at(2),
                  venom ? "assets/icons/wallet_token_kombat.svg" : "https://logos.example/other.png");
        // A wallet not subscribed yet has no amount: the row shows "0".
        EXPECT_FALSE(coins.data(coins.index(2), WalletEverCoinsModel::BalanceRole).isValid());
        EXPECT_EQ(coins.data(coins.index(0), WalletEverCoinsModel::FiatRole).toString(), "0.12");
    }
}

TEST(EverCoins, ANewDollarValueTouchesOnlyItsRow)
{
    QList<EverHolding> tokens;
    for (int i = 0; i < 20; ++i) {
        // Pads the index to 64 hex digits, so each token gets its own root: i = 10 gives "0:", 63
        // zeros and "a". Distinct roots matter because the row keys are made from them.
        const QString root = QStringLiteral("0:%1").arg(i, 64, 16, QLatin1Char('0'));
        tokens << test::tokenHolding(test::tokenContract(root, QStringLiteral("T%1").arg(i), "T", 9),
                                     QStringLiteral("1"), QStringLiteral("1000000000"), QStringLiteral("2"));
    }
    EverHoldings holdings = account(tokens);
    WalletEverCoinsModel coins;
    coins.setHoldings(holdings, false);
    // The spies are attached after the first fill, so they count only what the later calls cause.
    QSignalSpy resets(&coins, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&coins, &QAbstractItemModel::dataChanged);

    // Token 7 sits at row 8, because the native coin holds row 0.
    holdings.tokens[7].fiatText = QStringLiteral("2.5");
    coins.setHoldings(holdings, false);
    ASSERT_EQ(changes.count(), 1);
    // The first two arguments of dataChanged are the top left and bottom right index. Both being
    // row 8 means the other rows were not announced as changed.
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>().row(), 8);
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>().row(), 8);
    EXPECT_EQ(coins.data(coins.index(8), WalletEverCoinsModel::FiatRole).toString(), "2.5");
    EXPECT_EQ(resets.count(), 0);

    // Nothing changed: nobody is told. Another token list: the rows are rebuilt.
    coins.setHoldings(holdings, false);
    // The count still stands at 1 from the fiat change, so the repeated list added no signal.
    EXPECT_EQ(changes.count(), 1);
    holdings.tokens.removeAt(3);
    coins.setHoldings(holdings, false);
    EXPECT_EQ(resets.count(), 1);
    // 19 tokens are left after the removal, and the native coin makes 20 rows.
    EXPECT_EQ(coins.count(), 20);
}

TEST(EverAccount, CountsShortAddressAndTheAccountWithoutTokens)
{
    // The test and the model share this source, so a set() made here after construction reaches
    // the model.
    auto source = std::make_shared<test::FakeEverHoldings>();
    WalletEverAccountModel::Sources sources;
    sources.holdings = source;
    sources.nftCount = [] { return 4; };
    WalletEverAccountModel model(sources);
    EXPECT_EQ(model.coinsCount(), 1) << "before the account's list: the coin alone";
    EXPECT_EQ(model.nftCount(), 4);
    // An account that has arrived with no tokens counts the same as one not yet known: the native
    // coin alone.
    source->set(account({}));
    EXPECT_EQ(model.coinsCount(), 1);
    EXPECT_EQ(model.coins()->count(), 1);
    EXPECT_EQ(model.shortAddress(), "0:1111...1111");
    EXPECT_EQ(model.address(), Owner);
    // Created after the first account was set, so the single signal expected below belongs to the
    // second one.
    QSignalSpy changed(&model, &WalletEverAccountModel::changed);
    // The token has no amount yet but still counts, which gives the coin plus one token.
    source->set(account({test::tokenHolding(test::tokenContract(QubeRoot, "QUBE", "QUBE", 9), std::nullopt)}));
    EXPECT_EQ(model.coinsCount(), 2);
    EXPECT_EQ(changed.count(), 1);
}

// GoogleTest builds a new fixture for each test, so the recorded calls start empty and no switch
// state carries over from one test to the next.
class TokenSheet : public ::testing::Test {
protected:
    // Callers name the enabled tokens first, while the struct is filled with the available ones
    // first. Both lists have the same type, so swapping them would still compile and would turn
    // every switch round.
    EverTokenChoices choices(QList<kestrom::TokenContractAsset> enabled, QList<kestrom::TokenContractAsset> available)
    {
        return {std::move(available), std::move(enabled)};
    }
    const kestrom::TokenContractAsset qube = test::tokenContract(QubeRoot, "QUBE", "QUBE", 9);
    const kestrom::TokenContractAsset usdt = test::tokenContract(UsdtRoot, "Tether", "USDT", 6);
    std::shared_ptr<test::FakeTokenSwitches> switches = std::make_shared<test::FakeTokenSwitches>();
};

TEST_F(TokenSheet, VenomListsItsOwnTokenFirstUnlessASymbolIsTaken)
{
    struct Case {
        const char *what;
        bool venom;
        QList<kestrom::TokenContractAsset> available;
        // The expected rows from top to bottom. In the second case the listed token has the USDT
        // root but the symbol KBUTT, so it is the symbol that keeps the built-in entry out.
        QStringList symbols;
    } cases[] = {
        {"venom", true, {usdt}, {"KBUTT", "QUBE", "USDT"}},
        {"venom with a listed KBUTT", true, {test::tokenContract(UsdtRoot, "Kombutt copy", "KBUTT", 6)}, {"QUBE", "KBUTT"}},
        {"everscale never shows it", false, {usdt}, {"QUBE", "USDT"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the sheet is built, because the checks below expect the rows to be there
        // straight after construction.
        switches->value = choices({qube}, c.available);
        WalletEverTokenListModel sheet(switches, Owner, c.venom);
        EXPECT_EQ(switches->followed, Owner);
        EXPECT_EQ(column(sheet, WalletEverTokenListModel::SymbolRole), c.symbols);
        // QUBE is at row 1 when the built-in token comes first and at row 0 otherwise, so its row
        // is looked up from the expected symbols.
        const int qubeRow = static_cast<int>(c.symbols.indexOf("QUBE"));
        EXPECT_TRUE(sheet.data(sheet.index(qubeRow), WalletEverTokenListModel::OnRole).toBool());
    }
}

TEST_F(TokenSheet, SwitchingAsksTheWalletAndRowsKeepTheirPlaces)
{
    switches->value = choices({qube}, {usdt});
    WalletEverTokenListModel sheet(switches, Owner, false);
    ASSERT_EQ(column(sheet, WalletEverTokenListModel::SymbolRole), QStringList({"QUBE", "USDT"}));
    // Row 1 is USDT, as the assertion above has made sure; the request must name the owner and
    // that token's root.
    sheet.setOn(1, true);
    EXPECT_EQ(switches->calls, QStringList{"on " + Owner + " " + UsdtRoot});
    // The switch waits for the wallet's next list.
    EXPECT_FALSE(sheet.data(sheet.index(1), WalletEverTokenListModel::OnRole).toBool());
    // Enabled tokens come first in the wallet's list, yet USDT keeps its row.
    switches->set(choices({usdt, qube}, {}));
    EXPECT_EQ(column(sheet, WalletEverTokenListModel::SymbolRole), QStringList({"QUBE", "USDT"}));
    EXPECT_TRUE(sheet.data(sheet.index(1), WalletEverTokenListModel::OnRole).toBool());
    // Row 0 is still QUBE although the wallet's latest list put USDT first, so this also shows
    // that a switch acts on the row as displayed.
    sheet.setOn(0, false);
    EXPECT_EQ(switches->calls.last(), "off " + Owner + " " + QubeRoot);

    // A root that is no address is never switched on.
    switches->set(choices({qube}, {usdt, test::tokenContract(QStringLiteral("not an address"), "Broken", "BRK", 9)}));
    const int broken = static_cast<int>(column(sheet, WalletEverTokenListModel::SymbolRole).indexOf("BRK"));
    // Without this stop, a missing row would pass -1 to setOn, and the unchanged call count would
    // then prove nothing.
    ASSERT_GE(broken, 0);
    const qsizetype before = switches->calls.size();
    sheet.setOn(broken, true);
    EXPECT_EQ(switches->calls.size(), before);
}

TEST(CoinPictures, WhereAPictureMayComeFrom)
{
    using Kind = WalletCoinPicture::Kind;
    struct Case {
        const char *what;
        QString reference;
        QString symbol;
        Kind kind;
        // Checked only for pictures that are not letters; in the Letter cases the value has no
        // effect.
        bool vector;
    } cases[] = {
        {"https raster", "https://logos.example/a.png", "AAA", Kind::Web, false},
        {"https drawing", "https://logos.example/a.svg", "AAA", Kind::Web, true},
        {"plain http", "http://logos.example/a.png", "AAA", Kind::Letter, false},
        {"credentials in the address", "https://user:pw@logos.example/a.png", "AAA", Kind::Letter, false},
        {"a local file", "file:///etc/passwd", "AAA", Kind::Letter, false},
        {"a bundled picture", "assets/native_token_default.svg", "EVER", Kind::Asset, true},
        {"no such bundled picture", "assets/none.svg", "AAA", Kind::Letter, true},
        {"climbing out of the pictures", "../../Ui/x.svg", "AAA", Kind::Letter, true},
        {"FTM whatever it comes with", "https://logos.example/ftm.png", "FTM", Kind::Asset, true},
        {"KBUTT without a reference", "", "KBUTT", Kind::Asset, true},
        {"nothing at all", "", "AAA", Kind::Letter, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const WalletCoinPicture picture = WalletCoinPicture::resolve(c.reference, c.symbol);
        EXPECT_EQ(picture.kind, c.kind);
        if (c.kind != Kind::Letter) {
            EXPECT_EQ(picture.vector, c.vector);
        }
        // An empty image source goes together with the letter circle: Letter must give none, and
        // the other kinds must give one.
        EXPECT_EQ(picture.imageSource().isEmpty(), c.kind == Kind::Letter);
    }
    // A bundled reference keeps its relative path and gets the resource prefix in front.
    EXPECT_EQ(WalletCoinPicture::resolve("assets/images/token_icons/ftm.svg", "FTM").imageSource(),
              "qrc:/qt/qml/Quelt/Features/Wallet/Accounts/assets/images/token_icons/ftm.svg");
    // Web pictures go through the program's icon loader, never straight to
    // the image element; only a name ending in ".svg" is read as a drawing.
    EXPECT_EQ(WalletCoinPicture::resolve("https://logos.example/a.svg", "A").imageSource(),
              "image://quelt-donate-icon/wv/https%3A%2F%2Flogos.example%2Fa.svg");
    // The query stands after ".svg", so the name no longer ends in it and the loader path has "wr"
    // where the address without a query has "wv". The address is percent-encoded whole, "?" as %3F
    // and "=" as %3D, so its slashes and query do not mix with the loader's own path.
    EXPECT_EQ(WalletCoinPicture::resolve("https://logos.example/a.svg?x=1", "A").imageSource(),
              "image://quelt-donate-icon/wr/https%3A%2F%2Flogos.example%2Fa.svg%3Fx%3D1");
    // The letter circle: the first letter upper-cased, one colour per symbol.
    EXPECT_EQ(WalletCoinIcons::letterOf("qube"), "Q");
    // An empty symbol gives an empty letter.
    EXPECT_EQ(WalletCoinIcons::letterOf(""), "");
    EXPECT_EQ(WalletCoinIcons::colorOf("QUBE"), WalletCoinIcons::colorOf("QUBE"));
    EXPECT_NE(WalletCoinIcons::colorOf("QUBE"), WalletCoinIcons::colorOf("USDT"));
}

} // namespace
