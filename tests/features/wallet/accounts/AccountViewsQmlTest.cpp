// The Ethereum and Tron account bodies, their token list pages and the NFT
// collection row, offscreen, driven as a user would; screenshots go to the
// build folder for review.

#include "AccountFakes.h"
#include "Await.h"
#include "EthereumAccountProvider.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "TokenListModel.h"
#include "TokenWhiteLists.h"
#include "TronAccountProvider.h"
#include "TronAddress.h"
#include "TronStorage.h"

#include <UiQmlFixture.h>
#include <SinglePageQml.h>

#include <QQmlProperty>

using namespace quelt;
using chains::UInt256;

namespace quelt::test {
namespace {

const QString kScreen = test::singlePageQml({
    .imports = "import Quelt.Features.Wallet.Accounts",
    .rootBody = R"(
    property var ethProvider: null
    property var tronProvider: null
    property bool hidden: false
    property var copied: []
    property var collection: ({})
)",
    .page = R"(
                Rectangle {
                    color: "white"
                    Row {
                        x: 16; y: 16; spacing: 24
                        WalletAccountEthBody {
                            objectName: "ethBody"; width: 380
                            provider: root.ethProvider; hidden: root.hidden
                            copyAction: (message, text) => root.copied = [message, text]
                        }
                        Column {
                            spacing: 16
                            WalletAccountTronBody {
                                objectName: "tronBody"; width: 380
                                provider: root.tronProvider; hidden: root.hidden
                                copyAction: (message, text) => root.copied = [message, text]
                            }
                            WalletAccountNftListItem { objectName: "nftRow"; width: 380; collection: root.collection }
                        }
                    }
                }
)",
});


const char *kBlocks = R"(
import QtQuick
import Quelt.Features.Wallet.Accounts
Rectangle {
    id: root
    color: "white"
    property var taps: []
    property string segment: "coins"
    Column {
        x: 16; y: 16; width: 360; spacing: 12
        Row {
            WalletAccountTab { objectName: "tabEverscale"; title: "Everscale"; selected: true; onTapped: root.taps = root.taps.concat(["Everscale"]) }
            WalletAccountTab { objectName: "tabEthereum"; title: "Ethereum"; onTapped: root.taps = root.taps.concat(["Ethereum"]) }
            WalletAccountTabAdd { objectName: "tabAdd"; onTapped: root.taps = root.taps.concat(["add"]) }
        }
        WalletAccountBodyButton { objectName: "enabledButton"; width: parent.width; label: "Token list"; onTapped: root.taps = root.taps.concat(["enabled"]) }
        WalletAccountBodyButton { objectName: "disabledButton"; width: parent.width; label: "Token list"; disabled: true; onTapped: root.taps = root.taps.concat(["disabled"]) }
        WalletTabs { objectName: "segments"; width: parent.width; current: root.segment; onChangedTo: tab => root.segment = tab }
        WalletAccountBodyInfoContainerTab { objectName: "nftLabel"; tab: "nft"; count: 4 }
    }
}
)";

const QString User = QStringLiteral("@alice:example.org");
const QString EthAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
const QString TronAddress = QStringLiteral("TUEZSdKsoDHQMeZwihtdoBiN46zxhGWYdH");
const QString Usdt = QStringLiteral("0xdAC17F958D2ee523a2206206994597C13D831ec7");
const QString Crpt = QStringLiteral("0x08389495D7456E1951ddF7c3a1314A4bfb646d8B");
const QString UsdtTron = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");

QByteArray bytesOf(const QString &address) { return *chains::EthereumAddress::parse(address); }

QList<QQuickItem *> findAllIn(QQuickItem *item, const QString &prefix)
{
    QList<QQuickItem *> out;
    if (!item)
        return out;
    if (item->objectName().startsWith(prefix) && item->isVisible())
        out.append(item);
    for (QQuickItem *child : item->childItems())
        out.append(findAllIn(child, prefix));
    return out;
}

QString textOf(QQuickItem *item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

class AccountViews : public UiQmlFixture {
protected:
    void SetUp() override
    {
        UiQmlFixture::SetUp();
        node = std::make_shared<ScriptedNode>();
        ethSecure = std::make_shared<InMemorySecureStorage>();
        registry = std::make_shared<FakeRegistry>();
        node->etherBalances.insert(bytesOf(EthAddress), QStringLiteral("0x3782dace9d90000")); // 0.25 ether
        ScriptedNode::Contract usdt{"Tether USD", "USDT", 6, {}, {}, false};
        usdt.balances.insert(bytesOf(EthAddress), UInt256(1'500'000));
        node->contracts.insert(bytesOf(Usdt), usdt);
        ScriptedNode::Contract crpt{"Crypterium", "CRPT", 18, {}, {}, false};
        crpt.failBalance = true;
        node->contracts.insert(bytesOf(Crpt), crpt);
        eth = std::make_unique<EthereumAccountProvider>(
            User, std::make_shared<EthereumRepository>(node), std::make_shared<EthereumStorage>(ethSecure), registry,
            QStringLiteral("https://logos.invalid/blockchains/ethereum/"));

        tronRepository = std::make_shared<FakeTronRepository>();
        tronRepository->accounts.insert(TronAddress, QJsonObject{{"balance", 1500000}});
        tronRepository->details.insert(UsdtTron, TronToken{UsdtTron, "Tether USD", "USDT", 6, std::nullopt});
        tronRepository->tokenBalances.insert(UsdtTron, UInt256(1));
        tron = std::make_unique<TronAccountProvider>(User, tronRepository,
                                                     std::make_shared<TronStorage>(std::make_shared<InMemorySecureStorage>()),
                                                     registry, QStringLiteral("https://logos.invalid/"),
                                                     QStringLiteral("https://static.invalid/production/logo/trx.png"));
    }

    QQuickItem *open(const QVariantMap &extra = {})
    {
        QVariantMap properties{{"ethProvider", QVariant::fromValue<QObject *>(eth.get())},
                               {"tronProvider", QVariant::fromValue<QObject *>(tron.get())}};
        properties.insert(extra);
        QQuickItem *root = helper->load(kScreen, properties, QSize(900, 760));
        theme();
        QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("ethBody")) != nullptr; });
        return root;
    }

    QQuickItem *body(const char *name) const { return helper->find(QString::fromLatin1(name)); }

    // The token list page that is open, if any.
    QQuickItem *tokenList() const { return helper->find(QStringLiteral("tokenListView")); }
    TokenListModel *listModel() const
    {
        QQuickItem *list = tokenList();
        return list ? qobject_cast<TokenListModel *>(list->property("model").value<QObject *>()) : nullptr;
    }

    // Waits for an opened popup to finish fading in, so that screenshots show it.
    void waitForPopup()
    {
        QmlTestHelper::waitFor([&] {
            const auto layouts = findAllIn(helper->window()->contentItem(), QStringLiteral("desktopPopupLayout"));
            return !layouts.isEmpty() && layouts.last()->opacity() >= 1.0;
        });
    }

    bool closePopup()
    {
        if (!helper->click(helper->find(QStringLiteral("popupClose"))))
            return false;
        return QmlTestHelper::waitFor([&] { return tokenList() == nullptr; });
    }

    // Brings a row into view and turns its switch as a user would.
    bool clickSwitch(const QString &address)
    {
        TokenListModel *model = listModel();
        int row = -1;
        for (int i = 0; model && i < model->count(); ++i)
            if (model->addressAt(i) == address)
                row = i;
        if (row < 0)
            return false;
        QMetaObject::invokeMethod(tokenList(), "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
        settle();
        QQuickItem *delegate = QmlTestHelper::findBelow(tokenList(), QStringLiteral("tokenRow_") + address);
        return helper->click(QmlTestHelper::findBelow(delegate, QStringLiteral("addAssetSwitch")));
    }

    bool switchOn(const QString &address) const
    {
        QQuickItem *delegate = QmlTestHelper::findBelow(tokenList(), QStringLiteral("tokenRow_") + address);
        QQuickItem *toggle = QmlTestHelper::findBelow(delegate, QStringLiteral("addAssetSwitch"));
        return toggle && toggle->property("value").toBool();
    }

    int rowOf(const QString &address) const
    {
        TokenListModel *model = listModel();
        for (int i = 0; model && i < model->count(); ++i)
            if (model->addressAt(i) == address)
                return i;
        return -1;
    }

    std::shared_ptr<ScriptedNode> node;
    std::shared_ptr<InMemorySecureStorage> ethSecure;
    std::shared_ptr<FakeRegistry> registry;
    std::shared_ptr<FakeTronRepository> tronRepository;
    std::unique_ptr<EthereumAccountProvider> eth;
    std::unique_ptr<TronAccountProvider> tron;
};

TEST_F(AccountViews, BodiesShowAddressCoinAndTokensAndHideAmounts)
{
    registry->registered = EthAddress;
    registry->registered = std::nullopt;
    await(EthereumStorage(ethSecure).setAddress(User, bytesOf(EthAddress)));
    await(eth->init());
    await(eth->addToken(Usdt));
    EXPECT_THROW(await(eth->addToken(Crpt)), chains::ChainError); // followed, no balance entry
    registry->registered = TronAddress;
    await(tron->load());
    await(tron->addToken(UsdtTron));

    QQuickItem *root = open();
    ASSERT_TRUE(root);
    QQuickItem *ethBody = body("ethBody");
    QQuickItem *tronBody = body("tronBody");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ethBody, "walletAddressCard"), "walletAccountPropertyValue")),
              QStringLiteral("0x9858...da94"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ethBody, "walletAddressCard"), "walletAccountPropertyLabel")), QStringLiteral("Address"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletInfoTabCount")), QStringLiteral("3"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletInfoTabTitle")), QStringLiteral("Tokens"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletCoinAmount")), QStringLiteral("0.25"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletCoinFiat")), QStringLiteral("$0"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ethBody, "walletTokenRow_USDT"), "walletTokenAmount")), QStringLiteral("1.5"));
    // No balance read for it: "0"; no logo for it: its symbol.
    QQuickItem *crptRow = QmlTestHelper::findBelow(ethBody, "walletTokenRow_CRPT");
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(crptRow, "walletTokenAmount")), QStringLiteral("0"));
    EXPECT_TRUE(QmlTestHelper::findBelow(crptRow, "walletCoinIconSymbol")->isVisible());

    EXPECT_EQ(textOf(QmlTestHelper::findBelow(tronBody, "walletCoinAmount")), QStringLiteral("1.5"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(tronBody, "walletTokenRow_USDT"), "walletTokenAmount")), QStringLiteral("0.000001"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(tronBody, "walletAddressCard"), "walletAccountPropertyValue")),
              QStringLiteral("TUEZSd...WYdH"));
    helper->saveScreenshot(QStringLiteral("wallet-ethereum-tron-bodies"));

    // The copy button copies the whole address, not its short form.
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ethBody, "walletAddressCard"), "walletAccountPropertyCopy")));
    EXPECT_EQ(root->property("copied").toStringList(), QStringList({"Address copied", EthAddress}));
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(QmlTestHelper::findBelow(tronBody, "walletAddressCard"), "walletAccountPropertyCopy")));
    EXPECT_EQ(root->property("copied").toStringList(), QStringList({"Address copied", TronAddress}));

    // Hidden balances: every amount reads "*****", the address stays.
    root->setProperty("hidden", true);
    settle();
    for (QQuickItem *bodyItem : {ethBody, tronBody}) {
        const auto amounts = findAllIn(bodyItem, "walletTokenAmount") + findAllIn(bodyItem, "walletCoinAmount") +
                             findAllIn(bodyItem, "walletCoinFiat");
        EXPECT_GE(amounts.size(), 3);
        for (QQuickItem *amount : amounts)
            EXPECT_EQ(textOf(amount), QStringLiteral("*****"));
    }
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(QmlTestHelper::findBelow(ethBody, "walletAddressCard"), "walletAccountPropertyValue")),
              QStringLiteral("0x9858...da94"));
    helper->saveScreenshot(QStringLiteral("wallet-bodies-hidden"));
}

TEST_F(AccountViews, WithoutAccountsEthereumShowsOnlyTheCoinAndTronNothing)
{
    await(eth->init());
    await(tron->load());
    open();
    QQuickItem *ethBody = body("ethBody");
    EXPECT_FALSE(QmlTestHelper::findBelow(ethBody, "walletAddressCard")->isVisible());
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletInfoTabCount")), QStringLiteral("1"));
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletCoinAmount")), QStringLiteral("0.0"));
    EXPECT_TRUE(findAllIn(ethBody, "walletTokenRow_").isEmpty());
    EXPECT_FALSE(body("tronBody")->isVisible());

    // The account arrives: the body follows the provider.
    await(eth->add(QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                  "abandon about")
                       .split(u' ')));
    settle();
    EXPECT_TRUE(QmlTestHelper::findBelow(ethBody, "walletAddressCard")->isVisible());
    EXPECT_EQ(textOf(QmlTestHelper::findBelow(ethBody, "walletCoinAmount")), QStringLiteral("0.25"));
}

TEST_F(AccountViews, EthereumTokenListFollowsAndDropsWithSwitchesKeepingRowsInPlace)
{
    await(EthereumStorage(ethSecure).setAddress(User, bytesOf(EthAddress)));
    await(eth->init());
    open();
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(body("ethBody"), "walletTokenListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return listModel() != nullptr; }));
    ASSERT_EQ(listModel()->count(), 69);
    EXPECT_EQ(listModel()->addressAt(0), ethereumWhiteList().first().address);
    for (int i = 0; i < listModel()->count(); ++i)
        EXPECT_FALSE(listModel()->data(listModel()->index(i), TokenListModel::FollowedRole).toBool());
    waitForPopup();
    helper->saveScreenshot(QStringLiteral("wallet-ethereum-token-list"));

    const int usdtRow = rowOf(Usdt);
    ASSERT_TRUE(clickSwitch(Usdt));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return switchOn(Usdt) && !listModel()->loading(); }));
    EXPECT_EQ(rowOf(Usdt), usdtRow);
    EXPECT_EQ(ethSecure->entries().value(QStringLiteral("ETH_TOKENS_KEY_") + User), Usdt);
    ASSERT_TRUE(clickSwitch(Usdt));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !switchOn(Usdt); }));
    EXPECT_EQ(rowOf(Usdt), usdtRow);
    ASSERT_TRUE(clickSwitch(Usdt));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return switchOn(Usdt) && !listModel()->loading(); }));
    ASSERT_TRUE(closePopup());
    EXPECT_EQ(eth->tokens().size(), 1);

    // Reopened: the followed token comes first, switched on.
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(body("ethBody"), "walletTokenListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return listModel() != nullptr; }));
    EXPECT_EQ(listModel()->count(), 69);
    EXPECT_EQ(rowOf(Usdt), 0);
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return switchOn(Usdt); }));
    waitForPopup();
    helper->saveScreenshot(QStringLiteral("wallet-ethereum-token-list-followed"));
}

TEST_F(AccountViews, AContractThatDoesNotAnswerIsShownAndItsSwitchStaysOff)
{
    await(EthereumStorage(ethSecure).setAddress(User, bytesOf(EthAddress)));
    await(eth->init());
    node->down = true;
    open();
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(body("ethBody"), "walletTokenListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return listModel() != nullptr; }));
    QSignalSpy failed(listModel(), &TokenListModel::failed);
    ASSERT_TRUE(clickSwitch(Usdt));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return failed.count() == 1 && !listModel()->loading(); }));
    EXPECT_FALSE(switchOn(Usdt));
    EXPECT_TRUE(eth->tokens().isEmpty());
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("desktopPopupSurface")) != nullptr; }));
    waitForPopup();
    helper->saveScreenshot(QStringLiteral("wallet-token-list-failure"));
}

TEST_F(AccountViews, TronTokenListOffersTheBuiltInListAndFollowsFromIt)
{
    registry->registered = TronAddress;
    await(tron->load());
    open();
    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(body("tronBody"), "walletTokenListButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return listModel() != nullptr; }));
    EXPECT_EQ(listModel()->count(), tronWhiteListRows().size());
    ASSERT_TRUE(clickSwitch(UsdtTron));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return switchOn(UsdtTron) && !listModel()->loading(); }));
    // A contract that does not describe itself is silently not followed.
    const QString wtrx = QStringLiteral("TNUC9Qb1rRpS5CbWLmNMxXBjyFoydXjWFR");
    ASSERT_TRUE(clickSwitch(wtrx));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !listModel()->loading(); }));
    EXPECT_FALSE(switchOn(wtrx));
    EXPECT_EQ(tron->tokens().size(), 1);
    waitForPopup();
    helper->saveScreenshot(QStringLiteral("wallet-tron-token-list"));
}

TEST_F(AccountViews, NftCollectionWithAFailedImageShowsItsInitialAndOpensItsPage)
{
    const QString missing = QUrl::fromLocalFile(dir.filePath(QStringLiteral("missing.png"))).toString();
    QVariantList nfts;
    for (const char *name : {"Tabby", "Calico", ""})
        nfts.append(QVariantMap{{"source", missing}, {"name", QString::fromLatin1(name)}});
    const QVariantMap collection{{"source", missing}, {"name", "cats of the chain"}, {"nfts", nfts}};
    open({{"collection", collection}});
    QQuickItem *row = helper->find(QStringLiteral("nftRow"));
    ASSERT_TRUE(row);
    QQuickItem *initial = QmlTestHelper::findBelow(row, "nftCollectionInitial");
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return initial->isVisible(); }));
    EXPECT_EQ(initial->property("initial").toString(), QStringLiteral("C"));
    EXPECT_FALSE(QmlTestHelper::findBelow(row, "nftCollectionImage")->isVisible());

    ASSERT_TRUE(helper->click(QmlTestHelper::findBelow(row, "nftCollectionRowArea")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper->find(QStringLiteral("nftCollectionGrid")) != nullptr; }));
    QQuickItem *popup = helper->find(QStringLiteral("desktopPopup"));
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->property("title").toString(), QStringLiteral("cats of the chain (3)"));
    QQuickItem *grid = helper->find(QStringLiteral("nftCollectionGrid"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return findAllIn(grid, "nftNoImage").size() == 3; }));
    EXPECT_EQ(findAllIn(grid, "nftName").size(), 3);
    // Two to a line, 8 apart.
    const auto names = findAllIn(grid, "nftNoImage");
    EXPECT_NEAR(names.at(0)->mapToScene({}).y(), names.at(1)->mapToScene({}).y(), 0.5);
    EXPECT_GT(names.at(2)->mapToScene({}).y(), names.at(0)->mapToScene({}).y());
    waitForPopup();
    helper->saveScreenshot(QStringLiteral("wallet-nft-collection-failed-images"));
}

TEST_F(AccountViews, TabsButtonsAndSegmentsReportTapsAndADisabledButtonIgnoresThem)
{
    QQuickItem *root = helper->load(QString::fromUtf8(kBlocks), {}, QSize(400, 320));
    ASSERT_TRUE(root);
    theme();
    for (const char *name : {"tabEthereum", "tabEverscale", "tabAdd", "disabledButton", "enabledButton"})
        ASSERT_TRUE(helper->click(helper->find(QString::fromLatin1(name)))) << name;
    EXPECT_EQ(root->property("taps").toStringList(), QStringList({"Ethereum", "Everscale", "add", "enabled"}));
    EXPECT_EQ(QmlTestHelper::findBelow(helper->find("nftLabel"), "walletInfoTabTitle")->property("text").toString(), QStringLiteral("NFT"));
    EXPECT_EQ(QmlTestHelper::findBelow(helper->find("nftLabel"), "walletInfoTabCount")->property("text").toString(), QStringLiteral("4"));

    // The NFT half of the switch, then back.
    QQuickItem *segments = helper->find(QStringLiteral("segments"));
    QTest::mouseClick(helper->window(), Qt::LeftButton, Qt::NoModifier,
                      segments->mapToScene({segments->width() * 0.75, segments->height() / 2}).toPoint());
    EXPECT_EQ(root->property("segment").toString(), QStringLiteral("nft"));
    QTest::mouseClick(helper->window(), Qt::LeftButton, Qt::NoModifier,
                      segments->mapToScene({segments->width() * 0.25, segments->height() / 2}).toPoint());
    EXPECT_EQ(root->property("segment").toString(), QStringLiteral("coins"));
    helper->saveScreenshot(QStringLiteral("wallet-account-building-blocks"));
}

} // namespace
} // namespace quelt::test
