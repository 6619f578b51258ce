// Calls with another client (matrix-nio with python3-aiortc, e2e_call_peer.py)
// from the program's own start: signed in through the screens and, without a
// restart, a call placed from the direct chat or answered there; the media
// is counted on both sides, what the user switches off reaches the other
// side, and the call ends from the chats' strip or the call screen.

#include "Scenario.h"

#include "AppComposition.h"
#include "AppStartup.h"
#include "Await.h"
#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include <algorithm>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;

namespace {

// The devices the test sources stand for, set before the program's session
// is made (it reads its settings at once).
struct CallMedia {
    // The value is written in a constructor and not in a SetUp step, because by then the other
    // base of the fixture is already built. The fixtures below pass "test", "test:microphone" or
    // "test:camera"; fromLatin1 expects plain Latin-1 text.
    explicit CallMedia(const char *sources)
    {
        AppSession::setPreference(AppComposition::callMediaSourcesKey, QString::fromLatin1(sources));
    }
};

// The order of the bases matters: C++ builds them as listed here, whatever an initializer list
// says, so the media preference is stored before Scenario and its app come into being. With the
// two swapped, the preference would be written only after Scenario's constructor had run.
class Calls : private CallMedia, public Scenario {
public:
    // A microphone and a camera (the test tone and picture) unless a
    // scenario takes one away.
    explicit Calls(const char *sources = "test") : CallMedia(sources) {}

protected:
    // The other user, registered, and a direct chat of hers with us that
    // the program has joined and shows.
    void startPeerAndChat()
    {
        // The peer's diagnostics go into the failure message, since a helper process that does not
        // start leaves little else to go by.
        ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
        // Eight hex digits of a fresh UUID follow "cara", giving a name such as cara1f3a9c07, so
        // that registering does not collide with a user left on the server by an earlier scenario.
        const QJsonObject login = peer.call("login", {{"base_url", server().toString()},
                                                      {"user", "cara" + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                                                      {"password", "cara-password"},
                                                      {"register", true}});
        ASSERT_PEER(login);
        cara = login.value("user_id").toString();
        // An ASSERT inside a helper returns only from that helper. This wrapper, which the tests
        // also put around startPeerAndChat itself, passes the stop on to the caller.
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
        const QJsonObject created = peer.call(
            "create_room", {{"invite", QJsonArray{me.userId}}, {"encrypted", false}, {"direct", true}});
        ASSERT_PEER(created);
        roomId = created.value("room_id").toString();
        ASSERT_TRUE(app.openChat(roomId));
        // The wait is on the peer's side: she must have seen us join before a scenario goes on, as
        // a call placed earlier could find only one member in the room.
        ASSERT_PEER(peer.call("wait_joined", {{"room_id", roomId}, {"user_id", me.userId}, {"timeout_ms", 60000}}));
    }

    // Gives null when the container has no manager. The pointer is borrowed: the local handle ends
    // with this function, so the container has to keep the manager alive while a caller uses it.
    WebRTCManager *calls()
    {
        auto manager = app.startup().container().resolveOrNull<WebRTCManager>();
        return manager.get();
    }

    // What our side of the current call has received so far.
    webrtc::RtcStats ourStats()
    {
        // Each link may be missing while a call is still being set up, or when the peer object is
        // of another class and the cast gives null. Empty stats are returned then, so the waits
        // below can poll this from the first moment without checking anything themselves.
        WebRTCManager *manager = calls();
        const auto session = manager ? manager->newCall() : nullptr;
        auto *callPeer = session ? qobject_cast<WebRtcCallPeer *>(session->peer()) : nullptr;
        if (!callPeer || !callPeer->connection())
            return {};
        return await(callPeer->connection()->getStats());
    }

    // Clicks the chat's call button, then the voice or video choice that appears after it. A kind
    // other than "video" starts a voice call. True means only that both clicks were made; the
    // caller still has to wait for the call screen.
    bool placeCall(const QString &kind)
    {
        QQuickItem *button = app.waitShown(QStringLiteral("conversationCallButton"), 30s);
        if (!button || !app.click(button))
            return false;
        QQuickItem *start = app.waitShown(kind == QLatin1String("video") ? QStringLiteral("callStartVideo")
                                                                         : QStringLiteral("callStartVoice"),
                                          10s);
        return start && app.click(start);
    }

    // Whether the item lies whole inside the window and every clipping item
    // above it: a bubble the user can read, not one cut at the list's edge.
    bool whollyInView(QQuickItem *item)
    {
        // Null is accepted and counts as not in view, so a caller can hand over the result of a
        // search that found nothing.
        if (!item || !app.isOnScreen(item))
            return false;
        const QRectF own = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // One pixel of slack on each side absorbs fractional positions: in a window 800 wide, an
        // item starting at -0.5 passes and one starting at -2 does not.
        if (!QRectF(QPointF(0, 0), item->window()->size()).adjusted(-1, -1, 1, 1).contains(own))
            return false;
        // The window check alone is not enough: a bubble scrolled half out of its list can still
        // lie inside the window. Only ancestors that clip can cut the item, so the others are
        // passed over.
        for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
            if (at->clip() && !at->mapRectToScene(QRectF(0, 0, at->width(), at->height())).adjusted(-1, -1, 1, 1).contains(own))
                return false;
        }
        return true;
    }

    // More than one tile of that name may be on screen, and one with a frame is enough. A renderer
    // without a hasFrame property reads as false, since an invalid QVariant converts to false.
    bool rendererHasFrame(const QString &tile, const QString &renderer)
    {
        for (QQuickItem *shown : app.shownItems(tile)) {
            QQuickItem *drawn = AppSession::findBelow(shown, renderer);
            if (drawn && drawn->property("hasFrame").toBool())
                return true;
        }
        return false;
    }

    // As a member of the derived fixture, the peer is destroyed before Scenario and the app it
    // holds. It does nothing for a test until startPeerAndChat starts it.
    matrix::test::NioPeer peer{QStringLiteral(QUELT_E2E_CALL_PEER_SCRIPT)};
    QString cara;
};

TEST_F(Calls, AVoiceCallRightAfterSigningInCarriesSoundBothWaysAndEndsFromTheStrip)
{
    ASSERT_NO_FATAL_FAILURE(startPeerAndChat());
    ASSERT_TRUE(placeCall(QStringLiteral("voice")));
    ASSERT_TRUE(app.waitShown(QStringLiteral("callScreenUserVoice"), 30s)) << "no call screen";
    const QJsonObject answered = peer.call("call_answer", {{"room_id", roomId}, {"timeout_ms", 30000}});
    ASSERT_PEER(answered);
    EXPECT_FALSE(answered.value("video").toBool());

    // Some two seconds of our tone at 50 frames a second.
    const QJsonObject heard = peer.call("call_media", {{"audio_frames", 100}, {"timeout_ms", 40000}}, 50'000);
    ASSERT_PEER(heard);
    // The frame count shows only that audio arrived; silence is sent as frames too, so the level
    // is checked as well.
    EXPECT_GT(heard.value("audio_level").toDouble(), 0.001) << "the other side heard silence";
    webrtc::RtcStats ours;
    // The last reading is kept outside the lambda so that a failure can print it. Packets and
    // level must hold in the same reading: 80 packets at level 0 keep the wait going.
    ASSERT_TRUE(app.waitUntil(
        [&] {
            ours = ourStats();
            return ours.packetsReceived >= 50 && ours.remoteAudioLevel > 0.001;
        },
        "the other side's tone to reach us", 30s))
        << ours.packetsReceived << " packets, level " << ours.remoteAudioLevel;

    // Back in the chat the call lives on in the strip, and ends from it.
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callScreenBack"))));
    ASSERT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("callScreenUserVoice")).isEmpty(); },
                              "the call screen to give way to the chat", 10s));
    ASSERT_TRUE(app.waitShown(QStringLiteral("callUserHeader"), 10s)) << "no strip over the chat";
    // The chats column shows it too, above the list.
    QQuickItem *column = app.find(QStringLiteral("chatsCallStrip"));
    ASSERT_TRUE(column);
    // The strip over the chat has the same object name, so the search is limited to the column;
    // without that argument the other strip would satisfy it.
    EXPECT_TRUE(app.waitUntil([&] { return !app.shownItems(QStringLiteral("callUserHeader"), column).isEmpty(); },
                              "the strip in the chats column", 10s));
    app.screenshot(QStringLiteral("e2e-call-strips"));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callUserHeaderEnd"))));
    const QJsonObject end = peer.call("call_wait_end", {{"timeout_ms", 30000}});
    ASSERT_PEER(end);
    // The reason is read from what the peer received, which tells a hangup by our user from a call
    // that ended some other way.
    EXPECT_EQ(end.value("reason").toString(), "user_hangup");
    EXPECT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("callUserHeader")).isEmpty(); },
                              "the strip to leave", 10s));

    // The chat tells the call as it went, in words, and so does its row.
    EXPECT_TRUE(app.waitUntil([&] { return app.shownItems(QStringLiteral("callScreenUserVoice")).isEmpty(); },
                              "the ended call's screen to close", 10s));
    QStringList bubbles;
    EXPECT_TRUE(app.waitUntil(
        [&] {
            // Emptied on each poll, or texts from earlier polls would pile up and two events never
            // shown together could pass.
            bubbles.clear();
            for (QQuickItem *text : app.shownItems(QStringLiteral("userCallText")))
                bubbles << AppSession::plainText(text);
            return bubbles.contains(QStringLiteral("Started Voice Call")) && bubbles.contains(QStringLiteral("Call Ended"));
        },
        "the call's events in the chat", 30s))
        << bubbles.join(QStringLiteral(" | ")).toStdString();
    // The chat stays at its end: the newest event is there to read whole.
    EXPECT_TRUE(app.waitUntil(
        [&] {
            const QList<QQuickItem *> texts = app.shownItems(QStringLiteral("userCallText"));
            return std::any_of(texts.begin(), texts.end(), [&](QQuickItem *text) {
                if (AppSession::plainText(text) != QLatin1String("Call Ended"))
                    return false;
                QQuickItem *bubble = text;
                // Climbs from the text to the bubble around it, since the text can be whole while
                // the bubble's edge is cut. The text's own name, "userCallText", lacks the
                // underscore and so does not stop the climb. Without such an ancestor, bubble ends
                // as null and the check fails.
                while (bubble && !bubble->objectName().startsWith(QLatin1String("userCall_")))
                    bubble = bubble->parentItem();
                return whollyInView(bubble);
            });
        },
        "the ended call's event whole at the end of the chat", 10s));
    app.screenshot(QStringLiteral("e2e-call-event-bubbles"));
    QQuickItem *row = app.find(QStringLiteral("chatRoomItem_") + roomId);
    ASSERT_TRUE(row);
    // All the row's shown texts are joined, so the phrase is caught in whichever label carries it.
    const QString rowText = app.shownTexts(row).join(QStringLiteral(" | "));
    EXPECT_FALSE(rowText.contains(QStringLiteral("invite to call"))) << rowText.toStdString();
}

TEST_F(Calls, AVideoCallShowsThePeersPictureAndTheMicrophoneAndCameraSwitchedOffReachIt)
{
    ASSERT_NO_FATAL_FAILURE(startPeerAndChat());
    ASSERT_TRUE(placeCall(QStringLiteral("video")));
    ASSERT_TRUE(app.waitShown(QStringLiteral("callScreenUserVideo"), 30s)) << "no call screen";
    const QJsonObject answered = peer.call("call_answer", {{"room_id", roomId}, {"timeout_ms", 30000}});
    ASSERT_PEER(answered);
    EXPECT_TRUE(answered.value("video").toBool());

    // The last argument exceeds timeout_ms by ten seconds, leaving the peer time to report its own
    // timeout.
    const QJsonObject seen = peer.call("call_media", {{"audio_frames", 50}, {"video_frames", 20}, {"timeout_ms", 40000}},
                                       50'000);
    ASSERT_PEER(seen);
    ASSERT_TRUE(app.waitUntil(
        [&] { return rendererHasFrame(QStringLiteral("callVideoPrimary"), QStringLiteral("callVideoRendererRemote")); },
        "the other side's picture on the call screen", 30s));
    // Read once, without a wait: the remote picture is already drawn, so at least one frame must
    // have been received.
    EXPECT_GE(ourStats().videoFramesReceived, 1u);
    app.screenshot(QStringLiteral("e2e-video-call-peer-picture"));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callMicButton"))));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callCameraButton"))));
    // Asked only after both clicks, because the request names both flags together. It checks the
    // state that reached the other side, not how our buttons look.
    ASSERT_PEER(peer.call("call_stream_seen", {{"audio_muted", true}, {"video_muted", true}}));

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callEndButton"))));
    const QJsonObject end = peer.call("call_wait_end", {{"timeout_ms", 30000}});
    ASSERT_PEER(end);
    EXPECT_EQ(end.value("reason").toString(), "user_hangup");
}

TEST_F(Calls, AnIncomingCallRingsIsAnsweredAndCarriesSoundBothWays)
{
    ASSERT_NO_FATAL_FAILURE(startPeerAndChat());
    // The invitation names our user in a room we have already joined, so the roles of the earlier
    // scenarios are reversed and nothing is clicked here until the call rings.
    const QJsonObject placed = peer.call("call_invite", {{"room_id", roomId}, {"invitee", me.userId}});
    ASSERT_PEER(placed);
    QQuickItem *accept = app.waitShown(QStringLiteral("callAcceptButton"), 30s);
    ASSERT_TRUE(accept) << "the call did not ring";
    ASSERT_TRUE(app.click(accept));

    const QJsonObject heard = peer.call("call_media", {{"audio_frames", 100}, {"timeout_ms", 40000}}, 50'000);
    ASSERT_PEER(heard);
    webrtc::RtcStats ours;
    ASSERT_TRUE(app.waitUntil(
        [&] {
            ours = ourStats();
            return ours.packetsReceived >= 50 && ours.remoteAudioLevel > 0.001;
        },
        "the other side's tone to reach us", 30s))
        << ours.packetsReceived << " packets, level " << ours.remoteAudioLevel;

    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callEndButton"))));
    const QJsonObject end = peer.call("call_wait_end", {{"timeout_ms", 30000}});
    ASSERT_PEER(end);
    EXPECT_EQ(end.value("reason").toString(), "user_hangup");
}

class CallsWithoutACamera : public Calls {
public:
    // The part after the colon names the device that is kept, so here the camera is the one
    // missing.
    CallsWithoutACamera() : Calls("test:microphone") {}
};

class CallsWithoutAMicrophone : public Calls {
public:
    // The reverse case: the camera is kept and the microphone is missing.
    CallsWithoutAMicrophone() : Calls("test:camera") {}
};

TEST_F(CallsWithoutACamera, AVideoCallGoesOnAsAVoiceCallAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(startPeerAndChat());
    ASSERT_TRUE(placeCall(QStringLiteral("video")));
    // Video was asked for, yet the voice screen is the one to wait for: with no camera the call
    // has to start as a voice call.
    ASSERT_TRUE(app.waitShown(QStringLiteral("callScreenUserVoice"), 30s)) << "no voice call screen";
    QQuickItem *words = app.waitShown(QStringLiteral("callNoCameraText"), 10s);
    ASSERT_TRUE(words) << "nothing says the camera is missing";
    EXPECT_EQ(AppSession::plainText(words), QStringLiteral("No camera found: the call goes on without your picture"));
    // Checked once the camera notice is up, so the screen has had its chance to show notices; only
    // the device that is really missing may be named.
    EXPECT_TRUE(app.shownItems(QStringLiteral("callNoMicrophone")).isEmpty());
    const QJsonObject answered = peer.call("call_answer", {{"room_id", roomId}, {"timeout_ms", 30000}});
    ASSERT_PEER(answered);
    EXPECT_FALSE(answered.value("video").toBool()) << "a video offer without a camera";
    const QJsonObject heard = peer.call("call_media", {{"audio_frames", 100}, {"timeout_ms", 40000}}, 50'000);
    ASSERT_PEER(heard);
    EXPECT_GT(heard.value("audio_level").toDouble(), 0.001) << "the other side heard silence";
    app.screenshot(QStringLiteral("e2e-call-without-camera"));
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callEndButton"))));
    ASSERT_PEER(peer.call("call_wait_end", {{"timeout_ms", 30000}}));
}

TEST_F(CallsWithoutAMicrophone, ACallSaysSoAndStillBringsTheOtherSidesSound)
{
    ASSERT_NO_FATAL_FAILURE(startPeerAndChat());
    ASSERT_TRUE(placeCall(QStringLiteral("voice")));
    ASSERT_TRUE(app.waitShown(QStringLiteral("callScreenUserVoice"), 30s)) << "no call screen";
    QQuickItem *words = app.waitShown(QStringLiteral("callNoMicrophoneText"), 10s);
    ASSERT_TRUE(words) << "nothing says the microphone is missing";
    EXPECT_EQ(AppSession::plainText(words), QStringLiteral("No microphone found: the other side cannot hear you"));
    ASSERT_PEER(peer.call("call_answer", {{"room_id", roomId}, {"timeout_ms", 30000}}));

    webrtc::RtcStats ours;
    ASSERT_TRUE(app.waitUntil(
        [&] {
            ours = ourStats();
            return ours.packetsReceived >= 50 && ours.remoteAudioLevel > 0.001;
        },
        "the other side's tone to reach us", 40s))
        << ours.packetsReceived << " packets, level " << ours.remoteAudioLevel;
    // What goes out in its place is silence.
    const QJsonObject peerSide = peer.call("call_media", {{"audio_frames", 100}, {"timeout_ms", 30000}}, 40'000);
    ASSERT_PEER(peerSide);
    // The same 0.001 that marks sound in the other scenarios is the ceiling here. The hundred
    // frames still have to arrive, so a stream that never started does not pass for silence.
    EXPECT_LT(peerSide.value("audio_level").toDouble(), 0.001) << "sound went out without a microphone";
    ASSERT_TRUE(app.click(app.waitShown(QStringLiteral("callEndButton"))));
    ASSERT_PEER(peer.call("call_wait_end", {{"timeout_ms", 30000}}));
}

} // namespace
