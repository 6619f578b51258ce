// The signed-in account's sync and presence follow the application's state,
// and the host's getAuth is answered with its session, against the test
// homeserver.

#include "../TestBackgroundHost.h"

#include "BackgroundController.h"
#include "BackgroundHostApi.h"
#include "BackgroundHostApiCodec.h"
#include "LocalSocketMessenger.h"
#include "MessageConnection.h"
#include "PushNotificationsManager.h"

#include <Await.h>
#include <ClientEndpoints.h>
#include <Clock.h>
#include <FakeClock.h>
#include <HomeserverEnv.h>
#include <HttpTransport.h>
#include <MatrixClient.h>
#include <SessionAuthorizer.h>
#include <SignedInClient.h>
#include <TestHomeserver.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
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

    // What the running program answers when the host asks for getAuth on
    // the window's connection; nothing when no handler answers.
    std::optional<Auth> authAnswer()
    {
        if (!QTest::qWaitFor([&] { return !host.server().connections().isEmpty(); }, 5000))
            return std::nullopt;
        MessageConnection *window = host.server().connections().first();
        const BackgroundHostApiCodec codec;
        const auto reply = await(window->send(BackgroundHostApi::channelName(QStringLiteral("getAuth")),
                                              codec.encodeMessage(ChannelValue())));
        if (!reply)
            return std::nullopt;
        const ChannelValue decoded = codec.decodeMessage(*reply);
        const auto *list = decoded.get<ChannelValue::List>();
        if (!list || list->size() != 1 || !list->front().get<Auth>()) {
            ADD_FAILURE() << "getAuth answered with something other than one Auth";
            return std::nullopt;
        }
        return *list->front().get<Auth>();
    }

    // The status of the notifications request signed with a handed-over
    // session, as the background poll makes it.
    static int notificationsStatus(const Auth &auth)
    {
        const QUrl homeserver(auth.homeserverUrl.value_or(QString()));
        QNetworkRequest request(matrix::notificationsUrl(homeserver));
        if (!matrix::SessionAuthorizer::forCredentials(homeserver, auth.accessToken.value_or(QString()))
                 .authorize(request))
            return 0;
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(request);
        const bool finished = QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
        const int status = finished ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : -1;
        delete reply;
        return status;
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

// The host's getAuth is answered by the running program with the active
// account's session, read at each request: a session the homeserver
// accepts, nothing usable once the account signs out, and no answer at all
// once the scope has stopped. A manager going away after its successor
// started leaves the successor answering.
TEST_F(PushNotificationsManagerTest, TheHostsGetAuthIsAnsweredWithTheActiveSession)
{
    EXPECT_FALSE(authAnswer().has_value()) << "nobody answers before a signed-in scope";
    {
        PushNotificationsManager manager(*client, *controller);
        const auto served = authAnswer();
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(QUrl(served->homeserverUrl.value_or(QString())).adjusted(QUrl::StripTrailingSlash),
                  HomeserverEnv::instance().baseUrl().adjusted(QUrl::StripTrailingSlash));
        ASSERT_TRUE(served->accessToken.has_value());
        EXPECT_EQ(notificationsStatus(*served), 200);

        PushNotificationsManager successor(*client, *controller);
        manager.stopObservingLifecycle();
        EXPECT_TRUE(authAnswer().has_value()) << "the successor still answers";

        await(client->logout());
        const auto signedOut = authAnswer();
        ASSERT_TRUE(signedOut.has_value());
        EXPECT_EQ(*signedOut, Auth{}) << "a signed-out account hands over nothing";
        EXPECT_EQ(notificationsStatus(*served), 401) << "the handed-over session ended with the sign-out";

        successor.stopObservingLifecycle();
        EXPECT_FALSE(authAnswer().has_value());
    }
}

} // namespace
