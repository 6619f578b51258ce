// The message item, date title, system line and leave confirmation drawn
// offscreen: sides and spacing around the 980 px breakpoint, the parts of
// the frame placed again as a message changes, the jump highlight,
// plain-text rendering of others' input and the menu gate.

#include "QmlTestHelper.h"

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quelt::test;

namespace {

// A short conversation: Bob twice, then two own messages, then Bob again.
const char *const kConversation = R"(
import QtQuick
import Quelt.Features.Chat.Message

Rectangle {
    id: page
    color: "white"
    property QtObject jump: QtObject { property string value }
    readonly property bool wide: width > 980
    Column {
        width: page.width
        ChatMessageTitleDate { title: "Dec 17" }
        ChatMessageItem { objectName: "bob1"; eventId: "$b1"; time: new Date(2026, 11, 17, 9, 5); body: "Hello <b>there</b>"; senderName: "Bob"
            showsAvatars: true; firstOfRun: true; wide: page.wide; jumpNotifier: page.jump
            sameSenderBelow: true }
        ChatMessageItem { objectName: "bob2"; eventId: "$b2"; body: "second"; senderName: "Bob"
            showsAvatars: true; wide: page.wide; sameSenderAbove: true; jumpNotifier: page.jump }
        ChatMessageItem { objectName: "me1"; eventId: "$m1"; time: new Date(2026, 11, 17, 9, 7); isOther: false; body: "mine"; senderName: "Me"; wide: page.wide
            showsAvatars: true; firstOfRun: true; jumpNotifier: page.jump; sameSenderBelow: true }
        ChatMessageItem { objectName: "me2"; eventId: "$m2"; isOther: false; body: "failed one"; status: 2
            wide: page.wide; sameSenderAbove: true; isEdited: true; jumpNotifier: page.jump }
        ChatMessageSystem { objectName: "system"; text: "Bob <i>changed</i> the topic" }
        ChatMessageItem { objectName: "bob3"; eventId: "$b3"; body: "back"; senderName: "Bob"
            showsAvatars: true; firstOfRun: true; wide: page.wide; jumpNotifier: page.jump }
    }
}
)";

// Gives the left edge of the bubble in the item's own coordinates, so the result doesn't depend on
// where the item sits in the column.
qreal bubbleLeft(QQuickItem *item)
{
    QQuickItem *frame = QmlTestHelper::findBelow(item, "bubbleFrame");
    return frame->mapToItem(item, QPointF(0, 0)).x();
}

// Maps the frame's far edge rather than adding its width to the left one; with the item as wide as
// the page, a right-aligned bubble gives the page width less its margin.
qreal bubbleRight(QQuickItem *item)
{
    QQuickItem *frame = QmlTestHelper::findBelow(item, "bubbleFrame");
    return frame->mapToItem(item, QPointF(frame->width(), 0)).x();
}

TEST(ChatMessageViews, SidesAndSpacingAroundTheBreakpoint)
{
    struct Case {
        int width;
        bool ownOnRight;
    };
    // The page is wide when its width is above 980, so 980 is the last narrow width and 981 the
    // first wide one. An own message changes sides between the two.
    for (const Case c : {Case{980, true}, Case{981, false}}) {
        // Each width gets a fresh view, so no layout is carried over from the other one.
        QmlTestHelper view;
        ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {c.width, 640}), nullptr);
        view.saveScreenshot(QStringLiteral("chat_messages_%1").arg(c.width));
        for (const char *name : {"bob1", "bob2", "bob3"}) {
            QQuickItem *item = view.find(name);
            ASSERT_NE(item, nullptr) << name;
            // Messages of others keep the 16 px margin on the left at both widths.
            EXPECT_EQ(bubbleLeft(item), 16) << name << " at " << c.width;
        }
        for (const char *name : {"me1", "me2"}) {
            QQuickItem *item = view.find(name);
            if (c.ownOnRight) {
                EXPECT_EQ(bubbleRight(item), c.width - 16) << name;
                // The right edge alone would also fit a bubble stretched over the page. A left
                // edge beyond the middle, 490 at a width of 980, shows that the short bubble has
                // really moved over.
                EXPECT_GT(bubbleLeft(item), c.width / 2) << name;
            } else {
                EXPECT_EQ(bubbleLeft(item), 16) << name;
            }
        }
        // 4 px under a message of the same sender, 24 otherwise.
        EXPECT_EQ(QmlTestHelper::findBelow(view.find("bob1"), "bubbleFrame")->y(), 24);
        EXPECT_EQ(QmlTestHelper::findBelow(view.find("bob2"), "bubbleFrame")->y(), 4);
        EXPECT_EQ(QmlTestHelper::findBelow(view.find("me1"), "bubbleFrame")->y(), 24);
        EXPECT_EQ(QmlTestHelper::findBelow(view.find("me2"), "bubbleFrame")->y(), 4);

        // Sender lines: only the first of a run of others, and own messages
        // only in the wide layout.
        EXPECT_TRUE(QmlTestHelper::findBelow(view.find("bob1"), "senderLine")->isVisible());
        // The second message of a run has a sender name and shows avatars too; it is the missing
        // firstOfRun that keeps its line hidden.
        EXPECT_FALSE(QmlTestHelper::findBelow(view.find("bob2"), "senderLine")->isVisible());
        // This message is the first of its run at both widths, so the width alone decides whether
        // its line shows.
        EXPECT_EQ(QmlTestHelper::findBelow(view.find("me1"), "senderLine")->isVisible(), !c.ownOnRight);

        // The failed own message: the red mark, no delivery mark.
        EXPECT_TRUE(QmlTestHelper::findBelow(view.find("me2"), "errorMark")->isVisible());
        // Status 2 means failed. The delivery mark gives way to the red one, so the two never
        // stand for the same message at once here.
        EXPECT_FALSE(QmlTestHelper::findBelow(view.find("me2"), "statusMark")->isVisible());
        // No status is set on this message in the page, so the mark shows for the default one.
        EXPECT_TRUE(QmlTestHelper::findBelow(view.find("me1"), "statusMark")->isVisible());
        EXPECT_FALSE(QmlTestHelper::findBelow(view.find("bob1"), "statusMark")->isVisible());
        EXPECT_TRUE(QmlTestHelper::findBelow(view.find("me2"), "editedMark")->isVisible());
    }
}

TEST(ChatMessageViews, OthersInputStaysPlainText)
{
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {800, 640}), nullptr);
    // The conversation puts tags into a body and into the system line. Text in QML detects markup
    // by default, so without an explicit plain format these tags would be drawn as bold and
    // italic.
    for (const char *name : {"bodyText", "systemText"}) {
        auto *text = view.find(name);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property("textFormat").toInt(), 0 /* Text.PlainText */) << name;
    }
}

TEST(ChatMessageViews, JumpingTwiceHighlightsTwice)
{
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {800, 640}), nullptr);
    // This object is shared by the message items of the page: writing an event id into its value
    // asks the item with that id to highlight itself.
    QObject *jump = view.rootObject()->property("jump").value<QObject *>();
    ASSERT_NE(jump, nullptr);
    QQuickItem *highlight = QmlTestHelper::findBelow(view.find("bob2"), "highlight");
    QQuickItem *other = QmlTestHelper::findBelow(view.find("bob1"), "highlight");
    ASSERT_NE(highlight, nullptr);

    // The second round is the point of the test. Had the value stayed "$b2", writing it again
    // would be no change, no signal would go out and nothing would light up.
    for (int round = 0; round < 2; ++round) {
        // The value is read back without running the event loop in between, so the item has to
        // clear it while the change is being signalled.
        jump->setProperty("value", "$b2");
        // The item took the jump: the notifier is cleared for the next one.
        EXPECT_EQ(jump->property("value").toString(), "") << round;
        ASSERT_TRUE(view.waitFor([&] { return highlight->opacity() > 0.5; })) << round;
        // The first message sees the same notifier but has another id, so it must stay dark while
        // its neighbour is lit.
        EXPECT_EQ(other->opacity(), 0);
        // The highlight has to fade out completely before the next round; otherwise the opacity
        // left from this jump could pass for the next one.
        ASSERT_TRUE(view.waitFor([&] { return highlight->opacity() == 0; }, std::chrono::seconds(10))) << round;
    }
}

TEST(ChatMessageViews, RightClickOpensTheMenuOnlyWhenAllowed)
{
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {800, 640}), nullptr);
    QQuickItem *item = view.find("bob1");
    // The signal is declared in QML, so there is no C++ member to point to and the spy needs the
    // string form with the exact argument types.
    QSignalSpy menu(item, SIGNAL(menuRequested(qreal, qreal)));
    view.click(item, Qt::RightButton);
    EXPECT_EQ(menu.count(), 1);
    view.click(item, Qt::LeftButton);
    // The spy keeps counting over the whole test, so a count still at 1 means the last click added
    // nothing.
    EXPECT_EQ(menu.count(), 1);
    // The property is switched on the live item, which has already opened a menu once, so the gate
    // must be read at each click.
    item->setProperty("menuDisabled", true); // for example, still being sent
    view.click(item, Qt::RightButton);
    EXPECT_EQ(menu.count(), 1);
}

TEST(ChatMessageViews, TheContentSlotTakesTheGivenBubble)
{
    // A bubble reads the message it shows through `message` and is placed
    // like the plain one: own messages at the right edge.
    const char *const qml = R"(
import QtQuick
import Quelt.Features.Chat.Message
Item {
    ChatMessageItem {
        objectName: "own"; eventId: "$m"; isOther: false; body: "from the slot"; content: ({msgtype: "m.notice"})
        bubble: Component {
            Rectangle {
                objectName: "customBubble"
                property Item message
                width: Math.min(120, message ? message.bubbleMaxWidth : 0); height: 30
                Text { objectName: "customText"; text: parent.message ? parent.message.body : "" }
                Text { objectName: "customType"; text: parent.message ? parent.message.content.msgtype : "" }
            }
        }
    }
}
)";
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(qml), {}, {800, 200}), nullptr);
    QQuickItem *item = view.find("own");
    // The custom bubble may appear after the load has returned, so the test waits for its text
    // before reading from it.
    ASSERT_TRUE(view.waitFor([&] { return QmlTestHelper::findBelow(item, "customText") != nullptr; }));
    EXPECT_EQ(QmlTestHelper::findBelow(item, "customText")->property("text").toString(), "from the slot");
    EXPECT_EQ(QmlTestHelper::findBelow(item, "customType")->property("text").toString(), "m.notice");
    // The given bubble takes the place of the plain one; the default text must not exist beside or
    // beneath it.
    EXPECT_EQ(QmlTestHelper::findBelow(item, "bodyText"), nullptr);
    QQuickItem *bubble = QmlTestHelper::findBelow(item, "customBubble");
    // The bubble asks for the smaller of 120 and the room it is offered. That room is 556, so 120
    // wins.
    EXPECT_EQ(bubble->width(), 120);
    // The right edge is expected at 784, the same 16 px margin the plain own bubble keeps. The
    // bubble inside is measured, so a frame placed well around a misplaced bubble would still
    // fail.
    EXPECT_NEAR(bubble->mapToItem(item, QPointF(bubble->width(), 0)).x(), 800 - 16, 0.5);
    EXPECT_EQ(item->property("bubbleMaxWidth").toDouble(), 600 - 44);
}

TEST(ChatMessageViews, TheTimeReadsAsTheLocaleWritesHoursAndMinutes)
{
    struct Case {
        const char *locale;
        const char *morning; // 09:05
        const char *evening; // 21:07
    };
    // The expected texts have no AM or PM in any of these locales, so the evening reads 21:07 for
    // en_US too. The leading zero of the morning hour is the locale's choice: es_ES drops it.
    const Case cases[] = {
        {"en_US", "09:05", "21:07"},
        {"de_DE", "09:05", "21:07"},
        {"es_ES", "9:05", "21:07"},
        {"fr_FR", "09:05", "21:07"},
    };
    // A QLocale built without arguments takes the current default, which makes this a copy to go
    // back to.
    const QLocale before;
    for (const auto &c : cases) {
        // The default is changed before the page is loaded, so the lines are made with the new
        // locale already in force.
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        QmlTestHelper view;
        // Months count from zero in JavaScript, so 11 is December.
        ASSERT_NE(view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
Column {
    ChatMessageInfoLine { objectName: "morning"; time: new Date(2026, 11, 17, 9, 5) }
    ChatMessageInfoLine { objectName: "evening"; time: new Date(2026, 11, 17, 21, 7) }
}
)"),
                            {}, {300, 100}),
                  nullptr);
        const auto shown = [&](const char *line) {
            return QmlTestHelper::findBelow(view.find(line), "messageTime")->property("text").toString();
        };
        EXPECT_EQ(shown("morning"), QString::fromUtf8(c.morning)) << c.locale;
        EXPECT_EQ(shown("evening"), QString::fromUtf8(c.evening)) << c.locale;
    }
    // The default locale belongs to the whole process, so leaving the last one in place would
    // change the times and numbers other tests see.
    QLocale::setDefault(before);
}

// The info line draws its marks itself: each shown mark sits after the one
// before it, 2 px apart, inside the line; the line never needs more room
// than a light bubble's text keeps for it; and each mark is really drawn
// where it lies, in the line's colour, with nothing drawn beside the line.
TEST(ChatMessageViews, InfoLineMarksLieInOrderInsideTheKeptRoomAndAreDrawnThere)
{
    struct Case {
        bool edited, pinned, showStatus;
        int status;
        // The marks expected to be visible, from left to right; the others must be hidden.
        QStringList shown;
    };
    // With status 2 the delivery mark is missing although showStatus is set, so the last row has
    // three marks where the one before it has four.
    const Case cases[] = {
        {false, false, false, 1, {"messageTime"}},
        {true, false, false, 1, {"editedMark", "messageTime"}},
        {false, true, true, 1, {"pinnedMark", "messageTime", "statusMark"}},
        {true, true, true, 0, {"editedMark", "pinnedMark", "messageTime", "statusMark"}},
        {true, true, true, 2, {"editedMark", "pinnedMark", "messageTime"}}, // failed: the frame's mark instead
    };
    for (const auto &c : cases) {
        QmlTestHelper view;
        // The page works out the kept room from the line's own properties, so it follows each
        // change below. It leaves the delivery mark out for status 2, as the line does; if the two
        // disagreed, the width check would compare different sets of marks.
        QQuickItem *root = view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
import Quelt.Features.Chat.MessageText
Rectangle {
    color: "white"
    property alias line: line
    readonly property real kept: InfoLineMetrics.width(line.isEdited, line.isPinned, line.showStatus && line.status !== 2)
    ChatMessageInfoLine { id: line; objectName: "line"; x: 20; y: 20; tint: "#ff0000"; time: new Date(2026, 11, 17, 20, 58) }
}
)"),
                                     {}, {300, 60});
        ASSERT_NE(root, nullptr);
        QQuickItem *line = view.find("line");
        // The flags are set after the load, so the line must place its marks again instead of
        // relying on its first layout.
        line->setProperty("isEdited", c.edited);
        line->setProperty("isPinned", c.pinned);
        line->setProperty("showStatus", c.showStatus);
        line->setProperty("status", c.status);
        const QString what = QStringLiteral("case %1").arg(c.shown.join(','));
        // The text of a bubble leaves exactly this much free, so a wider line would run into the
        // words. The small tolerance absorbs rounding.
        EXPECT_LE(line->implicitWidth(), root->property("kept").toDouble() + 0.01) << qPrintable(what);

        // Grabbed after the flags are set, so the picture shows this row's marks. Its pixels are
        // addressed with scene coordinates, which holds at a device pixel ratio of 1.
        const QImage shot = view.window()->grabWindow();
        // Counts the pixels in a box that carry the line's red. White has green at 255 and is left
        // out; a half-covered edge pixel is about 255, 127, 127 and still counts. The far ends are
        // rounded up so that a mark ending within a pixel is searched in full.
        const auto drawnIn = [&](QRectF box) {
            int red = 0;
            for (int y = int(box.top()); y < int(std::ceil(box.bottom())); ++y)
                for (int x = int(box.left()); x < int(std::ceil(box.right())); ++x) {
                    const QColor p = shot.pixelColor(x, y);
                    red += p.red() > 200 && p.green() < 160;
                }
            return red;
        };
        // Starting one gap before zero lets the first visible mark use the same rule as the rest:
        // -2 + 2 puts it at 0.
        qreal end = -2;
        for (const char *name : {"editedMark", "pinnedMark", "messageTime", "statusMark"}) {
            QQuickItem *mark = QmlTestHelper::findBelow(line, name);
            ASSERT_NE(mark, nullptr) << name;
            EXPECT_EQ(mark->isVisible(), c.shown.contains(name)) << name << " " << qPrintable(what);
            // A hidden mark leaves the end where it was, so the next visible one must close up
            // without a gap for it.
            if (!mark->isVisible())
                continue;
            EXPECT_NEAR(mark->x(), end + 2, 0.01) << name << " " << qPrintable(what);
            EXPECT_GE(mark->y(), 0) << name;
            EXPECT_LE(mark->y() + mark->height(), line->height() + 0.01) << name;
            end = mark->x() + mark->width();
            // A right position proves nothing about painting, as the line draws its marks itself.
            // This looks for ink in the very place the item claims.
            EXPECT_GT(drawnIn(mark->mapRectToScene(QRectF(0, 0, mark->width(), mark->height()))), 0)
                << name << " is not drawn where it lies, " << qPrintable(what);
        }
        // The line ends with its last visible mark; no gap is added behind it.
        EXPECT_NEAR(line->implicitWidth(), end, 0.01) << qPrintable(what);
        // The line starts at x 20, so the left strip covers pixels 0 to 18 and the right one
        // begins past its rounded-up end. The pixels left out between allow for soft edges.
        EXPECT_EQ(drawnIn(QRectF(0, 0, 19, 60)) + drawnIn(QRectF(20 + std::ceil(line->width()) + 1, 0, 60, 60)), 0)
            << "drawn beside the line, " << qPrintable(what);
    }
}

// A bubble's box: 16-px corners except those told otherwise (8 on the
// sender's side of a run, square for a picture), in one even colour even
// when its fill is see-through.
TEST(ChatMessageViews, BubbleBoxRoundsEachCornerAsToldInOneColour)
{
    QmlTestHelper view;
    // The radii are given in the order top left, top right, bottom left, bottom right, as the
    // corner table below confirms for the first box. The colour with eight digits starts with its
    // alpha.
    ASSERT_NE(view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.MessageText
Rectangle {
    color: "white"
    BubbleBox { objectName: "run"; x: 10; y: 10; width: 100; height: 60; radii: [8, 16, 16, 0]; fill: "#0000ff" }
    BubbleBox { objectName: "clear"; x: 10; y: 90; width: 100; height: 60; radii: [8, 16, 16, 16]; fill: "#800000ff" }
    // As the bubbles give them: another member's message joined below.
    BubbleBox { objectName: "rules"; x: 10; y: 170; width: 100; height: 60; fill: "#0000ff"
                radii: MessageBubbleRules.corners(false, false, false, false, true) }
}
)"),
                        {}, {200, 250}),
              nullptr);
    const QImage shot = view.window()->grabWindow();
    const QColor blue(0, 0, 255);
    struct Case {
        const char *corner;
        QPoint at; // 3 px in from the corner, along the diagonal
        bool filled;
    };
    // A pixel 3 px in has its centre 3.5 px from both sides. With radius 8 it lies 4.5 px each way
    // from the arc's centre, about 6.4 in all, so it is filled. With radius 16 it is 12.5 each
    // way, about 17.7, so the page shows. The square corner is tested at the box's very last
    // pixel, which the slightest rounding would leave empty.
    const Case cases[] = {
        {"top-left, 8", {13, 13}, true},
        {"top-right, 16", {106, 13}, false},
        {"bottom-left, 16", {13, 66}, false},
        {"bottom-right, square", {109, 69}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shot.pixelColor(c.at) == blue, c.filled) << c.corner << " shows " << qPrintable(shot.pixelColor(c.at).name());
    EXPECT_EQ(shot.pixelColor(60, 40), blue);
    // A pixel near the left edge matches the middle exactly, so there is no border or softer rim
    // between the corners.
    EXPECT_EQ(shot.pixelColor(60, 40), shot.pixelColor(11, 40)) << "the box's edge";
    // Half-transparent blue over the page, drawn as one solid colour: the
    // corner overlays and the box do not add up.
    const QColor clear = shot.pixelColor(60, 120);
    // The alpha is 128 of 255, so white keeps 127 of its red. If two layers overlapped, the red
    // would fall to about 63, far outside the tolerance of 2.
    EXPECT_NEAR(clear.red(), 127, 2);
    EXPECT_EQ(clear.blue(), 255);
    // This pixel lies 2 px from the left and 15 px below the top, close to the corners, where an
    // overlay laid over the box would show as a darker patch.
    EXPECT_EQ(shot.pixelColor(12, 105), clear);
    // The rules' corners: 8 at the top left and bottom left, 16 elsewhere.
    EXPECT_EQ(shot.pixelColor(13, 173), blue);
    // The lower left corner of the third box, again 3 px in. It is filled because the corners for
    // another member's message joined below are 8 there; the two on the right stay at 16 and show
    // the page.
    EXPECT_EQ(shot.pixelColor(13, 226), blue);
    EXPECT_NE(shot.pixelColor(106, 173), blue);
    EXPECT_NE(shot.pixelColor(106, 226), blue);
}

TEST(ChatMessageViews, LeaveConfirmation)
{
    struct Case {
        bool direct;
        const char *title;
        const char *action;
    };
    // The two rows differ in isDirect alone, which picks both the question and the button's text.
    // The tags around the name are expected back unchanged.
    for (const Case c : {Case{true, "Delete the chat with <b>Ann</b>?", "Yes, delete"},
                         Case{false, "Leave group <b>Ann</b>?", "Yes, leave"}}) {
        QmlTestHelper view;
        QQuickItem *root = view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
Item {
    property alias attention: a
    LeaveRoomAttention { id: a; width: 320; name: "<b>Ann</b>" }
})"), {}, {360, 400});
        ASSERT_NE(root, nullptr);
        QObject *attention = view.rootObject()->property("attention").value<QObject *>();
        // Set after the load, so the title and the button must follow the property and not just
        // its first value.
        attention->setProperty("isDirect", c.direct);
        EXPECT_EQ(view.find("leaveTitle")->property("text").toString(), QString::fromUtf8(c.title));
        // The value 0 is Text.PlainText, so a room name with tags is shown letter for letter and
        // cannot restyle the question.
        EXPECT_EQ(view.find("leaveTitle")->property("textFormat").toInt(), 0);
        QQuickItem *button = view.find("leaveButton");
        EXPECT_EQ(button->property("title").toString(), QString::fromUtf8(c.action));
        QSignalSpy confirmed(attention, SIGNAL(confirmed()));
        view.click(button);
        // The button reports through the same signal for a chat and for a group, once for a click.
        EXPECT_EQ(confirmed.count(), 1);
    }
}

} // namespace

// The menu opens on a right tap only: a press held into a long press, or
// dragged away, opens nothing.
TEST(ChatMessageViews, OnlyARightTapOpensTheMenu)
{
    struct Case {
        const char *name;
        int heldMs;
        int movedPx;
        int menus;
    };
    // Both limits are read from the platform's style hints, so the rows stay on the right side of
    // them wherever the test runs.
    const int longPress = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    const int drag = QGuiApplication::styleHints()->startDragDistance();
    // The slip stays one pixel under the drag distance and must still open the menu; the drag goes
    // 10 px past it and must not. With a distance of 10 they move 9 and 20 px. The long press
    // doesn't move, so its time alone rules it out.
    const Case cases[] = {
        {"a tap", 50, 0, 1},
        {"a slight slip", 50, drag - 1, 1},
        {"a long press", longPress + 100, 0, 0},
        {"a drag", 50, drag + 10, 0},
    };
    for (const Case &c : cases) {
        // A fresh view for each row starts the spy at 0 and keeps two presses from being taken
        // together.
        QmlTestHelper view;
        ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {800, 640}), nullptr);
        QQuickItem *item = view.find("bob1");
        QSignalSpy menu(item, SIGNAL(menuRequested(qreal, qreal)));
        // The press goes 40 px from the item's left edge at half its height, mapped to the scene
        // because the events are sent to the window.
        const QPoint at = item->mapToScene(QPointF(40, item->height() / 2)).toPoint();
        QTest::mousePress(view.window(), Qt::RightButton, Qt::NoModifier, at);
        if (c.movedPx > 0)
            QTest::mouseMove(view.window(), at + QPoint(c.movedPx, 0), 10);
        // The delay is waited out before the release is sent, so it is the time the button is
        // held.
        QTest::mouseRelease(view.window(), Qt::RightButton, Qt::NoModifier, at + QPoint(c.movedPx, 0), c.heldMs);
        EXPECT_EQ(menu.count(), c.menus) << c.name;
        if (c.menus == 1) {
            // The menu is asked for where the button was let go: after a slip the x is 40 plus the
            // distance moved, not the 40 of the press.
            EXPECT_EQ(menu[0][0].toReal(), 40 + c.movedPx) << c.name; // at the tap, in the item
        }
    }
}

// A message that fails while shown makes room for the red mark beside its
// bubble, and gives it back once it is sent; its sender line comes and
// goes with the run and takes its place above the bubble.
TEST(ChatMessageViews, TheFramePlacesItsPartsAgainWhenTheMessageChanges)
{
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {800, 640}), nullptr);
    QQuickItem *me = view.find("me1");
    QQuickItem *mark = QmlTestHelper::findBelow(me, "errorMark");
    QQuickItem *bubble = QmlTestHelper::findBelow(me, "bubble");
    ASSERT_TRUE(mark && bubble);
    // The room without a failure mark, 556, is the value the message must come back to at the end.
    EXPECT_EQ(me->property("bubbleMaxWidth").toReal(), 600 - 44);
    const qreal rightEdge = bubble->mapToItem(me, QPointF(bubble->width(), 0)).x();
    EXPECT_EQ(rightEdge, 800 - 16);

    // Status 2 marks the message as failed while it is on screen; the frame is not built anew, so
    // it has to move its parts.
    me->setProperty("status", 2);
    ASSERT_TRUE(mark->isVisible());
    EXPECT_GT(mark->width(), 0);
    // The mark takes its width and a gap of 8 from the bubble's room. A mark 20 px wide would
    // leave 528 of the 556.
    EXPECT_EQ(me->property("bubbleMaxWidth").toReal(), 600 - 44 - mark->width() - 8);
    // The mark takes over the outer margin at 784 and the bubble moves inwards, by the same width
    // and gap that its room lost.
    EXPECT_EQ(mark->mapToItem(me, QPointF(mark->width(), 0)).x(), 800 - 16);
    EXPECT_EQ(bubble->mapToItem(me, QPointF(bubble->width(), 0)).x(), 800 - 16 - mark->width() - 8);
    // Bottoms aligned.
    EXPECT_EQ(mark->mapToItem(me, QPointF(0, mark->height())).y(), bubble->mapToItem(me, QPointF(0, bubble->height())).y());

    me->setProperty("status", 1);
    EXPECT_FALSE(mark->isVisible());
    EXPECT_EQ(me->property("bubbleMaxWidth").toReal(), 600 - 44);
    // Compared with the edge measured at the start, so a shift left over from the failure would
    // show.
    EXPECT_EQ(bubble->mapToItem(me, QPointF(bubble->width(), 0)).x(), rightEdge);

    // Bob's second message becomes the first of a run, then not again.
    QQuickItem *bob = view.find("bob2");
    QQuickItem *line = QmlTestHelper::findBelow(bob, "senderLine");
    QQuickItem *bobBubble = QmlTestHelper::findBelow(bob, "bubble");
    // Taken while the message still follows one of the same sender, that is with 4 px above it and
    // no sender line.
    const qreal height = bob->implicitHeight();
    EXPECT_EQ(bobBubble->y(), 0);
    // The two flags are separate: this one sets the space above the message, firstOfRun brings up
    // the sender line. Both change here, as they would when the message above goes away.
    bob->setProperty("sameSenderAbove", false);
    bob->setProperty("firstOfRun", true);
    bob->setProperty("senderName", "Robert");
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(QmlTestHelper::findBelow(line, "senderName")->property("text").toString(), "Robert");
    // The bubble makes way for the line and a gap of 9 px under it.
    EXPECT_EQ(bobBubble->y(), line->height() + 9);
    // The 20 is the step from 4 to 24 px above; the line and its gap come on top. The height has
    // to grow by the whole sum, or the next message in the column would overlap this one.
    EXPECT_EQ(bob->implicitHeight(), height + 20 + line->height() + 9); // 24 above instead of 4
    bob->setProperty("firstOfRun", false);
    bob->setProperty("sameSenderAbove", true);
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(bobBubble->y(), 0);
    // The height must return to the exact value from before, so hiding the line gives back its
    // room and its gap.
    EXPECT_EQ(bob->implicitHeight(), height);
}

// The sender's picture is asked for only while the line shows, and only
// with an address; until it is on screen the initial stands in for it.
TEST(ChatMessageViews, TheSenderPictureIsMadeOnlyForAShownLineWithAnAddress)
{
    QmlTestHelper view;
    ASSERT_NE(view.load(QString::fromUtf8(kConversation), {}, {800, 640}), nullptr);
    QQuickItem *bob = view.find("bob1");
    QQuickItem *line = QmlTestHelper::findBelow(bob, "senderLine");
    // Looks the picture up anew at each call, since the item is made and destroyed during the test
    // and a kept pointer could outlive it.
    const auto picture = [&] { return QmlTestHelper::findBelow(line, "avatarPicture"); };
    // The condition is never true, so this just runs the event loop for 50 ms. A picture made by
    // mistake gets time to appear before its absence is checked.
    view.waitFor([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(picture(), nullptr);

    bob->setProperty("avatarUrl", "https://example.org/_matrix/media/v3/thumbnail/a/b");
    ASSERT_TRUE(view.waitFor([&] { return picture() != nullptr; }));
    // The whole address is percent-encoded into one piece after the provider's name, so its own
    // colon and slashes can't be read as parts of the image URL: ":" becomes %3A and "/" becomes
    // %2F.
    EXPECT_EQ(picture()->property("source").toUrl().toString(),
              "image://quelt-media/https%3A%2F%2Fexample.org%2F_matrix%2Fmedia%2Fv3%2Fthumbnail%2Fa%2Fb");
    EXPECT_EQ(picture()->width(), 18);

    // The address stays set while the line is hidden, so the picture must go because of the line
    // alone, and it must come back with the line without the address being set again.
    bob->setProperty("firstOfRun", false);
    ASSERT_TRUE(view.waitFor([&] { return picture() == nullptr; }));
    bob->setProperty("firstOfRun", true);
    ASSERT_TRUE(view.waitFor([&] { return picture() != nullptr; }));
}
