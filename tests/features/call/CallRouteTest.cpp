// A one-to-one call in the whole signed-in window, placed from the direct
// chat's app bar through the start popup, on the homeserver of the test
// environment; the other side is a second client of our stack with test
// media. The call screen shows both pictures, the chats show the green
// strip while the call lives, and ending it from the strip removes it.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "WebRTCManager.h"

#include <Clock.h>

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

namespace {

webrtc::MediaSettings testMedia()
{
    webrtc::MediaSettings media;
    media.sources = webrtc::MediaSourceMode::Test;
    media.width = 320;
    media.height = 240;
    media.framerate = 15;
    media.localAddresses = {QStringLiteral("127.0.0.1")};
    return media;
}

QQuickItem *shownItem(QmlTestHelper &helper, const QString &name)
{
    return visibleBelow(helper.window()->contentItem(), name);
}

bool hasFrame(QmlTestHelper &helper, const QString &parent, const QString &renderer)
{
    QQuickItem *p = shownItem(helper, parent);
    QQuickItem *r = p ? QmlTestHelper::findBelow(p, renderer) : nullptr;
    return r && r->property("hasFrame").toBool();
}

} // namespace

TEST(CallRoute, AVideoCallFromTheDirectChatShowsBothPicturesAndTheStripUntilItEnds)
{
    SignedInWindow window;
    window.configure = [](InitializationRepository::Options &options, Matrix &) { options.callMedia = testMedia(); };
    ASSERT_TRUE(window.open(QStringLiteral("v3call")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    matrix::QtHttpTransport transport;
    auto bob = tesths::registerAndSignIn(QStringLiteral("v3callbob"), transport).client;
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
    WebRTCManager bobCalls(WebRTCManager::webRtcPeers(testMedia()), Clock::system());
    bobCalls.setClient(bob.get());
    bob->startSync();

    ASSERT_NO_FATAL_FAILURE(push(helper, QStringLiteral("user_chat_screen"), {{"roomId", direct}, {"userId", bob->userId()}}));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("conversationCallButton")); }, 20s));
    EXPECT_FALSE(shown(helper, QStringLiteral("callUserHeader"))) << "no call, no strip";
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("conversationCallButton"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("callStartVideo")); }));
    QQuickItem *popup = shownItem(helper, QStringLiteral("callUserStartPopup"));
    ASSERT_NE(popup, nullptr);
    EXPECT_LE(popup->width(), 260);
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("callStartVideo"))));

    // Our screen opens dialing; Bob's device rings.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("callScreenUserVideo")); }, 30s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return bobCalls.newCall() && bobCalls.newCall()->isRinging(); }, 30s))
        << "the call did not reach the partner";
    EXPECT_EQ(bobCalls.newCall()->type(), matrix::voip::CallType::Video);
    EXPECT_EQ(text(helper, QStringLiteral("callUserStatusTitle")), "You are calling...");
    // Our own camera, large while waiting.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return hasFrame(helper, QStringLiteral("callVideoPrimary"),
                                                             QStringLiteral("callVideoRendererLocal")); }, 20s));

    await(bobCalls.newCall()->answer());
    // Connected: the peer large, our camera small, and pictures in both.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return hasFrame(helper, QStringLiteral("callVideoPrimary"), QStringLiteral("callVideoRendererRemote"));
    }, 60s)) << "no picture from the peer";
    EXPECT_TRUE(QmlTestHelper::waitFor([&] {
        return hasFrame(helper, QStringLiteral("callVideoSecondary"), QStringLiteral("callVideoRendererLocal"));
    }, 20s));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] {
        const QString t = text(helper, QStringLiteral("callUserStatusTitle"));
        return t.startsWith(QLatin1String("00:0")) && t != QLatin1String("00:00");
    }, 10s)) << text(helper, QStringLiteral("callUserStatusTitle")).toStdString();
    helper.saveScreenshot(QStringLiteral("call_route_video_connected"));

    // Back to the chat: the call goes on in the strip.
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("callScreenBack"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return shown(helper, QStringLiteral("callUserHeader")); }, 10s));
    EXPECT_TRUE(text(helper, QStringLiteral("callUserHeaderStatus")).startsWith(QStringLiteral("Video Call · 00:")))
        << text(helper, QStringLiteral("callUserHeaderStatus")).toStdString();
    helper.saveScreenshot(QStringLiteral("call_route_strip"));

    // Ended from the strip: both sides end, the strip leaves.
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("callUserHeaderEnd"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !shown(helper, QStringLiteral("callUserHeader")); }, 10s));
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return bobCalls.newCall()->isEnded(); }, 30s));
}
