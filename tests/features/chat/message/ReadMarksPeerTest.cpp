// An independent member (matrix-nio) reads our message and sends a read
// receipt: the message's delivery mark turns from sent to read.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "NioPeer.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::matrix::test::NioPeer;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

#define ASSERT_OK(answer) ASSERT_TRUE((answer).value("ok").toBool()) << (answer).value("error").toString().toStdString()

TEST(ReadMarksPeer, AnotherMembersReceiptTurnsTheMarkToRead)
{
    const QString reason = NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    matrix::QtHttpTransport transport;
    auto me = tesths::registerAndSignIn("readmarks", transport);
    auto &client = *me.client;
    await(client.oneShotSync());
    NioPeer peer;
    ASSERT_TRUE(peer.start());
    const QJsonObject login =
        peer.call("login", {{"base_url", HomeserverEnv::instance().baseUrl().toString()},
                            {"user", "readnio" + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                            {"password", "nio-peer-password"},
                            {"register", true}});
    ASSERT_OK(login);
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.invite = {login.value("user_id").toString()};
    const QString roomId = await(client.createRoom(create));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}}));

    const QString eventId =
        await(client.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "did you read this"}}));
    const auto sent = await(ClientRoomEventSource(client).event(roomId, eventId));
    ASSERT_TRUE(sent.has_value());

    ChatMessagesListBinding binding;
    binding.setViewModel(nullptr, client.userId());
    binding.listModel()->setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(*sent)}}});
    binding.followRoom(&client, roomId);
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                                 {{"listModel", QVariant::fromValue<QObject *>(binding.listModel())}}, {600, 400});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_" + eventId) != nullptr; }));
    QQuickItem *mark = QmlTestHelper::findBelow(view.find("message_" + eventId), "statusMark");
    ASSERT_NE(mark, nullptr);
    await(client.oneShotSync());
    EXPECT_EQ(mark->property("codePoint").toInt(), 59476); // sent, nobody else has read it

    const auto seen = peer.call("wait_text", {{"room_id", roomId}, {"body", "did you read this"}});
    ASSERT_OK(seen);
    EXPECT_EQ(seen.value("event_id").toString(), eventId);
    ASSERT_OK(peer.call("send_receipt", {{"room_id", roomId}, {"event_id", eventId}}));

    QDeadlineTimer deadline(30'000);
    while (mark->property("codePoint").toInt() != 59478 && !deadline.hasExpired()) {
        await(client.oneShotSync());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(mark->property("codePoint").toInt(), 59478) << peer.diagnostics().toStdString();
}

} // namespace
