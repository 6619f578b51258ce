// The conversation menu keeps its rows while the screen hands it an equal
// list again (every header change does), and remakes them when what they say
// changes.
#include "QmlTestHelper.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQuickItem>

#include <gtest/gtest.h>

using quelt::test::QmlTestHelper;

namespace {

const char *kMenu = R"(
import QtQuick
import Quelt.Features.Chat.Conversation
Item {
    property bool muted: false
    property int headerChanges: 0
    ConversationMenu {
        objectName: "menu"
        anchors.fill: parent
        open: true
        // A new array on every change, as the screens build it.
        entries: [{ key: "threads", text: "Threads" + (parent.headerChanges < 0 ? "!" : "") },
                  { key: "mute", text: parent.muted ? "Unmute" : "Mute" }]
    }
}
)";

TEST(ConversationMenu, RowsStayWhileTheListIsTheSameAndFollowItsTexts)
{
    QmlTestHelper helper;
    QQuickItem *root = helper.load(QString::fromUtf8(kMenu), {}, QSize(400, 400));
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("conversationMenu_mute")) != nullptr; }));
    QPointer<QQuickItem> row = helper.find(QStringLiteral("conversationMenu_threads"));
    ASSERT_TRUE(row);

    for (int change = 1; change <= 3; ++change)
        root->setProperty("headerChanges", change);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(row) << "an equal list made the rows again";

    root->setProperty("muted", true);
    const auto rowText = [&](const QString &name) {
        QQuickItem *item = helper.find(name);
        if (!item)
            return QString();
        for (QQuickItem *child : item->childItems())
            if (child->property("text").isValid())
                return child->property("text").toString();
        return QString();
    };
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return rowText(QStringLiteral("conversationMenu_mute")) == QLatin1String("Unmute"); }))
        << rowText(QStringLiteral("conversationMenu_mute")).toStdString();
}

} // namespace
