// A matrix-nio member of the target chats reads what "Send to" forwarded: a
// text as an HTML "m.text" whose markup stays text, and a file as a new
// upload with the same bytes, sent before the comment.

#include "Await.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"
#include "Room.h"
#include "SignedInWindow.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

class ForwardPeer : public NioPeerFixture {};

bool shown(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = helper.find(name);
    return item && item->isVisible();
}

void push(QmlTestHelper &helper, const QVariantMap &args)
{
    QQuickItem *scope = helper.find(QStringLiteral("authorizedUserScope"));
    ASSERT_NE(scope, nullptr);
    QObject *navigator = qvariant_cast<QObject *>(scope->property("appNavigator"));
    ASSERT_NE(navigator, nullptr);
    QMetaObject::invokeMethod(navigator, "pushNamed", Q_ARG(QString, QStringLiteral("forward_screen")),
                              Q_ARG(QVariant, QVariant(args)));
}

// The room's message bodies, oldest first.
QStringList bodies(matrix::MatrixClient &client, const QString &roomId)
{
    QStringList out;
    const auto page = await(client.getRoomMessages(roomId, QString(), matrix::Direction::Backward, 50));
    for (const auto &event : page.chunk)
        if (event.type == QLatin1String("m.room.message"))
            out.prepend(event.content.value("body").toString());
    return out;
}

TEST_F(ForwardPeer, ANioMemberReadsTheForwardedTextAndFile)
{
    ASSERT_NO_FATAL_FAILURE(registerPeer("nio"));

    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("c5peer")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    QStringList rooms;
    for (const char *name : {"Source", "Target one", "Target two"}) {
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.name = name;
        create.invite = {peerUser};
        const QString roomId = await(client->createRoom(create));
        ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
        rooms << roomId;
    }
    const QString source = rooms[0];
    const QByteArray bytes("forwarded file content\n");
    const QJsonObject file = peer.call("send_file", {{"room_id", source},
                                                     {"name", "notes.txt"},
                                                     {"mimetype", "text/plain"},
                                                     {"data", QString::fromLatin1(bytes.toBase64())}});
    ASSERT_OK(file);
    const QJsonObject text = peer.call("send_text", {{"room_id", source}, {"body", "<b>x</b> & y"}});
    ASSERT_OK(text);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("chatRoomItem_" + rooms[2]) != nullptr; }, 20s));

    // A click forwards the text.
    push(helper, {{"roomId", source}, {"eventId", text.value("event_id").toString()}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "contact_" + rooms[1]); }, 20s));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] { return helper.find("forwardScreen")->property("viewModel").value<QObject *>()->property("hasEvent").toBool(); },
        20s));
    ASSERT_TRUE(helper.click("contact_" + rooms[1]));
    const QJsonObject got = peer.call("wait_text", {{"room_id", rooms[1]}, {"body", "<b>x</b> & y"}});
    ASSERT_OK(got);
    const QJsonObject content = got.value("content").toObject();
    EXPECT_EQ(content.value("msgtype").toString(), "m.text");
    EXPECT_EQ(content.value("format").toString(), "org.matrix.custom.html");
    EXPECT_EQ(content.value("formatted_body").toString(), "&lt;b&gt;x&lt;/b&gt; &amp; y");
    EXPECT_EQ(got.value("sender").toString(), client->userId());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("forwardScreen") == nullptr; }, 20s));

    // The file goes to both targets with a comment.
    push(helper, {{"roomId", source}, {"eventId", file.value("event_id").toString()}});
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "forwardSelectAction"); }, 20s));
    ASSERT_TRUE(helper.click("forwardSelectAction"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, "selectable_" + rooms[1]); }, 20s));
    ASSERT_TRUE(helper.click("selectable_" + rooms[1]));
    ASSERT_TRUE(helper.click("selectable_" + rooms[2]));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { QQuickItem *field = QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputTextField"); return field && field->isVisible(); }, 5s));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputTextField")));
    helper.typeText(QStringLiteral("read this"));
    ASSERT_TRUE(helper.click(QmlTestHelper::findBelow(helper.find("forwardComposer"), "messageInputSendButton")));
    for (const QString &room : {rooms[1], rooms[2]}) {
        const QJsonObject forwarded = peer.call("wait_file", {{"room_id", room}, {"name", "notes.txt"}});
        ASSERT_OK(forwarded);
        EXPECT_EQ(QByteArray::fromBase64(forwarded.value("data").toString().toLatin1()), bytes);
        EXPECT_EQ(forwarded.value("sender").toString(), client->userId());
        EXPECT_EQ(forwarded.value("msgtype").toString(), "m.file");
        ASSERT_OK(peer.call("wait_text", {{"room_id", room}, {"body", "read this"}}));
        const QStringList order = bodies(*client, room);
        EXPECT_LT(order.indexOf("notes.txt"), order.indexOf("read this")) << order.join(" | ").toStdString();
    }
}

} // namespace
