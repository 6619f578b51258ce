// The signed-in account's sync and presence follow the application's state,
// against the test homeserver.

#include "../TestBackgroundHost.h"

#include "BackgroundController.h"
#include "LocalSocketMessenger.h"
#include "PushNotificationsManager.h"

#include <Await.h>
#include <Clock.h>
#include <FakeClock.h>
#include <HomeserverEnv.h>
#include <SignedInClient.h>
#include <HttpTransport.h>
#include <MatrixClient.h>
#include <TestHomeserver.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::background;
using quelt::background::test::TestBackgroundHost;
using quelt::matrix::MatrixClient;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;

namespace {

class PushNotificationsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        hs = HomeserverEnv::instance().local();
        if (!hs)
            GTEST_SKIP() << "request checks need the in-process server";
        ASSERT_TRUE(host.start());
        const auto user = HomeserverEnv::instance().registerUser(QStringLiteral("push"));
        matrix::MatrixClientConfig config = tesths::quietClientConfig(user.userId);
        config.syncLongPoll = std::chrono::milliseconds(200);
        client = tesths::signIn(user, transport, config);
        controller = std::make_unique<BackgroundController>(messenger, clock);
    }

    void TearDown() override
    {
        if (client)
            client->stopSync();
    }

    void changeState(Qt::ApplicationState state)
    {
        hs->clearRequestLog();
        emit qGuiApp->applicationStateChanged(state);
    }

    // The presence the client last put on the server.
    QString presenceSent()
    {
        if (!hs->waitForRequest(QStringLiteral("PUT"), QStringLiteral("/presence/.*/status$"), 5000))
            return QString();
        for (const auto &request : hs->requestLog()) {
            if (request.method == QLatin1String("PUT") && request.path.contains(QLatin1String("/presence/")))
                return QJsonDocument::fromJson(request.body).object().value(QLatin1String("presence")).toString();
        }
        return QString();
    }

    tesths::TestHomeserver *hs = nullptr;
    matrix::QtHttpTransport transport;
    std::unique_ptr<MatrixClient> client;
    FakeClock clock;
    TestBackgroundHost host{clock};
    LocalSocketMessenger messenger{host.serverName(), clock};
    std::unique_ptr<BackgroundController> controller;
};

TEST_F(PushNotificationsManagerTest, SuspendingStopsTheSyncAndShowsUnavailableResumingRestartsIt)
{
    PushNotificationsManager manager(*client, *controller);

    changeState(Qt::ApplicationSuspended);
    EXPECT_FALSE(client->isSyncing());
    EXPECT_EQ(presenceSent(), QStringLiteral("unavailable"));

    changeState(Qt::ApplicationActive);
    EXPECT_TRUE(client->isSyncing());
    EXPECT_EQ(presenceSent(), QStringLiteral("online"));
    // The loop's requests no longer carry a presence of their own.
    ASSERT_TRUE(hs->waitForRequest(QStringLiteral("GET"), QStringLiteral("/sync$"), 5000));
    for (const auto &request : hs->requestLog()) {
        if (request.path.endsWith(QLatin1String("/sync"))) {
            EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("set_presence")));
        }
    }
}

TEST_F(PushNotificationsManagerTest, InactiveAndHiddenWindowsStillCountAsActive)
{
    PushNotificationsManager manager(*client, *controller);
    for (const Qt::ApplicationState state : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
        changeState(Qt::ApplicationSuspended);
        ASSERT_EQ(presenceSent(), QStringLiteral("unavailable"));
        changeState(state);
        EXPECT_TRUE(client->isSyncing()) << int(state);
        EXPECT_EQ(presenceSent(), QStringLiteral("online")) << int(state);
    }
}

TEST_F(PushNotificationsManagerTest, ThePushModeNeverSwitchesTheHostsPoll)
{
    PushNotificationsManager manager(*client, *controller);
    EXPECT_EQ(await(manager.currentNotificationsSettings()), NotificationsSettings::FireBase);
    for (const Qt::ApplicationState state : {Qt::ApplicationSuspended, Qt::ApplicationActive, Qt::ApplicationHidden})
        changeState(state);
    // The controller's own question reaches the host; a poll switch never does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.requestCount(QStringLiteral("isOpen")) >= 1; }, 5000));
    EXPECT_EQ(host.requestCount(QStringLiteral("enablePoll")), 0);
}

TEST_F(PushNotificationsManagerTest, AManagerNoLongerObservingLeavesTheClientAlone)
{
    PushNotificationsManager manager(*client, *controller);
    changeState(Qt::ApplicationActive);
    ASSERT_TRUE(client->isSyncing());
    manager.stopObservingLifecycle();
    changeState(Qt::ApplicationSuspended);
    EXPECT_TRUE(client->isSyncing());
}

} // namespace
