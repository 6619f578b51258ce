// The "room_user_screen" route in the running app: a link push opens the
// user page with the user's profile, built from the signed-in scope.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "WebRTCManager.h"

#include <Clock.h>

#include <QSignalSpy>


#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

TEST(RoomUserRoute, ALinkPushOpensTheUserPageWithTheirProfile)
{
    SignedInWindow window;
    ASSERT_TRUE(window.open(QStringLiteral("g3route")));
    QmlTestHelper &helper = window.helper;

    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("g3routebob"), transport);
    await(bob.client->setDisplayName(bob.client->userId(), QStringLiteral("Route Bob")));

    ASSERT_NO_FATAL_FAILURE(push(helper, QStringLiteral("room_user_screen"), {{"userId", bob.client->userId()}}));
    ASSERT_TRUE(QmlTestHelper::waitFor(
        [&] {
            return shown(helper, QStringLiteral("userDisplayName")) &&
                   text(helper, QStringLiteral("userDisplayName")) == QLatin1String("Route Bob");
        },
        20s));
    auto *screen = helper.find(QStringLiteral("roomUserScreen"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->property("opened").toBool());
    EXPECT_EQ(QmlTestHelper::findBelow(helper.find(QStringLiteral("userServerRow")), QStringLiteral("propertyValue"))
                  ->property("text")
                  .toString(),
              bob.client->userId().section(u':', 1));
    // Texts come from the app's catalog, not keys.
    EXPECT_EQ(helper.find(QStringLiteral("userChatButton"))->property("text").toString(), "Add to contacts");
    helper.saveScreenshot("room_user_route");
}

// The user page of a direct-chat partner offers the call; pressing it rings
// the partner's device.
TEST(RoomUserRoute, TheCallButtonOfAContactRingsTheirDevice)
{
    SignedInWindow window;
    window.configure = [](InitializationRepository::Options &options, Matrix &) {
        webrtc::MediaSettings media;
        media.sources = webrtc::MediaSourceMode::Test;
        media.width = 320;
        media.height = 240;
        media.framerate = 15;
        media.localAddresses = {QStringLiteral("127.0.0.1")};
        options.callMedia = media;
    };
    ASSERT_TRUE(window.open(QStringLiteral("v2call")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("v2callbob"), transport).client;
    const QString direct = await(client->startDirectChat(bob->userId()));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return client->directChatPartner(direct) == bob->userId(); }, 40s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        await(bob->oneShotSync());
        return bob->room(direct) != nullptr;
    }, 20s));
    await(bob->joinRoom(direct));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto *room = client->room(direct);
        return room && room->members(QStringLiteral("join")).size() == 2;
    }, 20s));
    WebRTCManager bobCalls([](const QVariantMap &) -> std::unique_ptr<matrix::voip::ICallPeer> { return nullptr; },
                           Clock::system());
    bobCalls.setClient(bob.get());
    bob->startSync();

    ASSERT_NO_FATAL_FAILURE(push(helper, QStringLiteral("room_user_screen"), {{"userId", bob->userId()}}));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("userCallButton")); }, 20s));
    // The button asks for the kind of call in a page over the user screen's
    // popup; the voice call is chosen there.
    QObject *vm = nullptr;
    for (QQuickItem *item = helper.find(QStringLiteral("userCallButton")); item && !vm; item = item->parentItem())
        vm = item->property("vm").value<QObject *>();
    ASSERT_NE(vm, nullptr);
    QSignalSpy kindAsked(vm, SIGNAL(callKindRequested()));
    ASSERT_TRUE(helper.click(QStringLiteral("userCallButton")));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return kindAsked.count() == 1; }));
    // A page of the user page's own popup navigator.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("callUserStartPopup")); }));
    ASSERT_TRUE(helper.click(visibleBelow(helper.find(QStringLiteral("callUserStartPopup")), QStringLiteral("callStartVoice"))));
    // Bob's device rings (it is never answered here: it makes no media).
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return bobCalls.newCall() && bobCalls.newCall()->isRinging(); }, 30s))
        << "the call did not reach the partner";
    EXPECT_EQ(bobCalls.newCall()->opponentUserId(), client->userId());
    EXPECT_EQ(bobCalls.newCall()->type(), matrix::voip::CallType::Voice);
}
