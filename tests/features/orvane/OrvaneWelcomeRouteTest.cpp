// The quest pages in the running program, reached as the program's own link
// reaches them: the welcome page over the first route, Fast Track and back,
// the Rooms Tracker with the epochs the homeserver's quest API reports, a
// room row that opens its room, and the site link that leaves for the
// browser; and a homeserver without the quest API.

#include "FakeClock.h"
#include "HomeserverEnv.h"
#include "ILaunchUrlManager.h"
#include "Navigator.h"
#include "OrvaneSocialProvider.h"
#include "OrvaneSocialService.h"
#include "Route.h"
#include "SignedInRoute.h"
#include "TestHomeserver.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

using namespace quelt;
using namespace quelt::test;
using namespace quelt::test::route;
using namespace std::chrono_literals;

namespace {

// Drives the signed-in program window through links and clicks, and checks the navigator's route
// names after the steps that change them. The fixture scripts a quest API on the local test
// homeserver: its handler answers from a body that a test swaps under a mutex, and counts the
// epoch requests. A test therefore sets the body before the click that makes a page load it. Page
// changes are awaited in two stages, first that the page shows, then that the slide has ended. The
// closing test does without window and fixture and puts the epochs service and its provider
// straight on a homeserver where no handler is installed.
const QString kWelcomeLink = QStringLiteral("https://quelt.chat/#/orvane_welcome");

// Adds the scripted quest API and the link helpers to the signed-in window. The server pointer
// stays null when the environment has no local homeserver; tests that script epochs then skip,
// while the one that only follows links still runs.
class OrvaneWelcomeRouteTest : public SignedInRouteTest {
protected:
    void SetUp() override
    {
        // A real server has no quest API; the tests that need one skip there.
        server = tesths::HomeserverEnv::instance().local();
        if (!server)
            return;
        // The handler reads and writes fixture members, so it holds the mutex for the whole
        // answer; the test body takes the same mutex around its own accesses. The order of the
        // branches matters: a request without a known user gets 401 before its path is looked at,
        // so the pages get their data only if they send the token.
        server->setQuestExtension([this](const tesths::TestHomeserver::ExtensionRequest &request) {
            std::lock_guard guard(mutex);
            tesths::TestHomeserver::ExtensionResponse response;
            if (request.userId.isEmpty()) {
                response.status = 401;
                response.body = R"({"errcode":"M_UNKNOWN_TOKEN","error":"Unknown token"})";
            } else if (request.method == QLatin1String("GET") && request.path == QLatin1String("/_social_quests/epochs")) {
                // Counted only for authorised epoch requests, so the number says how often the
                // page really loaded them.
                ++epochRequests;
                response.body = epochs;
            } else if (request.path == QLatin1String("/_venom/quests")) {
                response.body = R"({"quests":[{"type":"wallet","passed":false,"started_at":1700000000}]})";
            } else {
                response.status = 404;
                response.body = R"({"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"})";
            }
            return response;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, while the server belongs to the environment shared by
        // the tests. An empty handler has to replace it before the fixture is destroyed, or a late
        // request would run on freed members.
        if (server)
            server->setQuestExtension({});
    }

    // Looked up by object name on each call; null when there is no such navigator, which the
    // callers below check for.
    nav::Navigator *signedIn() { return helper.findAs<nav::Navigator>(QStringLiteral("signedInNavigator")); }
    // A page that shows may still be sliding in over the one below.
    bool settled()
    {
        // The navigator is fetched once, before the wait. If it is null, the condition can't
        // become true and the result is false once the ten seconds are over.
        nav::Navigator *navigator = signedIn();
        return QmlTestHelper::waitFor([&] { return navigator && !navigator->transitioning(); }, 10s);
    }
    // Route names from the bottom up, so the home screen comes first in the expectations. Without
    // a navigator the list is empty and a comparison fails without a crash.
    QStringList stack()
    {
        QStringList names;
        if (nav::Navigator *navigator = signedIn()) {
            for (nav::Route *route : navigator->routes())
                names << route->name();
        }
        return names;
    }
    // Opens the program's link as a tap on it in a message does.
    void openLink(const QString &link, bool replace)
    {
        auto launcher = window.startup->resolver().resolveOrNull<ILaunchUrlManager>();
        // A failed ASSERT leaves only this helper, not the test that called it. That is why
        // callers wrap openLink, and openWelcome likewise, in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(launcher, nullptr);
        await(launcher->launch(link, replace));
    }
    // Opens the link with replacement and returns only when the page is shown and has stopped
    // moving, so that the next click meets a page at rest.
    void openWelcome()
    {
        ASSERT_NO_FATAL_FAILURE(openLink(kWelcomeLink, true));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneWelcomeScreen")); }, 10s));
        ASSERT_TRUE(settled());
    }
    // Formats an instant as whole seconds since 1970, ready to be pasted into JSON as a bare
    // number.
    static QByteArray seconds(const QDateTime &at) { return QByteArray::number(at.toSecsSinceEpoch()); }

    tesths::TestHomeserver *server = nullptr;
    std::mutex mutex;
    // The answer to the next epochs request, guarded by the mutex. The default is a valid empty
    // list, so a test that sets nothing gets a quest API without epochs.
    QByteArray epochs = "[]";
    int epochRequests = 0;
};

} // namespace

TEST_F(OrvaneWelcomeRouteTest, TheLinkOpensTheWelcomePageFromWhichFastTrackAndTeamPlayLead)
{
    if (!server)
        GTEST_SKIP() << "the quest API is played on the test homeserver only";
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p8welcome")));
    // The group has to exist before the body is written, because room 21 of the running epoch
    // carries its id; that makes it a room the user is in.
    const QString hall = createGroup(*client, QStringLiteral("Quest hall"));
    ASSERT_FALSE(hall.isEmpty());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        std::lock_guard guard(mutex);
        // Epoch 1 ran from 60 to 30 days ago and has 12 points and no rooms. Epoch 2 began two
        // days ago, ends in three, and has 340 points, the sum of its rooms' 300 and 40. Room 21
        // is active and its quest title differs on purpose from the group's name; room 22 is
        // completed, and its id is none of the user's rooms.
        epochs = "[{\"id\":1,\"startDate\":" + seconds(now.addDays(-60)) + ",\"endDate\":" + seconds(now.addDays(-30)) +
                 ",\"completed\":true,\"started\":true,\"totalPoints\":12,\"title\":\"Winter\",\"rooms\":[]},"
                 "{\"id\":2,\"startDate\":" + seconds(now.addDays(-2)) + ",\"endDate\":" + seconds(now.addDays(3)) +
                 ",\"completed\":false,\"started\":true,\"totalPoints\":340,\"rooms\":["
                 "{\"id\":21,\"roomId\":\"" + hall.toUtf8() + "\",\"points\":300,\"started\":true,\"completed\":false,"
                 "\"title\":\"Not this title\"},"
                 "{\"id\":22,\"roomId\":\"!gone:localhost\",\"points\":40,\"started\":true,\"completed\":true,"
                 "\"title\":\"Archive\",\"startDate\":" + seconds(now.addDays(-2)) + ",\"endDate\":" +
                 seconds(now.addDays(-1)) + "}]}]";
    }

    // Opened with replacement on top of another page: only the first route
    // stays below the welcome page.
    push(helper, QStringLiteral("contacts_screen"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("contactsScreen")); }, 10s));
    ASSERT_NO_FATAL_FAILURE(openWelcome());
    // The contacts page pushed before is gone: replacement cleared everything above the first
    // route, not just the top page.
    EXPECT_EQ(stack(), (QStringList{"home_screen", "orvane_welcome_screen"}));
    EXPECT_EQ(text(helper, QStringLiteral("orvaneAppBarTitle")), QStringLiteral("Duro Zuriva"));
    EXPECT_EQ(text(helper, QStringLiteral("orvaneWelcomeTitle")), QStringLiteral("Venom Network"));
    helper.saveScreenshot(QStringLiteral("orvane-welcome"));

    // Fast Track, then back: the welcome page again.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneWelcomeRequired")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneTaskRow_room3")); }, 15s));
    ASSERT_TRUE(settled());
    EXPECT_EQ(stack(), (QStringList{"home_screen", "orvane_welcome_screen", "orvane_screen"}));
    helper.saveScreenshot(QStringLiteral("orvane-welcome-tasks"));
    // The welcome page still lies below in the stack, so the back button is looked up inside the
    // tasks page and not in the whole window.
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("orvaneTasksScreen"), QStringLiteral("orvaneBack"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("orvaneTasksScreen")) == nullptr; }, 10s));
    EXPECT_EQ(stack(), (QStringList{"home_screen", "orvane_welcome_screen"}));
    EXPECT_TRUE(shown(helper, QStringLiteral("orvaneWelcomeScreen")));
    ASSERT_TRUE(settled());

    // Team Play: the running epoch with its rooms as the server reports them.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneWelcomeSocial")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneSocialRoom_21")); }, 15s));
    EXPECT_EQ(stack(), (QStringList{"home_screen", "orvane_welcome_screen", "orvane_social_screen"}));
    EXPECT_EQ(text(helper, QStringLiteral("orvaneAppBarTitle")).isEmpty(), false);
    EXPECT_EQ(text(helper, QStringLiteral("orvaneEpochPoints")), QStringLiteral("340"));
    const QString pill = text(helper, QStringLiteral("orvaneEpochPill"));
    // The epoch ends three days after an instant taken earlier in the test. With 20 seconds gone,
    // 2 days 23:59:40 remain and the pill starts with "2d."; "3d." is accepted as well, so the
    // check doesn't hang on rounding.
    EXPECT_TRUE(pill.startsWith(QLatin1String("2d.")) || pill.startsWith(QLatin1String("3d."))) << pill.toStdString();
    // The user's own room shows under its own name; the other by the quest's.
    EXPECT_EQ(below(helper, QStringLiteral("orvaneSocialRoom_21"), QStringLiteral("orvaneSocialRoomTitle"))
                  ->property("text").toString(),
              QStringLiteral("Quest hall"));
    EXPECT_EQ(below(helper, QStringLiteral("orvaneRoomsCompleted"), QStringLiteral("orvaneSocialRoomTitle"))
                  ->property("text").toString(),
              QStringLiteral("Archive"));
    EXPECT_TRUE(below(helper, QStringLiteral("orvaneRoomsActive"), QStringLiteral("orvaneSocialRoom_21")));
    helper.saveScreenshot(QStringLiteral("orvane-social"));

    // The older epoch's chip shows its period and nothing of the running one.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneEpochChip_1")));
    // Chip numbers don't follow the order of the response: the body lists epoch 1 first, yet chip
    // 1 shows its 12 points and chip 0 brings back the running epoch. The wait is on the points
    // because the page stays the same and only its content changes.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return text(helper, QStringLiteral("orvaneEpochPoints")) == "12"; }, 5s));
    EXPECT_TRUE(text(helper, QStringLiteral("orvaneEpochPill")).contains(QLatin1String(" - ")));
    EXPECT_TRUE(shown(helper, QStringLiteral("orvaneSocialEmptyText")));
    helper.saveScreenshot(QStringLiteral("orvane-social-completed-epoch"));

    // Back to the running epoch; its room opens the conversation, the quest
    // pages gone.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneEpochChip_0")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneSocialRoom_21")); }, 5s));
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneSocialRoom_21")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("groupChatScreen")); }, 20s));
    // Opening the room also removes the welcome page, so the conversation is shown with only the
    // first route left on this navigator.
    EXPECT_EQ(stack(), QStringList{"home_screen"});
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("orvaneSocialScreen")) == nullptr; }, 10s));
}

// Needs no quest data and so has no skip. It also shows that the shorter link ends on the same
// welcome page, and that the replace flag alone decides whether the contacts page survives below
// it.
TEST_F(OrvaneWelcomeRouteTest, WithoutReplacementTheLinkStacksAndTheSiteLinkLeavesOnlyTheFirstRoute)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p8welcomesite")));
    push(helper, QStringLiteral("contacts_screen"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("contactsScreen")); }, 10s));
    ASSERT_NO_FATAL_FAILURE(openLink(QStringLiteral("https://quelt.chat/#/orvane"), false));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneWelcomeScreen")); }, 10s));
    EXPECT_EQ(stack(), (QStringList{"home_screen", "contacts_screen", "orvane_welcome_screen"}));

    ASSERT_TRUE(helper.click(QStringLiteral("orvaneWelcomeLink")));
    // The value lookup gives an empty string while the stack has fewer than two routes, so polling
    // during the change of pages can't run out of range.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return stack().value(1) == QLatin1String("browser_screen"); }, 10s));
    EXPECT_EQ(stack(), (QStringList{"home_screen", "browser_screen"}));
    const QVariantMap args = signedIn()->currentRoute()->arguments().toMap();
    EXPECT_EQ(args.value(QStringLiteral("link")).toString(), QStringLiteral("https://venom.network/"));
}

TEST_F(OrvaneWelcomeRouteTest, AFailingQuestApiShowsTheErrorAndTheRetryRecovers)
{
    if (!server)
        GTEST_SKIP() << "the quest API is played on the test homeserver only";
    {
        std::lock_guard guard(mutex);
        // The body is an error object where the epochs are expected as an array. It is set before
        // signing in, so that no earlier load can receive the valid default.
        epochs = R"({"errcode":"M_UNKNOWN","error":"down"})";
    }
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p8welcomeerr")));
    ASSERT_NO_FATAL_FAILURE(openWelcome());
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneWelcomeSocial")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneErrorRetry")); }, 15s));
    helper.saveScreenshot(QStringLiteral("orvane-social-error"));
    {
        // The body has to be swapped before the retry is clicked; otherwise the second request
        // could still read the error. The inner block releases the mutex, which the handler needs
        // in order to answer.
        std::lock_guard guard(mutex);
        epochs = "[]";
    }
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneErrorRetry")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneSocialEmptyText")); }, 15s));
    EXPECT_FALSE(shown(helper, QStringLiteral("orvaneErrorRetry")));
    EXPECT_EQ(text(helper, QStringLiteral("orvaneEpochPoints")), QStringLiteral("0"));
    std::lock_guard guard(mutex);
    // One request for the failed load and one for the click: the page neither repeats a failed
    // load by itself nor asks twice. The counter is read under the mutex because the handler
    // writes it.
    EXPECT_EQ(epochRequests, 2);
}

// A homeserver without the quests (the test homeserver unhooked, or a real
// Synapse, which answers unknown paths with an error object or page): the
// epochs fail to load, with the token sent, and nothing is kept.
TEST(OrvaneEpochsWithoutTheApi, AServerWithoutTheQuestsFailsTheLoad)
{
    tesths::HomeserverEnv &env = tesths::HomeserverEnv::instance();
    const tesths::TestUser user = env.registerUser(QStringLiteral("p8noepochs"));
    ASSERT_FALSE(user.accessToken.isEmpty());
    FakeClock clock;
    auto service = std::make_shared<orvane::OrvaneSocialService>(
        matrix::SessionAuthorizer::forCredentials(env.baseUrl(), user.accessToken),
        std::make_shared<matrix::QtHttpTransport>(), clock);
    // The failure surfaces as a format error from reading the answer, so callers of the service
    // see an exception and not an empty list.
    EXPECT_THROW(await(service->epochs()), orvane::SocialEpochsFormatError);
    QStringList printed;
    orvane::OrvaneSocialProvider::Options options;
    // With loading at start switched off, the awaited load below is the only one, which is what
    // makes the single printed line a sound expectation.
    options.loadAtStart = false;
    options.print = [&printed](const QString &line) { printed << line; };
    orvane::OrvaneSocialProvider provider(service, clock, options);
    await(provider.load());
    EXPECT_TRUE(provider.hasError());
    EXPECT_TRUE(provider.epochs().isEmpty());
    // A failed load leaves no time for a next reload, since there is no epoch whose dates could
    // set one.
    EXPECT_EQ(provider.reloadAt(), std::nullopt);
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith(QLatin1String("Social epochs error: "))) << printed[0].toStdString();
}
