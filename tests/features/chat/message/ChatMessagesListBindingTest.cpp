// The list view over the list's view model: the engine's items on screen,
// newest at the bottom; scrolling into history asks the engine for older
// events; measured heights reach the engine's height table.

#include "Await.h"
#include "ChatMessagesListBinding.h"
#include "EventBuilder.h"
#include "QmlTestHelper.h"
#include "Timeline.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

const QString kRoom = QStringLiteral("!room:example.org");

TEST(ChatMessagesListBinding, EngineItemsOnScreenAndHistoryOnScroll)
{
    matrix::Timeline timeline{kRoom};
    QList<matrix::MatrixEvent> events;
    for (int i = 1; i <= 30; ++i)
        events << makeEvent({.content = {{"msgtype", "m.text"}, {"body", QString("text %1").arg(i)}},
                             .ts = 1'700'000'000'000 + i * 1000,
                             .eventId = QString("$m%1").arg(i)});
    timeline.addNewer(events);

    int historyRequests = 0;
    ChatMessagesListWidgetModel::Services services;
    services.ownUserId = "@me:example.org";
    services.paging.requestHistory = [&historyRequests](matrix::Timeline &) -> QCoro::Task<int> {
        ++historyRequests;
        co_return 0;
    };
    services.paging.requestFuture = [](matrix::Timeline &) -> QCoro::Task<int> { co_return 0; };
    services.paging.isAtLiveEnd = [](const matrix::Timeline &) { return true; };
    ChatMessagesListWidgetModel engine(services, {.roomId = kRoom});
    engine.onTimelineData(InitTimeLineData{});
    engine.onTimelineData(CreateTimeLineData{&timeline});

    ChatMessagesListBinding binding;
    binding.setViewModel(&engine, services.ownUserId);
    QmlTestHelper view;
    QQuickItem *root = view.load(QStringLiteral("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}"),
                                 {{"binding", QVariant::fromValue<QObject *>(&binding)}}, {600, 500});
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$m30") != nullptr; }));
    QQuickItem *newest = view.find("message_$m30");
    EXPECT_NEAR(newest->mapToItem(view.window()->contentItem(), QPointF(0, newest->height())).y(), 500 - 12, 0.5);
    EXPECT_FALSE(view.find("historyLoading")->isVisible());
    EXPECT_GT(engine.heights().getElementHeight(itemId(engine.uiModelsState()->topItems.first())), 20);

    // Up to the oldest loaded message: the engine asks for more history.
    auto *scroll = root->property("scroll").value<ChatMessagesListScroll *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(binding.scroll(), scroll);
    scroll->jumpTo(scroll->minScrollExtent());
    ASSERT_TRUE(view.waitFor([&] { return historyRequests > 0; }));

    // A new message at the live end grows in once.
    scroll->jumpTo(0);
    timeline.addNewer({makeEvent({.content = {{"msgtype", "m.text"}, {"body", "new"}},
                                  .ts = 1'700'000'000'000 + 31 * 1000,
                                  .eventId = "$m31"})});
    engine.onTimelineData(TimeLineNewMessageData{});
    ASSERT_TRUE(view.waitFor([&] { return view.find("message_$m31") != nullptr; }));
    QQuickItem *row = view.find("message_$m31")->parentItem();
    EXPECT_LT(row->height(), view.find("message_$m31")->implicitHeight());
    EXPECT_TRUE(binding.growInItemId().isEmpty()); // marked as played at once
    ASSERT_TRUE(view.waitFor([&] { return row->height() == view.find("message_$m31")->implicitHeight(); }));
}

} // namespace
