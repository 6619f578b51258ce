// An independent member (matrix-nio) reads our message and sends a read
// receipt: the message's delivery mark turns from sent to read.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

// Follows one delivery mark from the server to the screen. Our message is sent, read back and
// placed in a list model that the binding keeps up to date from the room, while the view shows
// that same model. The mark is checked once before the peer acts, then the peer sends its receipt
// and the client syncs until the same mark item changes.
class ReadMarksPeer : public test::NioPeerFixture {};

TEST_F(ReadMarksPeer, AnotherMembersReceiptTurnsTheMarkToRead)
{
    ASSERT_NO_FATAL_FAILURE(signInUs("readmarks"));
    auto &client = *me.client;
    ASSERT_NO_FATAL_FAILURE(registerPeer("readnio"));
    ASSERT_NO_FATAL_FAILURE(openRoom());

    const QString eventId =
        await(client.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "did you read this"}}));
    const auto sent = await(ClientRoomEventSource(client).event(roomId, eventId));
    ASSERT_TRUE(sent.has_value());

    ChatMessagesListBinding binding;
    binding.setViewModel(nullptr, client.userId());
    binding.listModel()->setItems({.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(*sent)}}});
    // Joins the model to the room; without it the receipts that the later syncs bring would have
    // no way to the mark.
    binding.followRoom(&client, roomId);
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                                 {{"listModel", QVariant::fromValue<QObject *>(binding.listModel())}}, {600, 400});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_" + eventId) != nullptr; }));
    QQuickItem *mark = QmlTestHelper::findBelow(view.find("message_" + eventId), "statusMark");
    ASSERT_NE(mark, nullptr);
    // Syncing first makes the check below mean something: the mark is still at sent after the
    // client has caught up with the room.
    await(client.oneShotSync());
    EXPECT_EQ(mark->property("codePoint").toInt(), 59476); // sent, nobody else has read it

    const auto seen = peer.call("wait_text", {{"room_id", roomId}, {"body", "did you read this"}});
    ASSERT_OK(seen);
    // Makes sure the peer found this very message, since the receipt below names our event id.
    EXPECT_EQ(seen.value("event_id").toString(), eventId);
    ASSERT_OK(peer.call("send_receipt", {{"room_id", roomId}, {"event_id", eventId}}));

    // The sync loop has no result that is checked here, so the expectation after it decides the
    // test and prints the peer's diagnostics if the mark never changed.
    test::syncUntil(client, [&] { return mark->property("codePoint").toInt() == 59478; });
    EXPECT_EQ(mark->property("codePoint").toInt(), 59478) << peer.diagnostics().toStdString();
}

} // namespace
