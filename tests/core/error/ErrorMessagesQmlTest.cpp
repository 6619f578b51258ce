// Error handlers of a screen shown through the window's popups: the warning
// text, the token-room sheet with its link, the no-wallet sheet's button.

#include "MatrixErrorHandler.h"
#include "MatrixException.h"
#include "NoWalletException.h"
#include "PopupsQmlFixture.h"
#include "QuickMessageContext.h"
#include "S.h"
#include "StandardErrorHandler.h"

#include <QJsonObject>
#include <QSignalSpy>

namespace quelt::test {
namespace {

// The screen's own imports are fixed, so the presenter is made from text.
const char *kScreen = R"(
    property var messages: null
    Component.onCompleted: {
        messages = Qt.createQmlObject("import Quelt.Core.Error\nErrorMessages { objectName: 'messages' }", root)
        messages.item = nav.currentItem
    }
)";

class ErrorMessagesQmlTest : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        S::load("en");
        PopupsQmlFixture::SetUp();
        QString screen = QString::fromUtf8(kScreen);
        ASSERT_NE(loadScreen(QSize(1000, 700), screen.prepend("\n")), nullptr);
        context = helper->rootObject()->findChild<QuickMessageContext *>("messages");
        ASSERT_NE(context, nullptr);
    }
    QString textOf(const char *name) { return item(name) ? item(name)->property("text").toString() : QString(); }

    QuickMessageContext *context = nullptr;
};

TEST_F(ErrorMessagesQmlTest, ProgramErrorsShowOnlyTheirType)
{
    auto handler = createStandardErrorHandler(*context);
    handler->handleError(std::make_exception_ptr(std::out_of_range("row 12 of the secret table")));
    settle();
    EXPECT_EQ(textOf("warningDescription"), "Exception: Instance of 'std::out_of_range'");
}

TEST_F(ErrorMessagesQmlTest, ForbiddenShowsItsOwnText)
{
    auto handler = createMatrixErrorHandler(*context);
    handler->handleError(std::make_exception_ptr(
        matrix::MatrixException(403, QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "banned"}})));
    settle();
    EXPECT_EQ(textOf("warningDescription"), S().exception_matrix_forbidden());
}

TEST_F(ErrorMessagesQmlTest, TokenRoomSheetLinkClosesItAndOpensTheBrowser)
{
    TokenRoomData data;
    data.blockchain = "everscale";
    data.amountStr = "5";
    data.name = "Quelt";
    data.symbol = "QLT";
    data.tokenLink = "https://dex.example/qlt";
    context->setWalletReady(true);
    context->setVenom(true);
    QSignalSpy routes(context, &QuickMessageContext::routeRequested);
    auto handler = createMatrixErrorHandler(*context);
    handler->showException(std::make_exception_ptr(JoinTokenRoomException("no tokens", data)));
    settle();
    EXPECT_EQ(textOf("tokenRequired"), S().exception_matrix_room_access_denied_token_required("5", "Quelt", "venom"));
    ASSERT_NE(item("getTokensLink"), nullptr);
    EXPECT_TRUE(item("getTokensLink")->isVisible());

    context->openTokenLink("https://dex.example/qlt");
    ASSERT_EQ(routes.count(), 1);
    EXPECT_EQ(routes.first().at(0).toString(), "browser_screen");
    EXPECT_EQ(routes.first().at(1).toMap().value("link").toString(), "https://dex.example/qlt");
}

// With a launcher set (the signed-in scope's), links go there and nowhere
// else; links of other schemes than web and mail reach nobody.
TEST_F(ErrorMessagesQmlTest, TokenLinksGoToTheLauncherWhenThereIsOne)
{
    QStringList launched;
    context->setUrlOpener([&launched](const QUrl &url) {
        launched << url.toString();
        return true;
    });
    context->setWalletReady(false);
    context->openTokenLink("mailto:sales@dex.example");
    context->openTokenLink("https://dex.example/qlt");
    context->openTokenLink("javascript:alert(1)");
    context->openTokenLink("file:///etc/passwd");
    EXPECT_EQ(launched, (QStringList{"mailto:sales@dex.example", "https://dex.example/qlt"}));
    EXPECT_FALSE(context->openUrlExternally(QUrl("tonkeeper://buy")));
    EXPECT_EQ(launched.size(), 2);
}

TEST_F(ErrorMessagesQmlTest, TokenRoomSheetWithoutLinkShowsNoLink)
{
    TokenRoomData data;
    data.blockchain = "ethereum";
    data.amountStr = "1";
    data.name = "T";
    data.symbol = "T";
    createMatrixErrorHandler(*context)->showException(std::make_exception_ptr(JoinTokenRoomException("x", data)));
    settle();
    ASSERT_NE(item("getTokensLink"), nullptr);
    EXPECT_FALSE(item("getTokensLink")->isVisible());
}

TEST_F(ErrorMessagesQmlTest, NoWalletButtonOpensTheWallet)
{
    QSignalSpy routes(context, &QuickMessageContext::routeRequested);
    createMatrixErrorHandler(*context)->showException(std::make_exception_ptr(NoWalletException()));
    settle();
    QQuickItem *button = item("connectWallet");
    ASSERT_NE(button, nullptr);
    QMetaObject::invokeMethod(button, "pressed");
    ASSERT_EQ(routes.count(), 1);
    EXPECT_EQ(routes.first().at(0).toString(), "wallet_screen");
}

} // namespace
} // namespace quelt::test
