// The Explore tab over the server's recommendations: which rows carry the
// "New" pill, that the shimmer shows only before the first load ends, and
// what a tap opens (a site only as a web address, through the launcher;
// every other kind through the chat navigation). The view is driven as a
// user would, offscreen.

#include "Clock.h"
#include "EverFakeServer.h"
#include "FakeHomeserverSession.h"
#include "FakeRecommendationChatList.h"
#include "HttpTransport.h"
#include "ILaunchUrlManager.h"
#include "QmlTestHelper.h"
#include "RecommendationsModel.h"
#include "RecommendationsProvider.h"
#include "S.h"
#include "SynapseEverRepository.h"

#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

// Stands in for the launcher: it keeps the addresses in the order they were asked for and opens
// nothing, so a test can compare the whole list, and an empty list proves that no launch was
// requested.
class RecordingLauncher final : public ILaunchUrlManager {
public:
    // A QCoro task runs at once up to its first suspension, and this one never suspends. The
    // address is therefore recorded before the call returns, and tests can check the list right
    // after a tap without waiting.
    QCoro::Task<> launch(QString url, bool) override
    {
        launched << url;
        co_return;
    }
    QStringList launched;
};

// Nine entries, a count the tests wait for, so adding or removing one means changing those waits
// too. The literal needs its own delimiter because the script address contains a parenthesis
// followed by a quote, which would end a plain raw string.
const QByteArray kRecommendations = R"json([
    {"id": "https://dapp.example/app?ref=1", "title": "A site", "tag": "url", "description": "Opens in the browser"},
    {"id": "!joined:x", "title": "Joined room", "tag": "room", "new": true},
    {"id": "!invited:x", "title": "Invited room", "tag": "room", "new": true},
    {"id": "!elsewhere:x", "title": "Room not yet here", "tag": "room", "new": true},
    {"id": "@bot:x", "title": "Old bot", "tag": "ai-assistant", "logo": "https://logo.example/bot.png"},
    {"id": "javascript:alert(1)", "title": "Script", "tag": "url"},
    {"id": "file:///etc/passwd", "title": "Local file", "tag": "url"},
    {"id": "https://", "title": "No host", "tag": "url"},
    {"id": "@dapp:x", "title": "A dApp with a title far too long to fit on one line of the narrow Explore column", "tag": "dapp",
     "description": "And a description that is also much longer than the column is wide, so it is cut"}
])json";

class Explore : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        ASSERT_TRUE(ever.start());
        session.set(ever.baseUrl(), QStringLiteral("syt_token"));
        // Two of the three recommended rooms are in the chat list; "!elsewhere:x" is left out, to
        // cover a room that is recommended but not there yet.
        chats->rows = {{"!joined:x", false, {}}, {"!invited:x", false, {}}};
    }

    // Builds the provider and the model over the scripted server. The answer, and the hold if
    // wanted, are set up first because building the two is all it takes to start the first load.
    // With the hold the request stays unanswered until releaseHeld, which keeps the loading state
    // open for checks.
    void start(bool holdFirstLoad)
    {
        ever.fake().script("GET", "_ever/recommendations", EverFakeResponse::text(kRecommendations));
        if (holdFirstLoad)
            ever.fake().hold("GET", "_ever/recommendations");
        auto api = std::make_shared<SynapseEverRepository>(session, transport, Clock::system());
        // The provider gets callbacks instead of repositories. The first one yields null, so no
        // NFT rooms take part; the second holds the shared pointer and so keeps the repository
        // alive as long as the provider has the callback.
        provider = std::make_unique<RecommendationsProvider>(
            chats, [] { return std::shared_ptr<INftRoomRepository>(); },
            [api] { return std::static_pointer_cast<ISynapseEverRepository>(api); });
        // The provider and the launcher go in as raw pointers, so both must outlive the model.
        RecommendationsModel::Services services;
        services.recommendations = provider.get();
        services.launcher = &launcher;
        services.navigate = [this](const Recommendation &record) { navigated << fieldsOf(record).id; };
        // The only source of "joined" here: "!invited:x" is in the chat list as well, yet counts
        // as not joined.
        services.isJoined = [](const QString &roomId) { return roomId == QLatin1String("!joined:x"); };
        model = std::make_unique<RecommendationsModel>(std::move(services));
    }

    // Finds a row by its id, since tests should not depend on the order of rows. Returns -1 if
    // there is none.
    int rowOf(const QString &id) const
    {
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->data(model->index(i), RecommendationsModel::IdRole).toString() == id)
                return i;
        return -1;
    }

    // Members are destroyed in reverse order: the model goes first, then the launcher and the
    // provider it points to, and the server last. Keep this order when adding members.
    EverFakeServer ever;
    FakeHomeserverSession session;
    matrix::QtHttpTransport transport;
    std::shared_ptr<FakeRecommendationChatList> chats = std::make_shared<FakeRecommendationChatList>();
    std::unique_ptr<RecommendationsProvider> provider;
    RecordingLauncher launcher;
    QStringList navigated;
    std::unique_ptr<RecommendationsModel> model;
};

TEST_F(Explore, TheNewPillShowsUntilTheRoomIsJoined)
{
    start(false);
    // Runs the event loop until the load is in. Nine rows also mean that sites which will not open
    // are still listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 9; }, 5000));
    // The joined room is marked new in the answer and still shows no pill; the bot and the site
    // show none because their entries carry no "new" mark.
    const struct {
        const char *id;
        bool showsNew;
    } table[] = {{"!joined:x", false}, {"!invited:x", true}, {"!elsewhere:x", true}, {"@bot:x", false},
                 {"https://dapp.example/app?ref=1", false}};
    for (const auto &row : table) {
        const int index = rowOf(row.id);
        ASSERT_GE(index, 0) << row.id;
        EXPECT_EQ(model->data(model->index(index), RecommendationsModel::ShowsNewRole).toBool(), row.showsNew) << row.id;
    }
}

TEST_F(Explore, ASiteOpensOnlyAsAWebAddressAndOtherKindsThroughTheNavigation)
{
    start(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount() == 9; }, 5000));
    for (const char *id : {"javascript:alert(1)", "file:///etc/passwd", "https://"})
        model->activate(rowOf(id));
    EXPECT_TRUE(launcher.launched.isEmpty());
    // A refused address must not fall through to the chat navigation either.
    EXPECT_TRUE(navigated.isEmpty());

    model->activate(rowOf("https://dapp.example/app?ref=1"));
    EXPECT_EQ(launcher.launched, QStringList{"https://dapp.example/app?ref=1"});
    EXPECT_TRUE(navigated.isEmpty());

    model->activate(rowOf("@bot:x"));
    model->activate(rowOf("!invited:x"));
    EXPECT_EQ(navigated, (QStringList{"@bot:x", "!invited:x"}));
    // Still the one launch from the site above: the bot and the room added none.
    EXPECT_EQ(launcher.launched.size(), 1);
}

// The check is a static function, so it needs neither the server nor the fixture.
TEST(ExploreSites, OnlyWebAddressesWithAHostOpen)
{
    // The scheme may be in capitals and spaces around the address are tolerated, but a space
    // inside the host is not. An address without a scheme is refused, even if it looks like a
    // host, and so is a web scheme without a host.
    const struct {
        const char *address;
        bool opens;
    } table[] = {{"https://dapp.example/path?q=1#top", true}, {"HTTP://Dapp.Example", true},
                 {"  https://padded.example  ", true},      {"https://", false},
                 {"http:///no-host", false},                {"javascript:alert(1)", false},
                 {"file:///etc/passwd", false},             {"mailto:someone@example.org", false},
                 {"quelt://open/room", false},              {"//dapp.example", false},
                 {"dapp.example", false},                   {"", false},
                 {"https://exa mple.org", false}};
    for (const auto &row : table)
        EXPECT_EQ(RecommendationsModel::isOpenableSite(row.address), row.opens) << row.address;
}

TEST_F(Explore, TheTabAsTheUserSeesIt)
{
    start(true);
    // Waits until the request has reached the server, so that there is something to release later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ever.fake().heldCount() == 1; }, 5000));
    // Local to the test, so the view is gone before the fixture destroys the model it shows.
    QmlTestHelper helper;
    QQuickItem *tab = helper.load(QStringLiteral(R"(
        import QtQuick
        import Quelt.Features.Chat.Recommendations
        Rectangle {
            property alias recommendations: tab.recommendations
            color: "white"
            Recommendations { id: tab; objectName: "exploreTab"; anchors.fill: parent }
        })"),
                                  {{"recommendations", QVariant::fromValue(model.get())}}, QSize(360, 640));
    ASSERT_NE(tab, nullptr);
    // Looks the item up afresh on each call, as it may come and go with the loading state. A
    // missing, hidden or zero-height shimmer counts as not shown.
    auto shimmerShown = [&] {
        QQuickItem *shimmer = helper.find("recommendationsShimmer");
        return shimmer && shimmer->isVisible() && shimmer->height() > 0;
    };
    // Before the first load: only the shimmer.
    ASSERT_TRUE(QmlTestHelper::waitFor(shimmerShown));
    EXPECT_EQ(helper.find("recommendation_!invited:x"), nullptr);
    helper.saveScreenshot("explore_loading");

    ever.fake().releaseHeld(EverFakeResponse::text(kRecommendations));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("recommendation_!invited:x") != nullptr; }));
    EXPECT_FALSE(shimmerShown());

    // The pill on the invited room, not on the joined one.
    QQuickItem *invited = helper.find("recommendation_!invited:x");
    QQuickItem *joined = helper.find("recommendation_!joined:x");
    ASSERT_NE(joined, nullptr);
    EXPECT_TRUE(QmlTestHelper::findBelow(invited, "recommendationNew")->isVisible());
    EXPECT_FALSE(QmlTestHelper::findBelow(joined, "recommendationNew")->isVisible());
    // Without a description only the title; without a logo the title's initial.
    EXPECT_FALSE(QmlTestHelper::findBelow(joined, "recommendationDescription")->isVisible());
    EXPECT_TRUE(QmlTestHelper::findBelow(joined, "avatarText")->isVisible());
    // A long title and description stay on one line each, cut.
    QQuickItem *dapp = helper.find("recommendation_@dapp:x");
    ASSERT_NE(dapp, nullptr);
    // One line alone would also hold for a short text, so the cut is checked too, and then that
    // the text ends within its row.
    for (const char *name : {"recommendationTitle", "recommendationDescription"}) {
        QQuickItem *text = QmlTestHelper::findBelow(dapp, name);
        EXPECT_EQ(text->property("lineCount").toInt(), 1) << name;
        EXPECT_TRUE(text->property("truncated").toBool()) << name;
        EXPECT_LE(text->x() + text->width(), dapp->width()) << name;
    }
    helper.saveScreenshot("explore");

    // A tap on the site calls the launcher only.
    ASSERT_TRUE(helper.click("recommendation_https://dapp.example/app?ref=1"));
    EXPECT_EQ(launcher.launched, QStringList{"https://dapp.example/app?ref=1"});
    EXPECT_TRUE(navigated.isEmpty());
    ASSERT_TRUE(helper.click("recommendation_!elsewhere:x"));
    EXPECT_EQ(navigated, QStringList{"!elsewhere:x"});

    // A later load never brings the shimmer back.
    ever.fake().hold("GET", "_ever/recommendations");
    // Coming back to the foreground starts another load. The hold set just before keeps it
    // pending, so the next checks run in the middle of it.
    provider->didChangeAppLifecycleState(AppLifecycleState::resumed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ever.fake().heldCount() == 1; }, 5000));
    EXPECT_FALSE(shimmerShown());
    EXPECT_FALSE(model->isLoading());
    // An empty answer removes the rows, and even then the shimmer stays away: no rows is not the
    // same as loading.
    ever.fake().releaseHeld(EverFakeResponse::text("[]"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find("recommendation_!invited:x") == nullptr; }));
    EXPECT_FALSE(shimmerShown());
}

TEST_F(Explore, AFailedFirstLoadShowsNeitherRowsNorShimmer)
{
    // Set up by hand, because start() would script a successful answer.
    ever.fake().script("GET", "_ever/recommendations", EverFakeResponse::error(500));
    auto api = std::make_shared<SynapseEverRepository>(session, transport, Clock::system());
    provider = std::make_unique<RecommendationsProvider>(
        chats, [] { return std::shared_ptr<INftRoomRepository>(); },
        [api] { return std::static_pointer_cast<ISynapseEverRepository>(api); });
    // Launcher, navigation and the joined check stay unset: no row ever appears here that could be
    // tapped.
    RecommendationsModel::Services services;
    services.recommendations = provider.get();
    model = std::make_unique<RecommendationsModel>(std::move(services));
    // Checked before the event loop gets to run, while the first load is still open. The failure
    // must then end the loading state just as an answer would.
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->isLoading(); }, 5000));
    EXPECT_EQ(model->rowCount(), 0);
}

} // namespace
