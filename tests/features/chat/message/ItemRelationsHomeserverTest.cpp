// On the test homeserver: every created message item asks for its
// reactions and its thread replies once; rebuilding an item or creating it
// again after it scrolled out of view asks nothing more. On screen, a
// reaction the item loaded leaves it when its redaction arrives by sync.

#include "Await.h"
#include "ChatMessageItemRelations.h"
#include "ChatMessagesListBinding.h"
#include "QmlTestHelper.h"
#include "ClientRoomEventSource.h"
#include "ClientSync.h"
#include "HomeserverEnv.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MessageRelationsCache.h"
#include "OwnTextOnServer.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;
using quelt::test::syncUntil;

namespace {

TEST(ItemRelationsHomeserver, TwoRequestsPerCreatedItemAndNoneAgain)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "needs the in-process homeserver's request log";
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn("item-relations", transport);
    auto &client = *signedIn.client;
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    const QString roomId = await(client.createRoom(create));

    QList<matrix::MatrixEvent> messages;
    for (int i = 0; i < 3; ++i) {
        const QString id = await(client.sendRoomEvent(roomId, "m.room.message",
                                                      {{"msgtype", "m.text"}, {"body", QString("m%1").arg(i)}}));
        messages << *await(ClientRoomEventSource(client).event(roomId, id));
    }
    await(client.sendRoomEvent(roomId, "m.reaction",
                               {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"},
                                                             {"event_id", messages[0].eventId},
                                                             {"key", "+1"}}}}));

    const QString roomPart = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
    const auto relationRequests = [&] {
        int n = 0;
        for (const auto &r : hs->requestLog())
            if (r.path.contains("/relations/") && r.path.contains(roomPart))
                ++n;
        return n;
    };
    const auto inputsOf = [](const matrix::MatrixEvent &event) {
        return ChatMessageItemRelations::Inputs{.displayEvent = event, .firstSentEvent = event};
    };

    ClientRoomEventSource source(client);
    MessageRelationsCache cache(source); // one per list
    hs->clearRequestLog();
    {
        std::vector<std::unique_ptr<ChatMessageItemRelations>> items;
        for (const auto &m : messages) {
            items.push_back(std::make_unique<ChatMessageItemRelations>(inputsOf(m), cache, nullptr));
            await(items.back()->sync());
        }
        EXPECT_EQ(relationRequests(), 2 * int(messages.size()));
        ASSERT_EQ(items[0]->reactions().size(), 1);
        EXPECT_EQ(items[0]->reactions()[0].key, "+1");

        for (auto &item : items)
            item->update(inputsOf(messages[0])); // rebuilds
        EXPECT_EQ(relationRequests(), 2 * int(messages.size()));
    } // scrolled out of view: the items are gone

    for (const auto &m : messages) {
        ChatMessageItemRelations again(inputsOf(m), cache, nullptr);
        await(again.sync());
        if (m.eventId == messages[0].eventId) {
            ASSERT_EQ(again.reactions().size(), 1);
        }
    }
    EXPECT_EQ(relationRequests(), 2 * int(messages.size()));

    // Another list of the same room asks for itself.
    MessageRelationsCache otherList(source);
    ChatMessageItemRelations fresh(inputsOf(messages[1]), otherList, nullptr);
    await(fresh.sync());
    EXPECT_EQ(relationRequests(), 2 * int(messages.size()) + 2);
}

TEST(ItemRelationsHomeserver, ALoadedReactionLeavesTheItemWhenItsRedactionSyncs)
{
    matrix::QtHttpTransport transport;
    auto signedIn = tesths::registerAndSignIn("item-redaction", transport);
    auto &client = *signedIn.client;
    const auto [roomId, message] = test::postInNewRoom(client, "react to me");
    ASSERT_TRUE(message.has_value());
    const QString messageId = message->eventId;
    const QString reactionId = await(client.sendRoomEvent(
        roomId, "m.reaction",
        {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", messageId}, {"key", "+1"}}}}));
    await(client.oneShotSync());

    ClientRoomEventSource source(client);
    ChatMessagesListBinding binding;
    binding.setRelationSource(&source);
    // The list knows the message but not its reaction (as after a jump).
    test::showAlone(binding, client, roomId, *message);
    quelt::test::QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"binding", QVariant::fromValue<QObject *>(&binding)}}, {600, 400}),
              nullptr);
    const QString itemKey = itemId(binding.listModel()->item(0));
    ASSERT_TRUE(view.waitFor(
        [&] { return binding.relationsOf(itemKey) && binding.relationsOf(itemKey)->reactionCount() == 1; },
        std::chrono::seconds(10)));

    await(client.redactEvent(roomId, reactionId));
    syncUntil(client, [&] { return binding.relationsOf(itemKey)->reactionCount() == 0; });
    EXPECT_EQ(binding.relationsOf(itemKey)->reactionCount(), 0);
}

} // namespace
