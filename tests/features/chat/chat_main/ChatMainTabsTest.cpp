// The tab counters: the chats tab counts rooms with unread notifications,
// the Explore tab the recommendations marked new, and both are taken again
// only when the chat list changes.

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "ChatMainTabsProvider.h"
#include "Clock.h"
#include "EverFakeServer.h"
#include "EventBuilder.h"
#include "FakeChatListSource.h"
#include "FakeHomeserverSession.h"
#include "FakeRecommendationChatList.h"
#include "HttpTransport.h"
#include "RecommendationsProvider.h"
#include "S.h"
#include "SynapseEverRepository.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Puts a ChatMainTabsProvider on top of a chat list with a fake source and recommendations
// answered by a scripted local server. The counters are read once when the tabs are built, so the
// recommendations have to be loaded by then. After that the test changes the recommendations
// alone, sees the old number stay, and changes a room to have both numbers taken again. The tab
// changes at the end need neither source.
TEST(ChatMainTabs, CountersFollowTheChatList)
{
    S::load(QStringLiteral("en"));
    QTemporaryDir dir;
    auto source = std::make_shared<FakeChatListSource>();
    source->ownUserId = "@me:example.org";
    for (int i = 0; i < 3; ++i) {
        auto &room = source->addRoom(QStringLiteral("!r%1:example.org").arg(i));
        addMember(room, "@me:example.org", "join");
        // The rooms get 0, 5 and 10 unread messages: two rooms but 15 messages, so the two ways of
        // counting cannot be confused.
        room.setCounts(i == 0 ? 0 : 5 * i, 0);
    }
    auto settings = std::make_shared<AppSettingsRepository>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    AllChatsProvider chats(source, settings);

    EverFakeServer ever;
    ASSERT_TRUE(ever.start());
    // Has to be scripted before the provider is built, because the provider loads without being
    // asked.
    ever.fake().script("GET", "_ever/recommendations",
                       EverFakeResponse::text(R"([{"id":"!a:x","title":"A","tag":"room","new":true}])"));
    FakeHomeserverSession session;
    session.set(ever.baseUrl(), QStringLiteral("syt_token"));
    matrix::QtHttpTransport transport;
    auto api = std::make_shared<SynapseEverRepository>(session, transport, Clock::system());
    // The NFT factory hands out a null pointer; the one recommendation expected below comes from
    // the scripted answer.
    RecommendationsProvider recommendations(std::make_shared<FakeRecommendationChatList>(),
                                            [] { return std::shared_ptr<INftRoomRepository>(); },
                                            [api] { return std::static_pointer_cast<ISynapseEverRepository>(api); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recommendations.recommendationsLoading(); }, 5000));
    ASSERT_EQ(recommendations.newCount(), 1);

    ChatMainTabsProvider tabs(&chats, &recommendations);
    EXPECT_EQ(tabs.chatsCount(), 2) << "rooms with unread messages, not messages";
    EXPECT_EQ(tabs.recommendationsCount(), 1);

    // A second new recommendation: counted at the next change of the chat list.
    ever.fake().script("GET", "_ever/recommendations",
                       EverFakeResponse::text(R"([{"id":"!a:x","title":"A","tag":"room","new":true},)"
                                              R"({"id":"!b:x","title":"B","tag":"room","new":true}])"));
    // Coming back to the foreground makes the provider load again. It then knows 2 new ones while
    // the tabs still show 1.
    recommendations.didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recommendations.newCount() == 2; }, 5000));
    EXPECT_EQ(tabs.recommendationsCount(), 1);
    // The room without unread messages gets one, which raises the chats to 3; the same change
    // makes the tabs pick up the second recommendation.
    source->find("!r0:example.org")->setCounts(1, 0);
    source->sync({"!r0:example.org"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs.chatsCount() == 3; }, 5000));
    EXPECT_EQ(tabs.recommendationsCount(), 2);

    // Tabs: a change of tab remembers the one left; the same tab changes nothing.
    QSignalSpy changed(&tabs, &ChatMainTabsProvider::changed);
    // Chats is the tab at the start, so this is a change to the same tab and must not emit
    // anything.
    tabs.onTabChange(ChatMainTabsProvider::Chats);
    EXPECT_EQ(changed.size(), 0);
    tabs.onTabChange(ChatMainTabsProvider::Recommendations);
    EXPECT_EQ(tabs.currentTab(), 1);
    EXPECT_EQ(tabs.previousTab(), 0);
    EXPECT_EQ(changed.size(), 1);
}

} // namespace
