/*
 * Checks where desktop menus and popup overlays place themselves, and which clicks they handle,
 * pass on or close on. Each fixture loads one screen whose QML functions create a surface on
 * demand; the tests call them, measure the item in scene coordinates and click at computed points.
 * Callbacks are logged in root properties that keep accumulating within a test, so expected counts
 * cover the surfaces opened before. Context menus must be awaited until opaque before they are
 * measured, and the popup overlay is stepped through its animation with the fixture's clock.
 */
#include "PopupsQmlFixture.h"

namespace quelt::test {
namespace {

// This is only the body of a screen: loadScreen supplies the surrounding item that the fragment
// calls root. The context menu destroys itself when hidden, whereas the app menu only counts its
// closing and is left for the test to delete. The tool button lies at x 900, beyond the 800-wide
// window, so that the app menu has to be kept inside.
const char *kMenus = R"(
    property var pressed: []
    property int hidden: 0
    property var menu: null
    Component {
        id: menuComponent
        DesktopContextMenuOverlay {
            items: [
                { title: "Reply", icon: 0xE879, onPressed: () => root.pressed = root.pressed.concat(["reply"]) },
                { title: "Delete", icon: 0xE878, attention: true, onPressed: () => root.pressed = root.pressed.concat(["delete"]) }
            ]
            onHide: { root.hidden += 1; destroy() }
        }
    }
    Component {
        id: appMenuComponent
        AppMenuPopUp { onClose: root.hidden += 1 }
    }
    Rectangle { id: toolButton; objectName: "toolButton"; x: 900; y: 10; width: 40; height: 40; color: "#CCC" }
    function openMenu(x, y, w, h) {
        menu = menuComponent.createObject(root, { position: Qt.point(x, y), itemSize: Qt.size(w, h) })
        menu.z = 2000
        return menu
    }
    function openAppMenu(anchored, count) {
        const items = []
        for (let i = 0; i < count; ++i) items.push({ title: "Item " + i, onPressed: () => {} })
        const m = appMenuComponent.createObject(root, { items: items, anchorItem: anchored ? toolButton : null })
        m.z = 2000
        return m
    }
)";

// Uses an 800 by 600 window; the expected edges in the tests are derived from that size.
class ContextMenuQmlTest : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        ASSERT_NE(loadScreen(QSize(800, 600), QString::fromUtf8(kMenus)), nullptr);
    }
    // Passes a null overlay through as null, so a failed creation shows up at the caller's
    // assertion.
    static QQuickItem *menuOf(QQuickItem *overlay)
    {
        return overlay ? overlay->findChild<QQuickItem *>(QStringLiteral("contextMenu")) : nullptr;
    }
};

TEST_F(ContextMenuQmlTest, MenuIsPlacedBeforeItIsSeen)
{
    // The flags say which edge to check and are not independent of the geometry. The menu normally
    // opens at the item's right edge, level with its top.
    struct Case {
        const char *what;
        QPointF anchor;
        QSizeF item;
        bool shiftedLeft, below, above;
    };
    // At the right edge the menu would start at 700 + 100 = 800, so it moves left and drops below
    // the item, to y 140. At the bottom, 560 + 88 = 648 exceeds 600, so its lower edge lines up
    // with the item's at 600 and it starts at 512.
    const Case cases[] = {
        {"fits", {100, 100}, {200, 40}, false, false, false},
        {"right edge", {700, 100}, {100, 40}, true, true, false},
        {"bottom edge", {100, 560}, {200, 40}, false, false, true},
    };
    for (const Case &c : cases) {
        QVariant overlayValue;
        QMetaObject::invokeMethod(helper->rootObject(), "openMenu", Q_RETURN_ARG(QVariant, overlayValue),
                                  Q_ARG(QVariant, c.anchor.x()), Q_ARG(QVariant, c.anchor.y()),
                                  Q_ARG(QVariant, c.item.width()), Q_ARG(QVariant, c.item.height()));
        auto *overlay = overlayValue.value<QQuickItem *>();
        QQuickItem *menu = menuOf(overlay);
        ASSERT_NE(menu, nullptr) << c.what;
        // Must be read before events are processed, while the menu has not yet been measured.
        EXPECT_EQ(menu->opacity(), 0.0) << c.what << ": transparent until measured";
        ASSERT_TRUE(helper->waitFor([&] { return menu->opacity() == 1.0; })) << c.what;
        const QRectF rect = sceneRect(menu);
        // Width depends on the titles, so only the minimum is fixed; the height is exactly 2 * 44.
        EXPECT_GE(rect.width(), 128);
        EXPECT_EQ(rect.height(), 88) << "two 44 px rows";
        if (!c.shiftedLeft && !c.above) {
            EXPECT_EQ(rect.topLeft(), c.anchor + QPointF(c.item.width(), 0)) << c.what;
        }
        if (c.shiftedLeft) {
            // A margin of 8 stays free at the window's right edge, so 792 is the limit.
            EXPECT_LE(rect.right(), 800 - 8) << c.what;
        }
        if (c.below) {
            EXPECT_EQ(rect.top(), c.anchor.y() + c.item.height()) << c.what;
        }
        if (c.above) {
            EXPECT_EQ(rect.bottom(), c.anchor.y() + c.item.height()) << c.what;
        }
        clickAt(QPointF(5, 5)); // outside: closes
        // The QML destroy call takes effect later. Flushing deferred deletions removes the old
        // menu before the next case opens its own.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // One hide for each of the three cases.
    EXPECT_EQ(helper->rootObject()->property("hidden").toInt(), 3);
}

// Choosing a row only runs its action; closing is left to the owner. A right click closes the menu
// even on a row, without running it.
TEST_F(ContextMenuQmlTest, LeftClickRunsTheRowRightClickCloses)
{
    QVariant overlayValue;
    QMetaObject::invokeMethod(helper->rootObject(), "openMenu", Q_RETURN_ARG(QVariant, overlayValue), Q_ARG(QVariant, 100),
                              Q_ARG(QVariant, 100), Q_ARG(QVariant, 200), Q_ARG(QVariant, 40));
    QQuickItem *menu = menuOf(overlayValue.value<QQuickItem *>());
    ASSERT_TRUE(helper->waitFor([&] { return menu->opacity() == 1.0; }));
    const QRectF rect = sceneRect(menu);
    // Rows are 44 high, so the second row's middle is at 44 + 22 = 66 from the top.
    clickAt(rect.topLeft() + QPointF(40, 22 + 44)); // the second row
    EXPECT_EQ(helper->rootObject()->property("pressed").toStringList(), QStringList{QStringLiteral("delete")});
    EXPECT_EQ(helper->rootObject()->property("hidden").toInt(), 0) << "the row does not close the menu";
    clickAt(rect.topLeft() + QPointF(40, 22), Qt::RightButton);
    EXPECT_EQ(helper->rootObject()->property("hidden").toInt(), 1);
    // Still one entry, so the right click on the first row did not add a reply.
    EXPECT_EQ(helper->rootObject()->property("pressed").toStringList().size(), 1);
}

TEST_F(ContextMenuQmlTest, AppMenuHangsUnderItsAnchor)
{
    struct Case {
        bool anchored;
        int items;
        int dividers;
    };
    // Dividers stand only between rows, hence one fewer than the items when anchored. The
    // unanchored case expects a hidden box, and its divider count is not looked at.
    for (const Case &c : {Case{true, 1, 0}, Case{true, 3, 2}, Case{false, 2, 0}}) {
        QVariant menuValue;
        QMetaObject::invokeMethod(helper->rootObject(), "openAppMenu", Q_RETURN_ARG(QVariant, menuValue),
                                  Q_ARG(QVariant, c.anchored), Q_ARG(QVariant, c.items));
        auto *menu = menuValue.value<QQuickItem *>();
        auto *box = menu->findChild<QQuickItem *>(QStringLiteral("appMenuBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->isVisible(), c.anchored);
        if (c.anchored) {
            // The box ends 8 from the window's right edge and starts 8 below the button: x 592, y
            // 58. With three items its height is 3 * 56 + 2 = 170.
            EXPECT_EQ(sceneRect(box), QRectF(800 - 8 - 200, 10 + 40 + 8, 200, 56 * c.items + c.dividers));
            int dividers = 0;
            // A std::function lets the lambda call itself. Hidden dividers are skipped, since an
            // item may exist without being shown.
            std::function<void(QQuickItem *)> count = [&](QQuickItem *at) {
                if (at->objectName() == QLatin1String("appMenuDivider") && at->isVisible())
                    ++dividers;
                for (QQuickItem *child : at->childItems())
                    count(child);
            };
            count(box);
            EXPECT_EQ(dividers, c.dividers);
        }
        const int before = helper->rootObject()->property("hidden").toInt();
        // The click must close the menu even when it has no anchor and its box is hidden.
        clickAt(QPointF(20, 500));
        EXPECT_EQ(helper->rootObject()->property("hidden").toInt(), before + 1) << "a click outside closes";
        // Closing does not destroy this menu, and a leftover one would still lie over the next
        // case's menu area.
        delete menu;
    }
}

} // namespace
} // namespace quelt::test

namespace quelt::test {
namespace {

// Puts a mouse area beneath the overlays so that clicks they let through become visible as an
// under event. The fixed menu asks for a left edge of 750, far outside the 300-wide window, which
// only its adjustPosition result can correct.
const char *kOverlays = R"(
    property var events: []
    // What lies under the overlays.
    MouseArea { anchors.fill: parent; onClicked: root.events = root.events.concat(["under"]) }
    Component {
        id: overlayComponent
        DesktopPopupOverlay {
            panelLeft: 20
            panelBottom: 20
            onTapAction: () => root.events = root.events.concat(["tap"])
            Rectangle { objectName: "panelContent"; width: 100; height: 100; color: "#ABC" }
        }
    }
    Component {
        id: fixedComponent
        DesktopContextMenuFixedPositionOverlay {
            items: [{ title: "Open", icon: 0xE879, onPressed: () => {} }]
            edgeTop: 100
            edgeLeft: 750
            adjustPosition: size => ({ top: 100, right: 8 })
        }
    }
    function openOverlay() { const o = overlayComponent.createObject(root); o.z = 2000; return o }
    function openFixed() { const o = fixedComponent.createObject(root); o.z = 2000; return o }
)";

// Shares one 300 by 400 window between the tests; the panel size and the menu's right edge are
// calculated from it.
class FloatingSurfacesQmlTest : public PopupsQmlFixture {
protected:
    void SetUp() override
    {
        PopupsQmlFixture::SetUp();
        ASSERT_NE(loadScreen(QSize(300, 400), QString::fromUtf8(kOverlays)), nullptr);
    }
    QStringList events() const { return helper->rootObject()->property("events").toStringList(); }
};

// The overlay takes 200 ms each way. The callback must wait for the end of the fade-out, and
// clicks made meanwhile must reach what lies beneath.
TEST_F(FloatingSurfacesQmlTest, PopupOverlayGrowsInAndCallsBackOnlyAfterHiding)
{
    auto *overlay = call("openOverlay").value<QQuickItem *>();
    ASSERT_NE(overlay, nullptr);
    QQuickItem *panel = findIn(overlay, QStringLiteral("popupOverlayPanel"));
    // Width is min(252, 360) and height min(280, 304).
    EXPECT_EQ(panel->size(), QSizeF(252, 280)) << "min(300 - 48, 360) by min(0.7 * 400, 400 - 96)";
    EXPECT_EQ(overlay->property("progress").toReal(), 0.0);
    clock.advance(100ms);
    // Progress is linear in time, so half of the 200 ms gives 0.5.
    EXPECT_NEAR(overlay->property("progress").toReal(), 0.5, 1e-9);
    clock.advance(100ms);
    EXPECT_EQ(overlay->property("progress").toReal(), 1.0);

    clickAt(QPointF(290, 10)); // outside the panel
    QCoreApplication::processEvents();
    // An empty list proves two things: the callback has not run yet, and the closing click was not
    // passed on to the mouse area.
    EXPECT_TRUE(events().isEmpty()) << "waits for the fade-out";
    clock.advance(100ms);
    // While it fades out, a click goes to what lies under it.
    clickAt(QPointF(290, 10));
    QCoreApplication::processEvents();
    EXPECT_EQ(events(), QStringList{QStringLiteral("under")});
    // This brings the fade-out to 190 ms, just short of its end; the further 10 ms complete it and
    // release the tap.
    clock.advance(90ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(events(), QStringList{QStringLiteral("under")});
    clock.advance(10ms);
    // Allows the callback to arrive through the event loop; the check after it also fixes the
    // order of the two events.
    helper->waitFor([&] { return events().size() > 1; });
    EXPECT_EQ(events(), (QStringList{QStringLiteral("under"), QStringLiteral("tap")}));
}

// The edges returned by adjustPosition replace the requested ones: right 8 puts the menu's right
// side at 292, while top stays at 100.
TEST_F(FloatingSurfacesQmlTest, FixedMenuTakesTheAdjustedEdges)
{
    auto *overlay = call("openFixed").value<QQuickItem *>();
    QQuickItem *menu = findIn(overlay, QStringLiteral("contextMenu"));
    ASSERT_TRUE(helper->waitFor([&] { return menu->opacity() == 1.0; }));
    const QRectF rect = sceneRect(menu);
    EXPECT_EQ(rect.right(), 300 - 8) << "moved back inside by the caller's adjustment";
    EXPECT_EQ(rect.top(), 100);
}

} // namespace
} // namespace quelt::test
