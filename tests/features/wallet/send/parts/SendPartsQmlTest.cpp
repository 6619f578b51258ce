// The views every send flow shares, offscreen, clicked and typed into as a
// user would, on a fake clock. Screenshots go to the build folder.

#include "WalletAuthRequestModel.h"
#include "WalletSendSession.h"

#include <PopupsQmlFixture.h>

#include <CurrencyRegistry.h>
#include <DiContainer.h>
#include <ResolverScope.h>
#include <ViewModelFactories.h>
#include <biometry/IBiometryService.h>

#include <QQmlContext>
#include <QQuickItem>

using namespace quelt;
using namespace quelt::wallet;

namespace quelt::test {
namespace {

class NoBiometry : public kestrom::IBiometryService {
public:
    bool isEnabled() const override { return false; }
    bool isAvailable() const override { return false; }
    QCoro::Task<QList<kestrom::BiometricKind>> getAvailableBiometry() override { co_return {}; }
    QCoro::Task<QString> getKeyPassword(QString, QString) override { co_return QString(); }
};

// The window's navigator with the view under test on its first page, as
// the send popups' openers are.
const char *kScreen = R"(
import QtQuick
import Quelt.Navigation
import Quelt.Core.Theme
import Quelt.Ui.Popups
import Quelt.Features.Wallet.Send
SnackBarScope {
    id: root
    property var sent: []
    property var selects: []
    property var confirms: []
    property var taps: 0
    property Item holder: null
    Component {
      id: holderHost
      Item {
        id: holder
        objectName: "holder"
        Component.onCompleted: root.holder = holder
        x: 24; y: 24; width: 380; height: 640
        property string view: ""
        property var props: ({})
        Rectangle { anchors.fill: parent; anchors.margins: -12; radius: 16; color: Theme.colors.slot18 }
        Loader {
            id: viewLoader
            objectName: "viewLoader"
            width: parent.width
            sourceComponent: holder.view === "form" ? formView
                           : holder.view === "details" ? detailsView
                           : holder.view === "fields" ? fieldsView : null
            onLoaded: { for (const key in holder.props) item[key] = holder.props[key] }
        }
        Component {
            id: formView
            WalletSendTokenForm {
                objectName: "form"
                width: 380
                symbol: "EVER"; coinName: "Everscale"
                onSend: (amount, comment) => root.sent = root.sent.concat([amount + "|" + comment])
                onSelectCoin: (amount, comment) => root.selects = root.selects.concat([amount + "|" + comment])
            }
        }
        Component {
            id: fieldsView
            Column {
                spacing: 12
                WalletSendAccountField { objectName: "network"; width: 380; networkName: "Venom" }
                WalletSendCoinSelectorField { objectName: "coin"; width: 380; symbol: "QBT"; title: "Qube"; onTapped: root.taps++ }
                WalletSendNftSelectorField { objectName: "nftNone"; width: 380 }
                WalletSendNftSelectorField {
                    objectName: "nftNamed"; width: 380
                    nft: ({ address: "0:1111111111111111111111111111111111111111111111111111111111111111", name: "venom punk", source: "http://pictures.invalid/punk.png" })
                }
                WalletSendNftSelectorField {
                    objectName: "nftUnnamed"; width: 380
                    nft: ({ address: "0:2222222222222222222222222222222222222222222222222222222222222222", source: "file:///etc/passwd" })
                }
                WalletSendSelectTokenItem { objectName: "tokenRow"; width: 380; symbol: "WEVER"; balanceText: "12.5"; selected: true; onTapped: root.taps++ }
            }
        }
        Component {
            id: detailsView
            Item {
                objectName: "detailsHost"
                width: 380; height: 600
                WalletSendConfirmButton {
                    objectName: "confirmButton"
                    width: 380
                    onConfirmed: password => root.confirms = root.confirms.concat([password])
                }
            }
        }
      }
    }

    Navigator {
        id: nav
        objectName: "appNavigator"
        anchors.fill: parent
        initialRoute: "home"
        routeFactory: name => name === "home" ? homeRoute.createObject(null) : null
    }
    Component {
        id: homeRoute
        Route { page: Component { Rectangle { objectName: "home"; color: "#DDE3EA"; Component.onCompleted: holderHost.createObject(this) } } }
    }
}
)";

class SendParts : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        auto factories = std::make_shared<ViewModelFactories>();
        factories->add(WalletAuthRequestModel::factoryName, [](Resolver &) -> std::unique_ptr<QObject> {
            return std::make_unique<WalletAuthRequestModel>([] { return std::optional<QString>(); },
                                                            std::make_shared<NoBiometry>());
        });
        container.registerSingleton<ViewModelFactories>(factories);
        ResolverScope::provide(helper->engine().rootContext(), container);
    }

    QQuickItem *open(const QString &view, const QVariantMap &props = {})
    {
        QQuickItem *root = helper->load(QString::fromUtf8(kScreen), {}, QSize(1000, 760));
        if (!root)
            return nullptr;
        navigator = helper->findAs<nav::Navigator>(QStringLiteral("appNavigator"));
        if (auto *controller = themeController())
            controller->setAnimationDuration(0);
        settle();
        QQuickItem *holder = item(QStringLiteral("holder"));
        if (!holder)
            return nullptr;
        holder->setProperty("props", props);
        holder->setProperty("view", view);
        settle();
        return root;
    }

    QString textOf(const QString &name)
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QStringLiteral("<missing>");
    }
    bool shown(const QString &name)
    {
        QQuickItem *found = item(name);
        return found && found->isVisible();
    }
    QQuickItem *below(const QString &parent, const QString &name) { return findIn(item(parent), name); }
    QStringList list(const char *property) const { return helper->rootObject()->property(property).toStringList(); }

    QQuickItem *button() { return item(QStringLiteral("walletSendButton")); }
    QString buttonTitle() { return button()->property("title").toString(); }
    bool buttonEnabled() { return !button()->property("isDisabled").toBool(); }
    QString amountError() { return textOf(QStringLiteral("amountError")); }
    bool amountErrorShown() { return shown(QStringLiteral("amountError")); }

    void typeAmount(const QString &text)
    {
        QQuickItem *input = item(QStringLiteral("amountInput"));
        ASSERT_TRUE(helper->click(input));
        input->setProperty("text", QString());
        helper->typeText(text);
        settle();
    }

    DiContainer container;
};

TEST_F(SendParts, FormChecksTheAmountAgainstTheBalanceAsTheUserTypes)
{
    ASSERT_NE(open(QStringLiteral("form"), {{"maxValue", "1500000000"}, {"decimals", 9}, {"availableText", "1.5 EVER"}}),
              nullptr);
    EXPECT_EQ(textOf(QStringLiteral("walletSendAvailable")), QStringLiteral("Available 1.5 EVER"));
    EXPECT_FALSE(buttonEnabled()) << "nothing typed yet";
    EXPECT_EQ(buttonTitle(), QStringLiteral("Send"));

    struct Case {
        const char *typed;
        const char *error; // empty: accepted
    };
    const Case cases[] = {
        {"1,5", ""},                              // exactly the balance, comma as separator
        {"1.500000001", "Insufficient funds"},    // one minor unit more
        {"0.000000001", ""},
        {".", "Invalid amount format"},           // a lone point reads as nothing
        {"abc", "Required field"},                // letters never reach the field
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        typeAmount(QString::fromLatin1(c.typed));
        EXPECT_EQ(buttonTitle(), QStringLiteral("Continue")) << "the amount has focus";
        if (*c.error) {
            EXPECT_TRUE(amountErrorShown());
            EXPECT_EQ(amountError(), QString::fromLatin1(c.error));
            EXPECT_FALSE(buttonEnabled());
        } else {
            EXPECT_FALSE(amountErrorShown()) << amountError().toStdString();
            EXPECT_TRUE(buttonEnabled());
        }
    }

    // Sending hands over the trimmed texts; the comment is typed too.
    typeAmount(QStringLiteral("1,25"));
    ASSERT_TRUE(helper->click(below(QStringLiteral("walletSendComment"), QStringLiteral("fieldBox"))));
    helper->typeText(QStringLiteral("  for lunch  "));
    settle();
    EXPECT_EQ(buttonTitle(), QStringLiteral("Continue"));
    ASSERT_TRUE(helper->click(button()));
    settle();
    EXPECT_EQ(list("sent"), QStringList{QStringLiteral("1,25|for lunch")});
    helper->saveScreenshot(QStringLiteral("wallet_send_token_form"));
}

TEST_F(SendParts, AFailureFromTheFlowStaysUntilTheAmountIsEdited)
{
    ASSERT_NE(open(QStringLiteral("form"), {{"amount", "5"}, {"comment", "rent"}, {"decimals", 9},
                                            {"maxValue", "9000000000"}, {"amountError", "Insufficient funds"}}),
              nullptr);
    EXPECT_TRUE(amountErrorShown());
    EXPECT_EQ(amountError(), QStringLiteral("Insufficient funds"));
    EXPECT_EQ(item(QStringLiteral("amountInput"))->property("text").toString(), QStringLiteral("5"));
    EXPECT_EQ(textOf(QStringLiteral("walletSendComment")), QStringLiteral("rent"));
    EXPECT_FALSE(buttonEnabled());

    // A change of balance re-checks the restored amount; the failure stays.
    item(QStringLiteral("form"))->setProperty("maxValue", QStringLiteral("9500000000"));
    settle();
    EXPECT_EQ(amountError(), QStringLiteral("Insufficient funds"));
    EXPECT_FALSE(buttonEnabled());

    typeAmount(QStringLiteral("4"));
    EXPECT_FALSE(amountErrorShown());
    EXPECT_TRUE(buttonEnabled());
}

TEST_F(SendParts, WhileLoadingNothingCanBeTypedOrChosen)
{
    ASSERT_NE(open(QStringLiteral("form"), {{"amount", "1"}, {"loading", true}}), nullptr);
    EXPECT_TRUE(shown(QStringLiteral("walletSendLoading")));
    EXPECT_FALSE(buttonEnabled());
    EXPECT_FALSE(item(QStringLiteral("amountInput"))->isEnabled());
    EXPECT_FALSE(below(QStringLiteral("walletSendComment"), QStringLiteral("fieldBox"))
                     ->parentItem()
                     ->property("isEnable")
                     .toBool());
    helper->click(below(QStringLiteral("walletSendCoinSelectorField"), QStringLiteral("sendFieldBox")));
    settle();
    EXPECT_TRUE(list("selects").isEmpty());

    // Once loaded, a tap on the coin hands over the texts for the way back.
    item(QStringLiteral("form"))->setProperty("loading", false);
    settle();
    ASSERT_TRUE(helper->click(below(QStringLiteral("walletSendCoinSelectorField"), QStringLiteral("sendFieldBox"))));
    settle();
    EXPECT_EQ(list("selects"), QStringList{QStringLiteral("1|")});
}

// A token the currency registry does not know is read with its own
// decimals, not as whole units.
TEST_F(SendParts, ATokenOutsideTheRegistryKeepsItsDecimals)
{
    ASSERT_FALSE(CurrencyRegistry::instance().find(QStringLiteral("ZQX")).has_value());
    ASSERT_NE(open(QStringLiteral("form"), {{"decimals", 2}, {"maxValue", "150"}}), nullptr);
    item(QStringLiteral("form"))->setProperty("symbol", QStringLiteral("ZQX"));
    typeAmount(QStringLiteral("1.5"));
    EXPECT_TRUE(buttonEnabled()) << amountError().toStdString();
    typeAmount(QStringLiteral("1.51"));
    EXPECT_EQ(amountError(), QStringLiteral("Insufficient funds"));
}

TEST_F(SendParts, FieldsShowChainMetadataAsPlainTextAndFetchOnlyHttpsPictures)
{
    ASSERT_NE(open(QStringLiteral("fields")), nullptr);
    EXPECT_EQ(textOf(QStringLiteral("networkName")), QStringLiteral("Venom"));
    EXPECT_EQ(textOf(QStringLiteral("coinTitle")), QStringLiteral("Qube"));
    EXPECT_EQ(below(QStringLiteral("coin"), QStringLiteral("sendFieldLabel"))->property("text").toString(),
              QStringLiteral("Token"));

    EXPECT_TRUE(below(QStringLiteral("nftNone"), QStringLiteral("nftPlaceholder"))->isVisible());
    EXPECT_EQ(below(QStringLiteral("nftNone"), QStringLiteral("nftPlaceholder"))->property("text").toString(),
              QStringLiteral("Select NFT"));

    // A picture that cannot be fetched: the circle coloured from the name
    // with its capital initial, or from "N" with no letter.
    struct Case {
        const char *field;
        const char *caption;
        const char *initial;
        const char *colourFrom;
    };
    const Case cases[] = {
        {"nftNamed", "venom punk", "V", "venom punk"},
        {"nftUnnamed", "0:2222222222222222222222222222222222222222222222222222222222222222", "", "N"},
    };
    QObject *avatars = helper->engine().singletonInstance<QObject *>(qmlTypeId("Quelt.Ui", 1, 0, "Avatars"));
    ASSERT_NE(avatars, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.field);
        const QString field = QString::fromLatin1(c.field);
        EXPECT_FALSE(below(field, QStringLiteral("nftPlaceholder"))->isVisible());
        EXPECT_EQ(below(field, QStringLiteral("nftCaption"))->property("text").toString(), QString::fromLatin1(c.caption));
        EXPECT_EQ(below(field, QStringLiteral("nftCaption"))->property("textFormat").toInt(), int(Qt::PlainText));
        QQuickItem *fallback = below(field, QStringLiteral("nftFallback"));
        ASSERT_NE(fallback, nullptr);
        EXPECT_TRUE(fallback->isVisible());
        EXPECT_EQ(below(field, QStringLiteral("nftInitial"))->property("text").toString(), QString::fromLatin1(c.initial));
        QColor expected;
        QMetaObject::invokeMethod(avatars, "color", Q_RETURN_ARG(QColor, expected),
                                  Q_ARG(QString, QString::fromLatin1(c.colourFrom)));
        EXPECT_EQ(fallback->property("color").value<QColor>(), expected);
        // Neither http nor file addresses are ever requested.
        QQuickItem *picture = below(field, QStringLiteral("nftPicture"));
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->property("failed").toBool());
        for (QQuickItem *child : picture->childItems()) {
            if (child->inherits("QQuickImage")) {
                EXPECT_TRUE(child->property("source").toUrl().isEmpty());
            }
        }
    }

    ASSERT_TRUE(helper->click(below(QStringLiteral("coin"), QStringLiteral("sendFieldBox"))));
    ASSERT_TRUE(helper->click(item(QStringLiteral("tokenRow"))));
    EXPECT_EQ(helper->rootObject()->property("taps").toInt(), 2);
    EXPECT_EQ(textOf(QStringLiteral("tokenBalance")), QStringLiteral("12.5 WEVER"));
    helper->saveScreenshot(QStringLiteral("wallet_send_fields"));
}

TEST_F(SendParts, ConfirmAsksThePasswordOnceAndReportsOnlyAGivenOne)
{
    ASSERT_NE(open(QStringLiteral("details")), nullptr);
    ASSERT_TRUE(helper->click(item(QStringLiteral("confirmButton"))));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("walletAuthPasswordField")));
    // A second press while the sheet is up opens no second sheet: once the
    // one sheet is dismissed, no password field is left.
    QMetaObject::invokeMethod(item(QStringLiteral("confirmButton")), "pressed");
    settle();

    // Dismissed: nothing is reported and the button works again.
    ASSERT_TRUE(helper->click(QStringLiteral("walletAuthClose")));
    settle();
    EXPECT_TRUE(list("confirms").isEmpty());
    EXPECT_FALSE(item(QStringLiteral("walletAuthPasswordField")));

    ASSERT_TRUE(helper->click(item(QStringLiteral("confirmButton"))));
    settle();
    helper->typeText(QStringLiteral("s3cret"));
    helper->pressKey(Qt::Key_Return);
    settle();
    EXPECT_EQ(list("confirms"), QStringList{QStringLiteral("s3cret")});
}

} // namespace
} // namespace quelt::test
