// A group call from the program's own start with two other clients
// (matrix-nio with python3-aiortc, e2e_group_call_peer.py) that join it as
// members of the room: every member device receives the others' sound and
// picture, the grid shows all three, and a member put out of the room
// during the call stops receiving from the program within seconds.

#include "Scenario.h"

#include "AppStartup.h"
#include "Await.h"
#include "GroupCall.h"
#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// Group calls switched on before the program's session is made (it reads
// its settings at once).
struct GroupCallsOn {
    GroupCallsOn() { AppSession::setPreference(QStringLiteral("experimental_group_calls"), true); }
};

class GroupCalls : private GroupCallsOn, public Scenario {
protected:

    // A member registered on the scenario's server: its user id.
    QString registerMember(matrix::test::NioPeer &member, const QString &name)
    {
        EXPECT_TRUE(member.start()) << member.diagnostics().toStdString();
        const QJsonObject login = member.call("login", {{"base_url", server().toString()},
                                                        {"user", name + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                                                        {"password", name + "-password"},
                                                        {"register", true}});
        EXPECT_TRUE(login.value("ok").toBool()) << login.value("error").toString().toStdString();
        return login.value("user_id").toString();
    }

    WebRTCManager *calls() { return app.startup().container().resolveOrNull<WebRTCManager>().get(); }

    // What the program's session with that user's device has received.
    webrtc::RtcStats statsFrom(const QString &userId)
    {
        WebRTCManager *manager = calls();
        const auto call = manager ? manager->newGroupCall() : nullptr;
        if (!call)
            return {};
        for (const auto &participant : call->participants()) {
            if (participant.userId != userId)
                continue;
            const auto session = call->sessionOf(participant.id);
            auto *peer = session ? qobject_cast<WebRtcCallPeer *>(session->peer()) : nullptr;
            if (peer && peer->connection())
                return await(peer->connection()->getStats());
        }
        return {};
    }

    // The frames one member received from the program's device so far.
    static QJsonObject fromUs(const QJsonObject &answer, const QString &ourUserId)
    {
        const QJsonObject received = answer.value("received").toObject();
        for (auto it = received.begin(); it != received.end(); ++it) {
            if (it.key().startsWith(ourUserId + QLatin1Char('|')))
                return it.value().toObject();
        }
        return {};
    }

    // Clicks a control once it is at rest where it stays (a sheet slides
    // in first), as a user waits.
    ::testing::AssertionResult clickAtRest(const QString &objectName)
    {
        QPointF last(-1, -1);
        return app.waitUntil(
            [&] {
                const QList<QQuickItem *> shown = app.shownItems(objectName);
                if (shown.isEmpty())
                    return false;
                QQuickItem *item = shown.first();
                const QPointF at = item->mapToScene(QPointF(0, 0));
                const bool still = at == last;
                last = at;
                const QRectF inWindow(QPointF(0, 0), QSizeF(app.window()->size()));
                return still && inWindow.contains(QRectF(at, QSizeF(item->width(), item->height()))) &&
                       app.click(item);
            },
            objectName + " at rest and clicked", 15s);
    }

    int tilesWithPicture()
    {
        int count = 0;
        for (QQuickItem *tile : app.shownItems(QStringLiteral("callGroupTile"))) {
            QQuickItem *video = AppSession::findBelow(tile, QStringLiteral("callGroupTileVideo"));
            if (video && video->isVisible() && video->property("hasFrame").toBool())
                ++count;
        }
        return count;
    }

    matrix::test::NioPeer ana{QStringLiteral(QUELT_E2E_GROUP_CALL_PEER_SCRIPT)};
    matrix::test::NioPeer zoe{QStringLiteral(QUELT_E2E_GROUP_CALL_PEER_SCRIPT)};
};

// Member devices call each other in the order of "<user id>|<device id>":
// Ana's sorts before ours and calls us, ours before Zoe's and calls her.
TEST_F(GroupCalls, ThreeMembersReceiveEachOthersMediaAndAMemberPutOutStopsReceiving)
{
    const QString anaId = registerMember(ana, QStringLiteral("ana"));
    const QString zoeId = registerMember(zoe, QStringLiteral("zoe"));
    ASSERT_FALSE(anaId.isEmpty() || zoeId.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    const QJsonObject created =
        ana.call("create_group", {{"name", "Team"}, {"invite", QJsonArray{me.userId, zoeId}}});
    ASSERT_PEER(created);
    roomId = created.value("room_id").toString();
    ASSERT_PEER(zoe.call("join", {{"room_id", roomId}}));
    ASSERT_TRUE(app.openChat(roomId));
    ASSERT_PEER(ana.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    ASSERT_PEER(ana.call("wait_joined", {{"room_id", roomId}, {"user_id", zoeId}, {"timeout_ms", 60000}}));

    // The program starts the call from the group chat; the others join it.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("conversationGroupCallButton"), 30s)));
    ASSERT_TRUE(clickAtRest(QStringLiteral("callGroupStartVideo")));
    if (!app.waitShown(QStringLiteral("callScreenGroup"), 30s)) {
        app.screenshot(QStringLiteral("e2e-group-call-not-started"));
        FAIL() << "no group call screen";
    }
    const QJsonObject anaJoined = ana.call("gc_join", {{"room_id", roomId}, {"timeout_ms", 30000}});
    ASSERT_PEER(anaJoined);
    const QJsonObject zoeJoined = zoe.call("gc_join", {{"room_id", roomId}, {"timeout_ms", 30000}});
    ASSERT_PEER(zoeJoined);
    EXPECT_EQ(anaJoined.value("call_id"), zoeJoined.value("call_id"));

    // Each member hears and sees the two others.
    for (auto *member : {&ana, &zoe}) {
        const QJsonObject media = member->call(
            "gc_media", {{"participants", 2}, {"audio_frames", 100}, {"video_frames", 20}, {"timeout_ms", 60000}},
            70'000);
        ASSERT_TRUE(media.value("ok").toBool())
            << media.value("error").toString().toStdString() << "\n" << member->diagnostics().toStdString();
    }
    for (const QString &user : {anaId, zoeId}) {
        webrtc::RtcStats stats;
        ASSERT_TRUE(app.waitUntil(
            [&] {
                stats = statsFrom(user);
                return stats.packetsReceived >= 50 && stats.videoFramesReceived >= 10;
            },
            "media from " + user, 30s))
            << stats.packetsReceived << " packets, " << stats.videoFramesReceived << " frames";
    }
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("callGroupTile")).size() == 3; },
                              "three tiles in the grid", 20s));
    ASSERT_TRUE(app.waitUntil([&] { return tilesWithPicture() == 3; }, "a picture in every tile", 30s))
        << tilesWithPicture() << " tiles with a picture";
    app.screenshot(QStringLiteral("e2e-group-call-grid"));

    // Zoe is put out of the room: the program hangs up on her within
    // seconds, and Ana's call with the program goes on.
    ASSERT_PEER(ana.call("kick", {{"room_id", roomId}, {"user_id", zoeId}}));
    QJsonObject zoeFromUs;
    ASSERT_TRUE(app.waitUntil(
        [&] {
            zoeFromUs = fromUs(zoe.call("gc_received"), me.userId);
            return !zoeFromUs.value("ended").isNull();
        },
        "the program to hang up on the member put out", 8s))
        << QJsonDocument(zoeFromUs).toJson().toStdString();
    EXPECT_EQ(zoeFromUs.value("ended").toString(), "user_hangup");
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("callGroupTile")).size() == 2; },
                              "Zoe's tile to leave the grid", 10s));
    const int zoeFrames = fromUs(zoe.call("gc_received"), me.userId).value("video").toInt();
    const int anaFrames = fromUs(ana.call("gc_received"), me.userId).value("video").toInt();
    QTest::qWait(2000);
    EXPECT_EQ(fromUs(zoe.call("gc_received"), me.userId).value("video").toInt(), zoeFrames);
    EXPECT_GT(fromUs(ana.call("gc_received"), me.userId).value("video").toInt(), anaFrames + 10);

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callEndButton"))));
    ASSERT_TRUE(app.waitUntil(
        [&] { return !fromUs(ana.call("gc_received"), me.userId).value("ended").isNull(); },
        "the program to leave Ana's call", 15s));
    ASSERT_PEER(ana.call("gc_leave"));
}

} // namespace
