#include "PopupsQmlFixture.h"

namespace quelt::test {
namespace {

const char *kFramePopup = R"(
    Component {
        id: framePage
        DesktopPopup {
            title: "Settings"
            showClose: true
            showTitleInFullScreen: true
            actions: [{ objectName: "copyAction", icon: 0xE879, onPressed: position => root.actionAt = position }, { icon: 0xE865 }]
            Rectangle { objectName: "popupBody"; width: parent ? parent.width : 0; height: 200; color: "#88AACC"
                MouseArea { objectName: "popupBodyArea"; anchors.fill: parent; onClicked: nav.pop("saved") } }
        }
    }
    property var actionAt: null
    function openFrame(maxWidth) { return remember(Popups.pushPopup(nav.currentItem, framePage, { maxWidth: maxWidth })) }
    function warning(popup) { return remember(Popups.showWarningAlert(nav.currentItem, { popup: popup })) }
    function userAlert() { return remember(Popups.appAlertUnblockUser(nav.currentItem, { name: "Ada", rootNavigator: true })) }
    Component { id: opener; Item {} }
    Component {
        id: layoutPage
        Column {
            width: 375
            DesktopPopup {
                objectName: "noBack"; width: 375; height: 100; title: "Plain"
                Item { width: 10; height: 10 }
            }
            DesktopPopup {
                objectName: "withBack"; width: 375; height: 100; title: "Back"; backAction: () => {}
                Item { width: 10; height: 10 }
            }
            DesktopPopupScaffold {
                objectName: "scaffold"; width: 375; height: 300
                appBar: Component { Rectangle { implicitHeight: 56; color: "#DDD" } }
                bottomBar: Component { Rectangle { implicitHeight: 40; color: "#BBB" } }
                Rectangle { objectName: "scaffoldContent"; anchors.fill: parent; color: "#EEE" }
            }
        }
    }
    function openLayouts() { return remember(Popups.pushPopup(nav.currentItem, layoutPage, {})) }
    property var shared: []
    function invitation() {
        return remember(Popups.showAlertBottomInvitation(nav.currentItem, {
            link: "https://example.org/invite/abc", onShare: () => shared = shared.concat(["share"]),
            onCopy: () => shared = shared.concat(["copy"]) }))
    }
    function confirm() {
        return remember(Popups.showConfirmBottomSingleActionWithImage(nav.currentItem, {
            title: "Block Ada?", description: "She will not reach you.", actionTitle: "Block",
            image: imageComponent, onPressed: () => shared = shared.concat(["confirm"]) }))
    }
    Component { id: imageComponent; Rectangle { width: 56; height: 56; radius: 28; color: "#9AB" } }
    function openFromTransient() {
        const item = opener.createObject(nav.currentItem)
        remember(Popups.pushPopup(item, framePage, {}))
        return item
    }
    readonly property string commonErrorTitle: Texts.common_error_title
    readonly property string commonErrorDescription: Texts.common_error_description
)";

class PopupRouteQmlTest : public PopupsQmlFixture {
protected:
    void open(int windowWidth, qreal maxWidth = 375)
    {
        ASSERT_NE(loadScreen(QSize(windowWidth, 700), QString::fromUtf8(kFramePopup)), nullptr);
        call("openFrame", maxWidth);
        settle();
        card = item(QStringLiteral("desktopPopupCard"));
        ASSERT_NE(card, nullptr);
    }
    QQuickItem *card = nullptr;
};

TEST_F(PopupRouteQmlTest, BreakpointSwitchesBetweenFullWindowAndCard)
{
    struct Case {
        int window;
        QRectF card;
        bool modalHeader;
    };
    // The body is 200 px high under a 48 px header.
    for (const Case &c : {Case{740, QRectF(0, 0, 740, 700), false}, Case{741, QRectF(183, 226, 375, 248), true}}) {
        open(c.window);
        EXPECT_EQ(sceneRect(card), c.card) << c.window;
        auto *layout = item(QStringLiteral("desktopPopupLayout"));
        EXPECT_EQ(layout->property("limits").toMap().value(QStringLiteral("radius")).toReal(), c.modalHeader ? 16 : 0);
        EXPECT_EQ(item(QStringLiteral("desktopPopupHeaderModal"))->isVisible(), c.modalHeader) << c.window;
        EXPECT_EQ(item(QStringLiteral("desktopPopupHeaderFullScreen"))->isVisible(), !c.modalHeader);
        EXPECT_TRUE(item(QStringLiteral("home"))->isVisible()) << "the screen stays visible behind";
    }
    // Crossing the breakpoint re-lays the open popup.
    helper->resizeWindow(QSize(740, 700));
    EXPECT_EQ(sceneRect(card), QRectF(0, 0, 740, 700));
    EXPECT_TRUE(item(QStringLiteral("desktopPopupHeaderFullScreen"))->isVisible());
}

TEST_F(PopupRouteQmlTest, CardKeepsItsMaximumWidthAndFitsTallContent)
{
    open(1200, 500);
    EXPECT_EQ(card->width(), 500);
    helper->resizeWindow(QSize(1200, 300));
    EXPECT_EQ(card->height(), 180) << "at most the window height less 120";
}

TEST_F(PopupRouteQmlTest, ClosingWaysAndTheirResults)
{
    struct Case {
        const char *how;
        QString expected;
    };
    for (const Case &c : {Case{"barrier", QStringLiteral("nothing")}, Case{"close", QStringLiteral("nothing")},
                          Case{"body", QStringLiteral("saved")}, Case{"escape", QStringLiteral("nothing")}}) {
        open(1000);
        const QString how = QString::fromLatin1(c.how);
        if (how == QLatin1String("barrier"))
            clickAt(QPointF(10, 10));
        else if (how == QLatin1String("close"))
            ASSERT_TRUE(helper->click(item(QStringLiteral("popupClose"))));
        else if (how == QLatin1String("body"))
            ASSERT_TRUE(helper->click(item(QStringLiteral("popupBodyArea"))));
        else
            navigator->maybePop();
        settle();
        EXPECT_EQ(results(), QStringList{c.expected}) << c.how;
        EXPECT_EQ(navigator->depth(), 1) << c.how;
    }
}

TEST_F(PopupRouteQmlTest, ClicksOnTheCardDoNotCloseItAndActionsGetTheirPosition)
{
    open(1000);
    clickAt(sceneRect(card).topLeft() + QPointF(200, 20)); // the title area of the header
    settle();
    EXPECT_EQ(navigator->depth(), 2);
    QQuickItem *firstAction = item(QStringLiteral("copyAction"));
    ASSERT_NE(firstAction, nullptr);
    clickAt(sceneRect(firstAction).center());
    const QPointF reported = helper->rootObject()->property("actionAt").toPointF();
    EXPECT_EQ(reported, sceneRect(firstAction).topLeft());
}

TEST_F(PopupRouteQmlTest, BarrierLosesItsColourWithItsOpenerButThePopupStaysUsable)
{
    ASSERT_NE(loadScreen(QSize(1000, 700), QString::fromUtf8(kFramePopup)), nullptr);
    auto *opener = call("openFromTransient").value<QQuickItem *>();
    settle();
    QQuickItem *barrier = item(QStringLiteral("popupBarrier"));
    EXPECT_EQ(barrier->property("color").value<QColor>(), slot(15));
    delete opener;
    EXPECT_EQ(barrier->property("color").value<QColor>().alpha(), 0);
    ASSERT_TRUE(helper->click(item(QStringLiteral("popupClose"))));
    settle();
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(PopupRouteQmlTest, HeaderTitleAndScaffoldSpacing)
{
    ASSERT_NE(loadScreen(QSize(1000, 900), QString::fromUtf8(kFramePopup)), nullptr);
    call("openLayouts");
    settle();
    QQuickItem *plain = item(QStringLiteral("noBack"));
    QQuickItem *back = item(QStringLiteral("withBack"));
    EXPECT_EQ(findIn(plain, QStringLiteral("popupTitle"))->mapToItem(plain, QPointF(0, 0)).x(), 16);
    EXPECT_EQ(findIn(back, QStringLiteral("popupTitle"))->mapToItem(back, QPointF(0, 0)).x(), 48)
        << "right after the 48 px back action";
    QQuickItem *scaffold = item(QStringLiteral("scaffold"));
    const QRectF body = findIn(scaffold, QStringLiteral("scaffoldContent"))->mapRectToItem(scaffold, QRectF(0, 0, 375, 1));
    EXPECT_EQ(body.top(), 56) << "under the app bar";
    EXPECT_EQ(findIn(scaffold, QStringLiteral("scaffoldContent"))->height(), 300 - 56 - 64)
        << "64 px kept for the bottom bar whatever its own height";
}

TEST_F(PopupRouteQmlTest, SheetActionsCallBackWithoutClosingTheSheet)
{
    ASSERT_NE(loadScreen(QSize(1000, 700), QString::fromUtf8(kFramePopup)), nullptr);
    call("invitation");
    settle();
    ASSERT_TRUE(helper->click(item(QStringLiteral("invitationShare"))));
    ASSERT_TRUE(helper->click(item(QStringLiteral("invitationCopy"))));
    EXPECT_EQ(navigator->depth(), 2);
    ASSERT_TRUE(helper->click(item(QStringLiteral("alertCancel"))));
    settle();
    EXPECT_EQ(navigator->depth(), 1);

    call("confirm");
    settle();
    ASSERT_TRUE(helper->click(item(QStringLiteral("alertSingleAction"))));
    settle();
    EXPECT_EQ(navigator->depth(), 2) << "the caller decides when to close";
    EXPECT_EQ(helper->rootObject()->property("shared").toStringList(),
              (QStringList{QStringLiteral("share"), QStringLiteral("copy"), QStringLiteral("confirm")}));
}

TEST_F(PopupRouteQmlTest, AlertsOpenAsPopupOrSheetAndReturnTheirAnswer)
{
    ASSERT_NE(loadScreen(QSize(1000, 700), QString::fromUtf8(kFramePopup)), nullptr);
    // Sheet form: the cancel button closes with nothing; default texts.
    call("warning", false);
    settle();
    auto *title = item(QStringLiteral("warningTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text"), helper->rootObject()->property("commonErrorTitle"));
    EXPECT_EQ(item(QStringLiteral("warningDescription"))->property("text"),
              helper->rootObject()->property("commonErrorDescription"));
    ASSERT_TRUE(helper->click(item(QStringLiteral("alertCancel"))));
    settle();
    EXPECT_EQ(results(), QStringList{QStringLiteral("nothing")});

    // Popup form: no cancel button, closed by its close button.
    call("warning", true);
    settle();
    ASSERT_NE(item(QStringLiteral("desktopPopupCard")), nullptr);
    EXPECT_EQ(item(QStringLiteral("alertCancel")), nullptr);

    navigator->pop();
    settle();
    // The user alert answers true only through its action.
    call("userAlert");
    settle();
    ASSERT_TRUE(helper->click(item(QStringLiteral("appAlertUserAction"))));
    settle();
    EXPECT_EQ(results().last(), QStringLiteral("true"));
}

TEST_F(PopupRouteQmlTest, EscapeClosesOnlyTheTopLayerEachTime)
{
    ASSERT_NE(loadScreen(QSize(1000, 700), QString::fromUtf8(kFramePopup)), nullptr);
    helper->window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(helper->window()));
    // A sheet over a popup: each Escape closes one, top first, with nothing.
    call("openFrame", 500);
    settle();
    call("warning", false);
    settle();
    ASSERT_EQ(navigator->depth(), 3);
    QTest::keyClick(helper->window(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigator->depth(), 2);
    EXPECT_EQ(results(), QStringList{QStringLiteral("nothing")});
    QTest::keyClick(helper->window(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(results(), (QStringList{QStringLiteral("nothing"), QStringLiteral("nothing")}));
    // With nothing over the first page Escape does nothing.
    QTest::keyClick(helper->window(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(navigator->depth(), 1);
}

} // namespace
} // namespace quelt::test
