// The required-tasks screen in the running program, reached through the
// signed-in navigator's route, on the test homeserver whose quest API a
// test plays: the track and list as the server reports them, the address
// sheet from typing to the server, a room sheet that leaves for the room,
// and the wallet sheet that leads to the wallet.

#include "FakeClock.h"
#include "HomeserverEnv.h"
#include "OrvaneService.h"
#include "SignedInRoute.h"
#include "TestHomeserver.h"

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

// The quest API as a homeserver carries it: what each user has passed, and
// the addresses they gave.
struct QuestState {
    std::mutex mutex;
    bool walletPassed = true;
    QString address = QStringLiteral("0:1234567890abcdef");
    bool participantPassed = false;
    QList<QByteArray> posted;
    QList<QByteArray> postTypes;
    QList<QByteArray> authorizations;

    tesths::TestHomeserver::ExtensionResponse answer(const tesths::TestHomeserver::ExtensionRequest &request)
    {
        std::lock_guard guard(mutex);
        tesths::TestHomeserver::ExtensionResponse response;
        if (request.userId.isEmpty()) {
            response.status = 401;
            response.body = R"({"errcode":"M_UNKNOWN_TOKEN","error":"Unknown token"})";
            return response;
        }
        if (request.method == QLatin1String("GET") && request.path == QLatin1String("/_venom/quests")) {
            QJsonArray quests{QJsonObject{{"type", "wallet"}, {"passed", walletPassed}, {"started_at", 1700000000}}};
            if (walletPassed) {
                quests.append(QJsonObject{{"type", "participant"}, {"passed", participantPassed},
                                          {"started_at", 1700000001}, {"address", address}});
                quests.append(QJsonObject{{"type", "room2"}, {"passed", false}, {"started_at", 1700000002}});
                quests.append(QJsonObject{{"type", "epoch_1"}, {"passed", true}, {"started_at", 1700000003}});
            }
            response.body = QJsonDocument(QJsonObject{{"quests", quests}}).toJson(QJsonDocument::Compact);
            return response;
        }
        if (request.method == QLatin1String("POST") && request.path == QLatin1String("/_venom/participant_address")) {
            posted << request.body;
            postTypes << request.contentType;
            const QString given = QJsonDocument::fromJson(request.body).object().value("address").toString();
            if (!given.startsWith(QLatin1String("0:"))) {
                response.status = 400;
                response.body = R"({"errcode":"M_INVALID_PARAM"})";
                return response;
            }
            address = given;
            participantPassed = true;
            response.body = "{}";
            return response;
        }
        response.status = 404;
        response.body = R"({"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"})";
        return response;
    }
};

class OrvaneRouteTest : public SignedInRouteTest {
protected:
    void SetUp() override
    {
        server = tesths::HomeserverEnv::instance().local();
        if (!server)
            GTEST_SKIP() << "the quest API is played on the test homeserver only";
        server->setQuestExtension([this](const auto &request) { return quests.answer(request); });
    }
    void TearDown() override
    {
        if (server)
            server->setQuestExtension({});
    }

    void openTasks()
    {
        push(helper, QStringLiteral("orvane_screen"));
        ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneTaskRow_room3")); }, 20s));
    }
    QString description(const QString &type)
    {
        QQuickItem *row = helper.find(QStringLiteral("orvaneTaskRow_") + type);
        QQuickItem *text = row ? QmlTestHelper::findBelow(row, QStringLiteral("orvaneTaskDescription")) : nullptr;
        return text ? text->property("text").toString() : QString();
    }
    QString connector(int index)
    {
        QQuickItem *item = helper.find(QStringLiteral("orvaneConnector_%1").arg(index));
        return item && item->isVisible() ? item->property("kind").toString() : QString();
    }

    tesths::TestHomeserver *server = nullptr;
    QuestState quests;
};

} // namespace

TEST_F(OrvaneRouteTest, TheStepsShowAsTheServerReportsThemAndTheAddressSheetSubmitsTheTypedAddress)
{
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p8quests")));
    ASSERT_NO_FATAL_FAILURE(openTasks());
    EXPECT_EQ(text(helper, QStringLiteral("orvaneAppBarTitle")), QStringLiteral("First Steps"));
    // wallet done, participant and the news room open: green fading to grey,
    // then grey.
    EXPECT_EQ(connector(0), QStringLiteral("completedToOpen"));
    EXPECT_EQ(connector(1), QStringLiteral("open"));
    EXPECT_EQ(connector(4), QString());
    EXPECT_EQ(description(QStringLiteral("participant")), QStringLiteral("0:1234...cdef"));
    helper.saveScreenshot(QStringLiteral("orvane-tasks"));

    // A done wallet step does nothing; the participant's sheet opens.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneTaskRow_wallet")));
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneTaskRow_participant")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneModalConnectWallet")); }, 10s));
    EXPECT_EQ(helper.find(QStringLiteral("orvaneModalCreateWallet")), nullptr);
    QQuickItem *confirm = helper.find(QStringLiteral("orvaneAddressConfirm"));
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->property("disabled").toBool());
    helper.typeText(QStringLiteral("not-an-address"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !confirm->property("disabled").toBool(); }, 5s));
    helper.saveScreenshot(QStringLiteral("orvane-address-sheet"));
    ASSERT_TRUE(helper.click(confirm));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return text(helper, QStringLiteral("orvaneAddressError")).startsWith(QLatin1String("Something went wrong. Please check"));
    }, 10s));
    helper.saveScreenshot(QStringLiteral("orvane-address-refused"));

    // The user empties the field and types the right address.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneAddressClear")));
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneAddressInput")));
    helper.typeText(QStringLiteral(" 0:abcdef0123456789 "));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !confirm->property("disabled").toBool(); }, 5s));
    ASSERT_TRUE(helper.click(confirm));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("orvaneModalConnectWallet")) == nullptr; }, 10s));
    {
        std::lock_guard guard(quests.mutex);
        ASSERT_EQ(quests.posted.size(), 2);
        EXPECT_EQ(quests.posted[1], R"({"address":"0:abcdef0123456789"})");
        EXPECT_EQ(quests.postTypes[1], "text/plain; charset=utf-8");
    }
    // The accepted address reloads the steps: the participant is done.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return connector(0) == QStringLiteral("completed"); }, 10s));
    EXPECT_EQ(connector(1), QStringLiteral("completedToOpen"));
    EXPECT_EQ(description(QStringLiteral("participant")), QStringLiteral("0:abcd...6789"));
    helper.saveScreenshot(QStringLiteral("orvane-tasks-after-address"));

    // A room sheet leaves the quest screens for the room.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneTaskRow_room1")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneModalJoinRoom")); }, 10s));
    helper.saveScreenshot(QStringLiteral("orvane-room-sheet"));
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("orvaneModalJoinRoom"), QStringLiteral("orvaneModalAction"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("orvaneTasksScreen")) == nullptr; }, 10s));
}

TEST_F(OrvaneRouteTest, WithoutTheWalletTheOtherStepsAreDisabledAndGetStartedLeadsToTheWallet)
{
    quests.walletPassed = false;
    ASSERT_NO_FATAL_FAILURE(signIn(QStringLiteral("p8questwallet")));
    ASSERT_NO_FATAL_FAILURE(openTasks());
    EXPECT_EQ(connector(0), QStringLiteral("open"));
    helper.saveScreenshot(QStringLiteral("orvane-tasks-no-wallet"));
    // A disabled step opens nothing.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneTaskRow_room3")));
    EXPECT_EQ(helper.find(QStringLiteral("orvaneModalJoinRoom")), nullptr);

    // Closed with its close button the screen stays.
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneTaskRow_wallet")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneModalCreateWallet")); }, 10s));
    helper.saveScreenshot(QStringLiteral("orvane-wallet-sheet"));
    ASSERT_TRUE(helper.click(QStringLiteral("orvaneModalClose")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return helper.find(QStringLiteral("orvaneModalCreateWallet")) == nullptr; }, 10s));
    EXPECT_TRUE(shown(helper, QStringLiteral("orvaneTasksScreen")));

    ASSERT_TRUE(helper.click(QStringLiteral("orvaneTaskRow_wallet")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("orvaneModalCreateWallet")); }, 10s));
    ASSERT_TRUE(helper.click(below(helper, QStringLiteral("orvaneModalCreateWallet"), QStringLiteral("orvaneModalAction"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return helper.find(QStringLiteral("orvaneTasksScreen")) == nullptr && shown(helper, QStringLiteral("walletScreen"));
    }, 15s));
}

// A homeserver without the quests (the test homeserver unhooked, or a real
// Synapse, which answers unknown paths with an error page or object): the
// load fails or finds no list, says which, and leaves no tasks.
TEST(OrvaneQuestsWithoutTheApi, AServerWithoutTheQuestsLeavesTheListEmptyAndSaysWhy)
{
    tesths::HomeserverEnv &env = tesths::HomeserverEnv::instance();
    const tesths::TestUser user = env.registerUser(QStringLiteral("p8noquests"));
    ASSERT_FALSE(user.accessToken.isEmpty());
    FakeClock clock;
    QStringList printed;
    orvane::OrvaneService::Options options;
    options.loadAtStart = false;
    options.print = [&printed](const QString &line) { printed << line; };
    orvane::OrvaneService service(matrix::SessionAuthorizer::forCredentials(env.baseUrl(), user.accessToken),
                                  std::make_shared<matrix::QtHttpTransport>(), clock, options);
    await(service.loadQuests());
    EXPECT_TRUE(service.tasks().isEmpty());
    EXPECT_TRUE(service.lastLoadFailed());
    EXPECT_TRUE(service.questApiMissing());
    ASSERT_EQ(printed.size(), 1);
    EXPECT_TRUE(printed[0].startsWith(QLatin1String("Quests error: ")) ||
                printed[0] == QLatin1String("Invalid quests format: null"))
        << printed[0].toStdString();
    // The address goes nowhere either: a plain failure, not a refused address.
    EXPECT_THROW(await(service.confirmWallet(QStringLiteral("0:abc"))), orvane::ConfirmWalletFailedException);
}
