// A conversation's frame driven like a user: frame widths on both sides of
// the breakpoint, the divider dragged with the mouse, threads opened in the
// pane and closed again, the width saved once a drag settles.

#include "ChatLayoutViewModel.h"
#include "DividerLayoutFixture.h"
#include "Navigator.h"

#include <QQmlComponent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;

namespace {

// Loads a small scene around one ChatLayout and checks its geometry, its page stack and the width
// it stores. open() builds the scene and keeps the frame and its view model, push() and back()
// change what the pane shows, and dragDivider() moves the boundary. These steps let the scene
// settle before a test measures it, except where a test looks at the moment before. Saving a width
// depends on the fixture's clock, which the tests advance by hand, so close() can fall before or
// after the save.
const QString kWidthKey = QStringLiteral("chat_additional_column_width");

// The page components are properties of the root so that push() can fetch them by name. The object
// names inside them are what shown() and item() look up, so both must match the strings used in
// the tests.
const char *kView = R"(
import QtQuick
import Quelt.Features.Chat.Layout

Item {
    id: root
    property alias layout: frame
    property Component threadsList: Component {
        Rectangle { objectName: "threadsList"; color: "lightsteelblue" }
    }
    property Component thread: Component {
        Rectangle { objectName: "thread"; color: "wheat" }
    }
    ChatLayout {
        id: frame
        anchors.fill: parent
        mainView: Component { Rectangle { objectName: "conversation"; color: "white" } }
    }
}
)";

// layout and state point into the scene loaded last. open() sets them anew, and after close() they
// must not be used until the next open().
class ChatLayoutTest : public test::DividerLayoutFixture {
protected:
    // Returns void because the ASSERT macros need it; a failure leaves this function, not the
    // calling test.
    void open(QSize size)
    {
        ASSERT_NE(load(QString::fromUtf8(kView), size), nullptr);
        layout = item("chatLayout");
        ASSERT_NE(layout, nullptr);
        state = qvariant_cast<ChatLayoutViewModel *>(layout->property("viewModel"));
        ASSERT_NE(state, nullptr);
        settle();
    }
    // Looked up on each call, so it follows the scene that is loaded at the moment.
    nav::Navigator *pane() const { return helper->findAs<nav::Navigator>(QStringLiteral("chatLayoutNavigator")); }
    // component is the name of a property of the scene's root. With replace true the page takes
    // the place of what the pane shows; with false it is stacked on top.
    void push(const char *component, bool replace)
    {
        auto *page = qvariant_cast<QQmlComponent *>(helper->rootObject()->property(component));
        ASSERT_NE(page, nullptr);
        QVariant route;
        // A QML function without typed parameters takes and returns QVariant, so each argument has
        // to be wrapped or the call finds no match.
        ASSERT_TRUE(QMetaObject::invokeMethod(layout, "pushToSecondary", Q_RETURN_ARG(QVariant, route),
                                              Q_ARG(QVariant, QVariant::fromValue(page)),
                                              Q_ARG(QVariant, replace), Q_ARG(QVariant, QVariant())));
        settle();
    }
    void back()
    {
        pane()->pop();
        settle();
    }
    // This overload hides the base one with two parameters, hence the qualified call. Steps are
    // horizontal moves in pixels: a positive one goes right and narrows the pane.
    void dragDivider(const QList<int> &steps) { DividerLayoutFixture::dragDivider("chatLayoutDivider", steps); }
    double paneWidth() const { return item("chatLayoutPane")->width(); }
    QVariant storedWidth() const { return stored(kWidthKey); }

    QQuickItem *layout = nullptr;
    ChatLayoutViewModel *state = nullptr;
};

TEST_F(ChatLayoutTest, AnOpenPaneCoversAtEightHundredAndStandsBesideAtEightHundredOne)
{
    struct Case {
        int width;
        bool beside;
    };
    // The two widths are neighbours, so they pin the breakpoint exactly: 800 still covers, 801 is
    // the first to show both.
    for (const Case c : {Case{800, false}, Case{801, true}}) {
        SCOPED_TRACE(c.width);
        open(QSize(c.width, 600));
        // Nothing in the pane: the conversation fills the frame.
        EXPECT_TRUE(shown("conversation"));
        EXPECT_EQ(item("chatLayoutMain")->width(), c.width);
        EXPECT_FALSE(shown("chatLayoutPane"));
        EXPECT_FALSE(shown("chatLayoutDivider"));

        push("thread", true);
        ASSERT_TRUE(shown("thread"));
        EXPECT_EQ(shown("chatLayoutDivider"), c.beside);
        EXPECT_EQ(shown("conversation"), c.beside);
        if (c.beside) {
            EXPECT_EQ(paneWidth(), 320);
            // The pane's 320 and a divider of 1 make 321, so at 801 the conversation keeps 480 and
            // the pane starts at 481.
            EXPECT_EQ(item("chatLayoutMain")->width(), c.width - 321);
            EXPECT_EQ(item("chatLayoutPane")->x(), c.width - 320);
        } else {
            EXPECT_EQ(paneWidth(), c.width);
            EXPECT_EQ(item("chatLayoutPane")->x(), 0);
        }
        helper->saveScreenshot(QStringLiteral("chat_layout_%1").arg(c.beside ? "beside" : "covering"));
        close();
    }
}

TEST_F(ChatLayoutTest, AThreadOpenedFromTheListGoesBackToTheListAndThenToTheConversation)
{
    open(QSize(1000, 600));
    push("threadsList", true);
    push("thread", false); // from the list: stacked on it
    // The navigator's empty first page counts too: that page, the list and the thread make 3. A
    // depth of 1 therefore means an empty pane.
    EXPECT_EQ(pane()->depth(), 3);
    EXPECT_TRUE(shown("thread"));

    back();
    EXPECT_EQ(pane()->depth(), 2);
    EXPECT_TRUE(shown("threadsList"));
    EXPECT_FALSE(state->paneEmpty());

    back();
    EXPECT_EQ(pane()->depth(), 1);
    EXPECT_TRUE(state->paneEmpty());
    EXPECT_FALSE(shown("chatLayoutPane"));
    EXPECT_EQ(item("chatLayoutMain")->width(), 1000);

    // A thread opened from the messages and then the list: the list
    // replaces the thread, with nothing stacked and no transition.
    push("thread", true);
    // A QPointer turns null when its object is destroyed, which lets the end of the test tell a
    // deleted thread from a hidden one.
    const QPointer<QQuickItem> thread = item("thread");
    ASSERT_NE(thread, nullptr);
    auto *page = qvariant_cast<QQmlComponent *>(helper->rootObject()->property("threadsList"));
    QVariant route;
    // Called directly because push() settles, and a transition would be over before it could be
    // seen. The second argument is left empty: the depth of 2 below shows that this replaces the
    // page, as stacking would give 3.
    ASSERT_TRUE(QMetaObject::invokeMethod(layout, "pushToSecondary", Q_RETURN_ARG(QVariant, route),
                                          Q_ARG(QVariant, QVariant::fromValue(page)), Q_ARG(QVariant, QVariant()),
                                          Q_ARG(QVariant, QVariant())));
    EXPECT_FALSE(pane()->transitioning());
    EXPECT_EQ(pane()->depth(), 2);
    settle();
    EXPECT_TRUE(shown("threadsList"));
    // Delivers pending deleteLater() calls now; without it the thread could still be waiting for
    // its deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(thread.isNull()) << "the replaced thread is gone";
}

TEST_F(ChatLayoutTest, CrossingTheBreakpointKeepsTheOpenThread)
{
    open(QSize(1000, 600));
    push("thread", true);
    const QPointer<QQuickItem> thread = item("thread");
    ASSERT_NE(thread, nullptr);
    // From 1000 the frame goes to covering, beside, covering and beside again, so the breakpoint
    // is crossed in both directions, twice at its exact edge.
    for (int width : {700, 801, 800, 1200}) {
        SCOPED_TRACE(width);
        helper->resizeWindow(QSize(width, 600));
        settle();
        // The same pointer shows that the page was moved or resized, not built again, which would
        // lose its state.
        EXPECT_EQ(item("thread"), thread.data());
        EXPECT_TRUE(shown("thread"));
        EXPECT_EQ(shown("conversation"), width > 800);
    }
}

TEST_F(ChatLayoutTest, DividerTakesOnlyWidthsStrictlyInsideTheLimitsAndSavesTheLastOnce)
{
    open(QSize(1200, 600));
    push("thread", true);
    // From 320: right moves narrow the pane until one would reach 240,
    // which is dropped whole; left moves widen it short of 720.
    dragDivider({30, 40, 20});
    // 320 - 30 - 40 = 250; the last step of 20 would give 230 and is ignored, not cut down to the
    // limit.
    EXPECT_EQ(paneWidth(), 250);
    dragDivider({10});
    EXPECT_EQ(paneWidth(), 250) << "240 is a limit, not a width";
    // 250 - 9 = 241, the narrowest whole width accepted; the 10 before it would have given exactly
    // 240.
    dragDivider({9});
    EXPECT_EQ(paneWidth(), 241);
    dragDivider({-479});
    EXPECT_EQ(paneWidth(), 241) << "720 is a limit, not a width";
    // 241 + 478 = 719, the widest whole width accepted; 479 would have given exactly 720.
    dragDivider({-478});
    EXPECT_EQ(paneWidth(), 719);
    EXPECT_EQ(item("chatLayoutMain")->width(), 1200 - 720);
    EXPECT_EQ(writes->count(), 0);

    // The save is due 100 ms after the last change: nothing at 99, one write at 100, and none for
    // the widths in between.
    clock.advance(99ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(writes->count(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(test::QmlTestHelper::waitFor([&] { return writes->count() == 1; }));
    EXPECT_EQ(storedWidth().toDouble(), 719);
    settle();
    EXPECT_EQ(writes->count(), 1);

    // The next conversation starts at the stored width.
    close();
    open(QSize(1200, 600));
    EXPECT_EQ(state->paneWidth(), 719);
}

TEST_F(ChatLayoutTest, ClosingWithinTheDelayDropsTheLastWidth)
{
    preferences->setValue(kWidthKey, 900.0); // outside the limits: used as it is
    preferences->sync();
    open(QSize(1400, 600));
    push("thread", true);
    EXPECT_EQ(paneWidth(), 900);
    // Left by 10 would make 910, still outside the limits, so the move is ignored and the stored
    // 900 stays. The next drag gives 900 - 400 = 500, which lies inside and is taken.
    dragDivider({-10});
    EXPECT_EQ(paneWidth(), 900);
    dragDivider({400});
    EXPECT_EQ(paneWidth(), 500);
    clock.advance(50ms);
    QCoreApplication::processEvents();
    close();
    // Goes far beyond the 100 ms delay, of which 50 had passed at closing, to show that no save is
    // left pending: the file keeps 900 and not 500.
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_EQ(storedWidth().toDouble(), 900);
}

} // namespace
