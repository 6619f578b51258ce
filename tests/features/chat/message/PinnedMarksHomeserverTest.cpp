// On the homeserver: pinning a message in the room's state shows its pinned
// mark once the sync brings the change, and unpinning takes it away.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "ClientSync.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "OwnTextOnServer.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::await;
using quelt::test::syncUntil;
using quelt::test::QmlTestHelper;

namespace {

// Pins and unpins a message through real room state and watches the mark in the loaded list. A new
// room starts without pins, so the mark is hidden at first. The binding follows the room on the
// signed-in client, and a change travels from the server through a sync to the binding's model and
// on to the delegate.
TEST(PinnedMarksHomeserver, ThePinnedMarkFollowsTheRoomsPinnedEvents)
{
    matrix::QtHttpTransport transport;
    auto me = tesths::registerAndSignIn("pinmarks", transport);
    auto &client = *me.client;
    const auto [roomId, sent] = test::postInNewRoom(client, "pin me");
    ASSERT_TRUE(sent.has_value());
    const QString eventId = sent->eventId;
    await(client.oneShotSync());

    ChatMessagesListBinding binding;
    test::showAlone(binding, client, roomId, *sent);
    QmlTestHelper view;
    ASSERT_NE(view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                        {{"listModel", QVariant::fromValue<QObject *>(binding.listModel())}}, {600, 400}),
              nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_" + eventId) != nullptr; }));
    QQuickItem *mark = QmlTestHelper::findBelow(view.find("message_" + eventId), "pinnedMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isVisible());

    // Keeps syncing until the mark has the wanted visibility, since the state request by itself
    // does not change the list.
    const auto syncUntilShown = [&](bool visible) {
        return syncUntil(client, [&] { return mark->isVisible() == visible; });
    };
    await(client.setRoomState(roomId, "m.room.pinned_events", "", {{"pinned", QJsonArray{eventId}}}));
    EXPECT_TRUE(syncUntilShown(true));
    // The state event replaces the whole list of pinned ids, so an empty array is what unpins the
    // message.
    await(client.setRoomState(roomId, "m.room.pinned_events", "", {{"pinned", QJsonArray{}}}));
    EXPECT_TRUE(syncUntilShown(false));
}

} // namespace
