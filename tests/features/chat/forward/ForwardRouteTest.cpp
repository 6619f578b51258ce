// "Send to" in the running app, signed in on the test homeserver: a click
// forwards a message into that chat and opens it; the selection mode sends
// to the ticked chats with a comment and names them.

#include "Await.h"
#include "MatrixClient.h"
#include "OutgoingMessage.h"
#include "QmlTestHelper.h"
#include "Room.h"
#include "SignedInRoute.h"
#include "ImageFileBytes.h"

#include <QBuffer>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

namespace {

// The room's message events, oldest first.
QList<QJsonObject> messages(matrix::MatrixClient &client, const QString &roomId)
{
    QList<QJsonObject> out;
    const auto page = await(client.getRoomMessages(roomId, QString(), matrix::Direction::Backward, 50));
    for (const auto &event : page.chunk)
        if (event.type == QLatin1String("m.room.message"))
            out.prepend(event.content);
    return out;
}

struct ForwardWindow {
    SignedInWindow window;
    matrix::MatrixClient *client = nullptr;
    QString source;
    QString eventId;
    QStringList targets;

    ::testing::AssertionResult open(const QString &prefix)
    {
        if (auto opened = window.open(prefix); !opened)
            return opened;
        client = window.matrix->client();
        source = createGroup(*client, QStringLiteral("Source"));
        for (const char *name : {"Alpha", "Beta", "Gamma"})
            targets << createGroup(*client, QString::fromLatin1(name));
        matrix::OutgoingMessage message;
        message.body = QStringLiteral("<b>x</b>");
        eventId = await(client->sendMessage(source, message));
        // Every chat is in the list before the popup takes it.
        if (!QmlTestHelper::waitFor([&] { return window.helper.find("chatRoomItem_" + targets.last()) != nullptr; }, 20s))
            return ::testing::AssertionFailure() << "the chat list did not show the rooms";
        return ::testing::AssertionSuccess();
    }
};

TEST(ForwardRoute, AClickForwardsATextAsTextAndOpensThatChat)
{
    ForwardWindow w;
    ASSERT_TRUE(w.open(QStringLiteral("c5click")));
    QmlTestHelper &helper = w.window.helper;
    push(helper, QStringLiteral("forward_screen"), {{"roomId", w.source}, {"eventId", w.eventId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "contact_" + w.targets[1]); }, 20s));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return helper.find("forwardScreen")->property("viewModel").value<QObject *>()->property("hasEvent").toBool(); },
        20s));
    helper.saveScreenshot(QStringLiteral("forward_screen"));
    ASSERT_TRUE(helper.click("contact_" + w.targets[1]));

    // The popup closes and the chat opens.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("forwardScreen") == nullptr; }, 20s));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "messageInputTextField"); }, 20s));
    QList<QJsonObject> got;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !(got = messages(*w.client, w.targets[1])).isEmpty(); }, 20s));
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].value("msgtype").toString(), "m.text");
    EXPECT_EQ(got[0].value("body").toString(), "<b>x</b>");
    EXPECT_EQ(got[0].value("format").toString(), "org.matrix.custom.html");
    EXPECT_EQ(got[0].value("formatted_body").toString(), "&lt;b&gt;x&lt;/b&gt;");
    EXPECT_TRUE(messages(*w.client, w.targets[0]).isEmpty());
}

TEST(ForwardRoute, TickedChatsGetTheCommentThenTheTextAndAreNamed)
{
    ForwardWindow w;
    ASSERT_TRUE(w.open(QStringLiteral("c5many")));
    QmlTestHelper &helper = w.window.helper;
    push(helper, QStringLiteral("forward_screen"), {{"roomId", w.source}, {"eventId", w.eventId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "forwardSelectAction"); }, 20s));
    ASSERT_TRUE(helper.click("forwardSelectAction"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "selectable_" + w.targets[0]); }, 20s));
    EXPECT_FALSE(shown(helper, "forwardComposer"));

    // Searching narrows the list; a tick brings every chat back.
    ASSERT_TRUE(helper.click("forwardSearchField"));
    helper.typeText(QStringLiteral("GAM"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("selectable_" + w.targets[0]) == nullptr; }, 5s));
    ASSERT_TRUE(helper.click("selectable_" + w.targets[2]));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "selectable_" + w.targets[0]); }, 5s));
    ASSERT_TRUE(helper.click("selectable_" + w.targets[0]));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "forwardComposer"); }, 5s));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputTextField")));
    helper.typeText(QStringLiteral("have a look"));
    helper.saveScreenshot(QStringLiteral("forward_screen_selection"));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputSendButton")));

    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("forwardScreen") == nullptr; }, 20s));
    // The snack bar names the chats in list order.
    EXPECT_TRUE(QmlTestHelper::waitFor(
        [&] {
            QQuickItem *snack = helper.find("appSnackBar");
            const QString shown = snack ? snack->property("text").toString() : QString();
            return shown.startsWith("Message forwarded to chats with ") && shown.contains("Alpha") &&
                   shown.contains("Gamma") && !shown.contains("Beta");
        },
        5s));
    for (const QString &room : {w.targets[0], w.targets[2]}) {
        QList<QJsonObject> got;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (got = messages(*w.client, room)).size() >= 2; }, 20s));
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0].value("body").toString(), "have a look");
        EXPECT_FALSE(got[0].contains("formatted_body")) << "a plain comment stays plain";
        EXPECT_EQ(got[1].value("body").toString(), "<b>x</b>");
    }
    EXPECT_TRUE(messages(*w.client, w.targets[1]).isEmpty());
}

// An image goes to each ticked chat as its own new upload, before the comment.
TEST(ForwardRoute, AnImageGoesAsANewUploadBeforeTheComment)
{
    ForwardWindow w;
    ASSERT_TRUE(w.open(QStringLiteral("c5image")));
    QmlTestHelper &helper = w.window.helper;
    const QByteArray png = test::imageBytes(QSize(8, 8), Qt::red);
    const QString mxc = await(w.client->uploadContent(png, QStringLiteral("red.png"), QStringLiteral("image/png")));
    matrix::OutgoingMessage message;
    message.msgtype = QStringLiteral("m.image");
    message.body = QStringLiteral("red.png");
    message.extraContent = QJsonObject{{"url", mxc}, {"info", QJsonObject{{"mimetype", "image/png"}, {"size", png.size()}}}};
    const QString imageId = await(w.client->sendMessage(w.source, message));

    push(helper, QStringLiteral("forward_screen"), {{"roomId", w.source}, {"eventId", imageId}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "forwardSelectAction"); }, 20s));
    ASSERT_TRUE(helper.click("forwardSelectAction"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "selectable_" + w.targets[0]); }, 20s));
    ASSERT_TRUE(helper.click("selectable_" + w.targets[0]));
    ASSERT_TRUE(helper.click("selectable_" + w.targets[1]));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { QQuickItem *field = QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputTextField"); return field && field->isVisible(); }, 5s));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputTextField")));
    helper.typeText(QStringLiteral("red square"));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputSendButton")));

    QStringList urls;
    for (const QString &room : {w.targets[0], w.targets[1]}) {
        QList<QJsonObject> got;
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (got = messages(*w.client, room)).size() >= 2; }, 30s));
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0].value("msgtype").toString(), "m.image");
        EXPECT_EQ(got[0].value("body").toString(), "red.png");
        const QString url = got[0].value("url").toString();
        EXPECT_TRUE(url.startsWith("mxc://"));
        EXPECT_NE(url, mxc) << "a new upload, not a reference to the source";
        urls << url;
        EXPECT_EQ(got[1].value("body").toString(), "red square");
    }
    EXPECT_NE(urls.value(0), urls.value(1)) << "each chat gets its own upload";
    EXPECT_TRUE(messages(*w.client, w.targets[2]).isEmpty());
}

} // namespace
