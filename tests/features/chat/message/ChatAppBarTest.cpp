// The conversation's top bar and the tab bar: preferred heights with and
// without a strip, the back and title taps, equal tab widths and taps.

#include "QmlTestHelper.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quelt::test;

namespace {

TEST(ChatAppBar, HeightsAndTaps)
{
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
Item {
    property alias plain: plain
    property alias withStrip: withStrip
    Rectangle { id: content; objectName: "content"; width: 400; height: 600; color: "#3366aa" }
    ChatAppBar { id: plain; width: 400; blurSource: content; titleTappable: true
        titleItems: [ Text { objectName: "title"; text: "Room <b>x</b>"; textFormat: Text.PlainText } ] }
    ChatAppBar { id: withStrip; y: 100; width: 400
        bottomStrip: Rectangle { implicitHeight: 72; width: 400; color: "#eee" } }
})"), {}, {400, 600});
    ASSERT_NE(root, nullptr);
    auto *plain = root->property("plain").value<QQuickItem *>();
    auto *withStrip = root->property("withStrip").value<QQuickItem *>();
    EXPECT_EQ(plain->property("preferredHeight").toReal(), 48);
    EXPECT_EQ(withStrip->property("preferredHeight").toReal(), 48 + 72);

    QSignalSpy back(plain, SIGNAL(backPressed()));
    QSignalSpy title(plain, SIGNAL(titleTapped()));
    EXPECT_TRUE(view.click(QmlTestHelper::findBelow(plain, "appBarBack")));
    EXPECT_TRUE(view.click(view.find("title")));
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(title.count(), 1);
    view.saveScreenshot("chat_app_bar");
}

TEST(ChatAppBarMessage, OneLineStripThatTapsOnlyWhenAsked)
{
    for (const bool tappable : {false, true}) {
        QmlTestHelper view;
        QQuickItem *root = view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
ChatAppBarMessage { width: 320; senderName: "<i>Bob</i>"; time: new Date(2026, 11, 17, 9, 5)
    body: "a very long first line that cannot fit into one line of this narrow strip\nsecond line" }
)"), {{"tappable", tappable}}, {320, 72});
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->height(), 72);
        QQuickItem *body = view.find("stripBody");
        EXPECT_EQ(body->property("lineCount").toInt(), 1);
        EXPECT_TRUE(body->property("truncated").toBool());
        EXPECT_EQ(view.find("stripSender")->property("textFormat").toInt(), 0);
        EXPECT_EQ(view.find("stripTime")->property("text").toString(), "09:05");
        QSignalSpy tapped(root, SIGNAL(tapped()));
        view.click(root);
        EXPECT_EQ(tapped.count(), tappable ? 1 : 0);
        EXPECT_EQ(view.find("stripTapArea")->cursor().shape(), tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

TEST(ChatTabs, EqualWidthsAndEveryTapSelects)
{
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral(R"(
import QtQuick
import Quelt.Features.Chat.Message
ChatTabs { width: 300; titles: ["All", "A much longer title", "👍"]; selectedIndex: 1 }
)"), {}, {300, 40});
    ASSERT_NE(root, nullptr);
    QSignalSpy selected(root, SIGNAL(selected(int)));
    for (int i = 0; i < 3; ++i) {
        QQuickItem *tab = view.find(QString("tab_%1").arg(i));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->width(), 100) << i;
        EXPECT_TRUE(view.click(tab));
        ASSERT_EQ(selected.count(), i + 1);
        EXPECT_EQ(selected.last().at(0).toInt(), i); // the selected tab too
    }
}

} // namespace
