// An independent member (matrix-nio) reacts to our message and donates for
// it, writing the events as any client would: the message shows its chip
// with that member, and one golden chip per currency with the summed
// amount. A donation whose amount is not a number shows nowhere.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "ClientRoomEventSource.h"
#include "MatrixClient.h"
#include "NioPeerFixture.h"
#include "QmlTestHelper.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::QmlTestHelper;

namespace {

// Runs the whole path from a real send to the chips on screen. The test signs in, adds the peer,
// opens a room and sends one message. The peer must have seen that message before it writes its
// annotations, which all point at the message's event id. After one sync the message is put into a
// list model by hand, a binding joins it to the room and the relation source, and the loaded view
// is searched by object name. The relation source is declared before the binding and the view, so
// it outlives both.
class ReactionsPeer : public test::NioPeerFixture {};

// The relation shared by plain reactions and donations; only the key tells the two apart here.
QJsonObject annotation(const QString &target, const QString &key)
{
    return {{"rel_type", "m.annotation"}, {"event_id", target}, {"key", key}};
}

// The key repeats network, symbol, amount and transaction, so the first donation gets
// "donate_ever_EVER_0.5_tx1". As the transaction is part of it, two donations in the same currency
// still have different keys.
QJsonObject donation(const QString &target, const QString &network, const QString &symbol, const QString &amount,
                     const QString &tx)
{
    return {{"msgtype", "m.quelt.wallet.donate"},
            {"transaction", tx},
            {"amount", amount},
            {"symbol", symbol},
            {"network", network},
            {"body", "https://explorer.example.org/tx/" + tx},
            {"m.relates_to", annotation(target, "donate_" + network + "_" + symbol + "_" + amount + "_" + tx)}};
}

TEST_F(ReactionsPeer, AnotherMembersReactionsAndDonationsShowAsChips)
{
    ASSERT_NO_FATAL_FAILURE(signInUs("reactions"));
    auto &client = *me.client;
    ASSERT_NO_FATAL_FAILURE(registerPeer("reactnio"));
    ASSERT_OK(peer.call("set_profile", {{"displayname", "Nio Donor"}}));
    ASSERT_NO_FATAL_FAILURE(openRoom());

    const QString eventId =
        await(client.sendRoomEvent(roomId, "m.room.message", {{"msgtype", "m.text"}, {"body", "worth a tip"}}));
    // Read back from the server because the list needs a full event, while sending returns only
    // the id. The temporary source lives until the end of this statement, so it is still there
    // while await runs.
    const auto sent = await(ClientRoomEventSource(client).event(roomId, eventId));
    ASSERT_TRUE(sent.has_value());
    ASSERT_OK(peer.call("wait_text", {{"room_id", roomId}, {"body", "worth a tip"}}));

    // Donations go out as m.reaction events too, even though their content carries a msgtype.
    const auto send = [&](const QJsonObject &content) {
        return peer.call("send_event", {{"room_id", roomId}, {"type", "m.reaction"}, {"content", content}});
    };
    ASSERT_OK(send({{"m.relates_to", annotation(eventId, "👍")}}));
    ASSERT_OK(send(donation(eventId, "ever", "EVER", "0.5", "tx1")));
    // Same network and symbol as the donation before it, so both must land in one chip: 0.5 + 1
    // gives the "1.5" expected below.
    ASSERT_OK(send(donation(eventId, "ever", "EVER", "1", "tx2")));
    ASSERT_OK(send(donation(eventId, "eth", "USDT", "0.004", "tx3")));
    ASSERT_OK(send(donation(eventId, "ever", "EVER", "abc", "tx4")));
    await(client.oneShotSync()); // the member's name

    ClientRoomEventSource source(client);
    ChatMessagesListBinding binding;
    binding.setViewModel(nullptr, client.userId());
    binding.setRelationSource(&source);
    // Only the message itself is put in; no reaction is handed to the model, so every chip has to
    // come through the source or the room.
    binding.listModel()->setItems(
        {.topItems = {ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(*sent)}}});
    binding.followRoom(&client, roomId);
    QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"binding", QVariant::fromValue<QObject *>(&binding)}}, {600, 400}),
              nullptr);
    // The item loads its reactions from the homeserver as it is made.
    ASSERT_TRUE(view.waitFor([&] { return view.find("reactionChip_👍") != nullptr; }, std::chrono::seconds(20)))
        << peer.diagnostics().toStdString();
    QQuickItem *ever = view.find("donationChip_ever_EVER");
    QQuickItem *usdt = view.find("donationChip_eth_USDT");
    ASSERT_TRUE(ever && usdt);
    EXPECT_EQ(QmlTestHelper::findBelow(ever, "donationSum")->property("text").toString(), "1.5");
    EXPECT_EQ(QmlTestHelper::findBelow(usdt, "donationSum")->property("text").toString(), "<0.01");
    QQuickItem *avatar = QmlTestHelper::findBelow(view.find("reactionChip_👍"), "reactorAvatar");
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->property("name").toString(), "Nio Donor");
    // Neither the unreadable donation nor any donation key shows as an emoji.
    QStringList chips;
    const auto row = QmlTestHelper::findBelow(view.find("message_" + eventId), "reactionsRow");
    ASSERT_NE(row, nullptr);
    // A std::function rather than auto, since the lambda calls itself by name. It notes an item
    // before going into its children, so the names come out in the order of the item tree.
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (item->objectName().startsWith("reactionChip_") || item->objectName().startsWith("donationChip_"))
            chips << item->objectName();
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(row);
    // The exact list also fixes the order, donations before the emoji, and would fail on a fourth
    // chip, such as one for the amount "abc".
    EXPECT_EQ(chips, (QStringList{"donationChip_ever_EVER", "donationChip_eth_USDT", "reactionChip_👍"}));
}

} // namespace
