// A group call in the whole signed-in window, with group calls switched on
// in the settings, on the homeserver of the test environment; the other
// members are two clients of our stack with test media. The user starts the
// call from the group chat, the others join it, everyone sees everyone; a
// pinned member who leaves gives the grid back, and ending closes the page
// once. Then the user joins the call that goes on from the chat's green
// band, leaves it from the message list and joins again from there.

#include "AppSettingsRepository.h"
#include "Await.h"
#include "ClientSync.h"
#include "GroupCallManager.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixStore.h"
#include "QmlTestHelper.h"
#include "SignedInClient.h"
#include "SignedInRoute.h"
#include "WebRTCManager.h"
#include "WebRtcCallPeer.h"

#include <Clock.h>

#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using namespace std::chrono_literals;
using namespace quelt::test::route;

namespace {

// Drives the user's real window by clicking items found by object name, while Bob and Carol run as
// clients without a window in the same process. Nearly every step waits for a state to appear,
// because sync, signalling and media arrive at their own pace. A transport wrapped around the real
// one holds back the user's call-member request, which keeps the page in its state before local
// media for as long as the test needs. What the window shows is checked against the sessions of
// the other two, so both directions of the media are covered.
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

// An answer the transport holds back until released: the user's call-member
// entry stays on its way while the test looks at the page before local media.
class HeldReply final : public matrix::HttpReply {
public:
    // Nothing is sent here; the request is only kept, together with a share of the transport that
    // will send it.
    HeldReply(std::shared_ptr<matrix::IHttpTransport> inner, matrix::HttpRequest request)
        : m_inner(std::move(inner)), m_request(std::move(request))
    {
    }
    void release()
    {
        // A second release would send the request twice, and one after an abort would send what
        // the caller has given up.
        if (m_reply || m_aborted)
            return;
        m_reply = m_inner->send(m_request);
        // Signals are passed straight on, so a caller that connected to this object before the
        // release hears the real reply.
        connect(m_reply.get(), &HttpReply::finished, this, &HttpReply::finished);
        connect(m_reply.get(), &HttpReply::progressed, this, &HttpReply::progressed);
        // The inner reply may have finished inside send, before the connections were made. Its
        // signal would then be lost and the caller would wait forever, so it is emitted here.
        if (m_reply->isFinished())
            emit finished();
    }
    // While held, the reply counts as unfinished, with status 0 and an empty body; after the
    // release each getter answers from the inner reply.
    bool isFinished() const override { return m_aborted || (m_reply && m_reply->isFinished()); }
    int status() const override { return m_reply ? m_reply->status() : 0; }
    QByteArray body() const override { return m_reply ? m_reply->body() : QByteArray(); }
    QString transportError() const override
    {
        return m_aborted ? QStringLiteral("aborted") : m_reply ? m_reply->transportError() : QString();
    }
    bool tooLarge() const override { return m_reply && m_reply->tooLarge(); }
    QByteArray header(const QByteArray &name) const override { return m_reply ? m_reply->header(name) : QByteArray(); }
    void abort() override
    {
        // Once released, the abort belongs to the inner reply, whose finished signal arrives
        // through the connection. Before that there is nothing to cancel, so the reply finishes
        // itself, and the flag keeps a second abort from emitting again.
        if (m_reply) {
            m_reply->abort();
        } else if (!m_aborted) {
            m_aborted = true;
            emit finished();
        }
    }

private:
    std::shared_ptr<matrix::IHttpTransport> m_inner;
    matrix::HttpRequest m_request;
    // Null until release, which is how the other methods tell a held reply from a sent one.
    std::unique_ptr<matrix::HttpReply> m_reply;
    bool m_aborted = false;
};

// Passes requests on unchanged except for call-member state writes while holdEntries is set; those
// get a HeldReply and wait for release.
class HoldingTransport final : public matrix::IHttpTransport {
public:
    explicit HoldingTransport(std::shared_ptr<matrix::IHttpTransport> inner) : m_inner(std::move(inner)) {}
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        // Only the write of the member entry matches. Reads of the same state and all other
        // traffic must go through, or the client would stall before the call page opens.
        const bool entry = request.method == "PUT" &&
                           request.url.path().contains(QLatin1String("/state/com.famedly.call.member/"));
        if (!holdEntries || !entry)
            return m_inner->send(request);
        auto reply = std::make_unique<HeldReply>(m_inner, request);
        // The caller owns the returned reply and may destroy it early, so only a guarded pointer
        // is kept here.
        m_held.append(reply.get());
        return reply;
    }
    void release()
    {
        // The flag falls first, so an entry sent as a result of the release is not held in turn.
        // Looping over a copy keeps the iteration valid if a released reply leads back into this
        // object.
        holdEntries = false;
        const auto held = m_held;
        m_held.clear();
        for (const auto &reply : held) {
            if (reply)
                reply->release();
        }
    }
    // Counts replies held since the last release, including those whose owner has already
    // destroyed them.
    int heldCount() const { return int(m_held.size()); }

    bool holdEntries = false;

private:
    std::shared_ptr<matrix::IHttpTransport> m_inner;
    // Entries turn null when their reply is destroyed, hence the check in release.
    QList<QPointer<HeldReply>> m_held;
};

// Takes the key by value so that the coroutine keeps its own copy and does not depend on the
// lambda that called it.
QCoro::Task<QByteArray> storedKey(QByteArray key) { co_return key; }

// Gives null when no visible item has the name. Items come and go with the page, so the steps
// below look them up again instead of keeping them.
QQuickItem *shownItem(QmlTestHelper &helper, const QString &name)
{
    return visibleBelow(helper.window()->contentItem(), name);
}

bool isShown(QmlTestHelper &helper, const QString &name) { return shownItem(helper, name) != nullptr; }

// Shown and wholly inside the window (a sheet still sliding in is not).
QQuickItem *onScreen(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = shownItem(helper, name);
    // An item without a size would pass the containment test below although there is nothing to
    // click.
    if (!item || item->width() <= 0 || item->height() <= 0)
        return nullptr;
    // Scene coordinates include the offsets of all parents. In a window 600 high, a sheet 300 high
    // whose top is still at 500 ends at 800 and is rejected; at 300 it ends at 600 and is
    // accepted.
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF window(0, 0, helper.window()->width(), helper.window()->height());
    return window.contains(box) ? item : nullptr;
}

// An item that is not shown and one with no text both give an empty string, so comparing with an
// expected text also checks that the item is there.
QString shownText(QmlTestHelper &helper, const QString &name)
{
    QQuickItem *item = shownItem(helper, name);
    return item ? item->property("text").toString() : QString();
}

// Walks depth first and skips an invisible child with everything below it. A match is searched
// further, so nested items of the same name are found too; the starting item itself is not tested.
void collectShown(QQuickItem *from, const QString &name, QList<QQuickItem *> &into)
{
    for (QQuickItem *child : from->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            into.append(child);
        collectShown(child, name, into);
    }
}

QList<QQuickItem *> allShown(QmlTestHelper &helper, const QString &name)
{
    QList<QQuickItem *> found;
    collectShown(helper.window()->contentItem(), name, found);
    return found;
}

// The grid's tiles by participant id.
QHash<QString, QQuickItem *> tiles(QmlTestHelper &helper)
{
    QHash<QString, QQuickItem *> byId;
    // A later tile with the same id replaces the earlier one, so the size of the result is the
    // number of different participants shown.
    for (QQuickItem *tile : allShown(helper, QStringLiteral("callGroupTile")))
        byId.insert(tile->property("participantId").toString(), tile);
    return byId;
}

// Accepts null, which is what looking up a missing participant in the tile map gives, so callers
// need no check of their own.
bool tileHasFrame(QQuickItem *tile)
{
    QQuickItem *video = tile ? visibleBelow(tile, QStringLiteral("callGroupTileVideo")) : nullptr;
    return video && video->property("hasFrame").toBool();
}

// Reads the label property of the button, which names the action a click would take: "Unmute"
// means the microphone is off now.
QString label(QmlTestHelper &helper, const QString &button)
{
    QQuickItem *item = shownItem(helper, button);
    return item ? item->property("label").toString() : QString();
}

// The depth is -1 when the navigator cannot be reached, so a failed lookup differs from an empty
// stack.
int navigatorDepth(QmlTestHelper &helper)
{
    QObject *facade = appNavigator(helper);
    QObject *navigator = facade ? qvariant_cast<QObject *>(facade->property("navigator")) : nullptr;
    return navigator ? navigator->property("depth").toInt() : -1;
}

// Null for a missing session or for a peer of another class, so the caller can report it instead
// of crashing.
webrtc::PeerConnection *connectionOf(const std::shared_ptr<matrix::voip::CallSession> &session)
{
    auto *peer = session ? qobject_cast<WebRtcCallPeer *>(session->peer()) : nullptr;
    return peer ? peer->connection() : nullptr;
}

// Each session of the call has had video from its peer.
::testing::AssertionResult videoFromEveryPeer(const WebRTCManager::GroupCallPtr &call, int peers)
{
    // The number is compared first because the loop only looks at sessions that exist; a missing
    // peer would otherwise go unnoticed.
    if (call->sessions().size() != peers)
        return ::testing::AssertionFailure() << call->sessions().size() << " sessions";
    for (const auto &session : call->sessions()) {
        auto *connection = connectionOf(session);
        if (!connection)
            return ::testing::AssertionFailure() << "a session without a connection";
        // Each session gets its own 60 seconds, one after the other, so two peers can take up to
        // two minutes before this fails.
        const bool video = QmlTestHelper::waitFor([&] {
            return await(connection->getStats()).videoFramesReceived > 0;
        }, 60s);
        if (!video)
            return ::testing::AssertionFailure() << "no video from " << session->opponentUserId().toStdString();
    }
    return ::testing::AssertionSuccess();
}

class GroupCallRoute : public ::testing::Test {
protected:
    // A member with encryption (call events travel Olm-encrypted), a store
    // and a pickle key of its own.
    std::unique_ptr<matrix::MatrixClient> member(const QString &prefix)
    {
        // A failed registration shows as an empty user id. Throwing ends the test here rather than
        // at some later step that needs the client.
        const auto user = tesths::HomeserverEnv::instance().registerUser(prefix);
        if (user.userId.isEmpty())
            throw std::runtime_error("no user registered");
        auto config = tesths::quietClientConfig(user.userId);
        // Made once per member and captured, so each request for the pickle key gets the same
        // value; a fresh key per call could not open what the previous one sealed.
        const QByteArray key = QUuid::createUuid().toByteArray();
        config.pickleKey = [key](QString) { return storedKey(key); };
        // The file name comes from the prefix, so members of one test need different prefixes or
        // they would share a store.
        std::shared_ptr<matrix::MatrixStore> store =
            matrix::MatrixStore::open(m_dir.filePath(prefix + QStringLiteral(".db")), "key-" + prefix);
        auto client = tesths::signIn(user, m_transport, config, store);
        // One full sync before returning gives the caller a client that already has its first
        // state from the server.
        await(client->oneShotSync());
        return client;
    }

    // The clients are locals of the test body and go before the fixture's members, so the
    // directory with their stores and the transport outlive them.
    QTemporaryDir m_dir;
    matrix::QtHttpTransport m_transport;
};

TEST_F(GroupCallRoute, StartJoinSeeEveryoneLeaveAndJoinAgainFromTheChat)
{
    SignedInWindow window;
    // The wrapper has to be in place before open, so that the window's client is built on it. The
    // test keeps its own pointer in order to hold and release.
    auto holding = std::make_shared<HoldingTransport>(window.env.transport);
    window.env.transport = holding;
    // Sets the test media and the group call setting before the window opens; without the setting
    // the chat would have no call button to click.
    window.configure = [](InitializationRepository::Options &options, Matrix &) {
        options.callMedia = testMedia();
        options.preferences->setValue(AppSettingsRepository::experimentalGroupCallsKey, true);
    };
    ASSERT_TRUE(window.open(QStringLiteral("v4group")));
    QmlTestHelper &helper = window.helper;
    auto *client = window.matrix->client();
    ASSERT_NE(client, nullptr);

    auto bob = member(QStringLiteral("v4bob"));
    auto carol = member(QStringLiteral("v4carol"));
    ASSERT_TRUE(bob->hasEncryption() && carol->hasEncryption());
    matrix::CreateRoomRequest create;
    create.preset = "private_chat";
    create.name = QStringLiteral("Team");
    create.invite = {bob->userId(), carol->userId()};
    const QString roomId = await(client->createRoom(create));
    ASSERT_TRUE(joinWhenInvited({bob.get(), carol.get()}, roomId));
    // The joins went through Bob's and Carol's clients; the user's own client learns of them by
    // sync, and the call must not start before it counts all three.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto *room = client->room(roomId);
        return room && room->members(QStringLiteral("join")).size() == 3;
    }, 30s));
    WebRTCManager bobCalls(WebRTCManager::webRtcPeers(testMedia()), Clock::system());
    WebRTCManager carolCalls(WebRTCManager::webRtcPeers(testMedia()), Clock::system());
    // The managers get their clients before syncing starts, so call events from the first sync on
    // reach them.
    bobCalls.setClient(bob.get());
    carolCalls.setClient(carol.get());
    bob->startSync();
    carol->startSync();

    // The group chat from the chat list; its call button and start sheet.
    QQuickItem *row = nullptr;
    // The row is stored by the wait itself, so the item clicked below is the one that ended the
    // wait.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        row = shownItem(helper, QStringLiteral("chatRoomItem_") + roomId);
        return row != nullptr;
    }, 30s)) << "the group is not in the chat list";
    ASSERT_TRUE(helper.click(row));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return isShown(helper, QStringLiteral("conversationGroupCallButton")); }, 20s));
    // Taken with only the chat open, for comparison once the call page has closed again.
    const int chatDepth = navigatorDepth(helper);
    // Switched on before the sheet is confirmed, otherwise the entry could be sent before the hold
    // takes effect.
    holding->holdEntries = true;
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("conversationGroupCallButton"))));
    // Waits with onScreen rather than isShown: the sheet slides in, and a click aimed at a moving
    // button could miss.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return onScreen(helper, QStringLiteral("callGroupStartVideo")); }, 10s));
    EXPECT_EQ(shownText(helper, QStringLiteral("callGroupStartTitle")),
              QStringLiteral("Are you sure you want to start a group call in Team?"));
    ASSERT_TRUE(helper.click(onScreen(helper, QStringLiteral("callGroupStartVideo"))));

    // The page opens while our entry is on its way: no local media yet.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return isShown(helper, QStringLiteral("callScreenGroup")); }, 30s));
    // Proves that the entry is really held, so the labels checked next belong to the state before
    // local media and not to a lucky moment.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return holding->heldCount() > 0; }, 20s)) << "no entry was sent";
    EXPECT_EQ(label(helper, QStringLiteral("callMicButton")), QStringLiteral("Unmute"));
    EXPECT_EQ(label(helper, QStringLiteral("callCameraButton")), QStringLiteral("Start video"));
    const int callDepth = navigatorDepth(helper);
    // From here the entry reaches the server, the join can go on and local media starts, which
    // turns the labels around.
    holding->release();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return label(helper, QStringLiteral("callMicButton")) == "Mute"; }, 20s));
    EXPECT_EQ(label(helper, QStringLiteral("callCameraButton")), QStringLiteral("Stop video"));
    // Same form as the tiles' participantId, user and device joined by a bar, so these serve as
    // keys into the tile map.
    const QString own = client->userId() + QLatin1Char('|') + client->deviceId();
    const QString bobId = bob->userId() + QLatin1Char('|') + bob->deviceId();
    const QString carolId = carol->userId() + QLatin1Char('|') + carol->deviceId();
    // Alone in the call: our own camera in our tile.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return tileHasFrame(tiles(helper).value(own)); }, 20s))
        << "no local picture while alone";
    helper.saveScreenshot(QStringLiteral("group_call_route_alone"));

    // A microphone chosen while alone is the one the later sessions take.
    auto *manager = qobject_cast<call::GroupCallManager *>(
        tiles(helper).value(own)->property("manager").value<QObject *>());
    ASSERT_NE(manager, nullptr);
    manager->chooseAudioInput({{QStringLiteral("deviceId"), QStringLiteral("test-microphone")},
                               {QStringLiteral("kind"), QStringLiteral("audioinput")},
                               {QStringLiteral("label"), QStringLiteral("Test microphone")}});

    // Bob and Carol see the call and join it.
    QString callId;
    // Bob takes the call id from his own synced state, not from the user's manager, which shows
    // that the entry travelled through the server. He must also see that he may write member state
    // before he tries to join.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto ids = bobCalls.voIP()->activeGroupCallIds(roomId);
        callId = ids.value(0);
        return !callId.isEmpty() && bobCalls.voIP()->maySendCallMember(roomId);
    }, 30s)) << "Bob does not see the call";
    EXPECT_TRUE(callId.startsWith(roomId + QLatin1Char('_')));
    // Passing the id of the running call makes Bob take part in that one; he is in it only after
    // enter.
    const auto b = await(bobCalls.startGroupCall(roomId, callId));
    ASSERT_TRUE(b);
    await(b->enter());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return carolCalls.voIP()->maySendCallMember(roomId); }, 30s));
    const auto c = await(carolCalls.startGroupCall(roomId, callId));
    ASSERT_TRUE(c);
    await(c->enter());

    // Everyone sees everyone.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        // All three pictures must be there at the same moment, so a tile that loses its picture
        // while another gains one does not pass.
        const auto shownTiles = tiles(helper);
        return shownTiles.size() == 3 && tileHasFrame(shownTiles.value(own)) && tileHasFrame(shownTiles.value(bobId)) &&
               tileHasFrame(shownTiles.value(carolId));
    }, 90s)) << "tiles: " << tiles(helper).size() << ", with pictures: ours " << tileHasFrame(tiles(helper).value(own))
             << ", Bob's " << tileHasFrame(tiles(helper).value(bobId)) << ", Carol's "
             << tileHasFrame(tiles(helper).value(carolId));
    // Only the beginning is compared, because the rest of the line is not fixed.
    EXPECT_TRUE(shownText(helper, QStringLiteral("callGroupStatus")).startsWith(QStringLiteral("3 users · ")))
        << shownText(helper, QStringLiteral("callGroupStatus")).toStdString();
    // The tiles show what the user receives. These two look from the other side: Bob and Carol
    // each need video from both of their peers.
    EXPECT_TRUE(videoFromEveryPeer(b, 2));
    EXPECT_TRUE(videoFromEveryPeer(c, 2));
    ASSERT_EQ(manager->session()->sessions().size(), 2);
    // The microphone was chosen when no session existed, so finding it here shows that the choice
    // was kept and given to both new connections.
    for (const auto &session : manager->session()->sessions())
        EXPECT_EQ(connectionOf(session)->audioInput(), QStringLiteral("test-microphone"));
    helper.saveScreenshot(QStringLiteral("group_call_route_grid"));

    // Bob pinned: large, with the strip; he leaves and the grid returns.
    QQuickItem *bobTile = tiles(helper).value(bobId);
    ASSERT_NE(bobTile, nullptr);
    ASSERT_TRUE(helper.click(visibleBelow(bobTile, QStringLiteral("callGroupTilePin"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return isShown(helper, QStringLiteral("callGroupPinned")); }, 10s));
    EXPECT_TRUE(isShown(helper, QStringLiteral("callGroupGridAction")));
    // Three participants less the pinned one leave two in the strip.
    EXPECT_EQ(allShown(helper, QStringLiteral("callGroupStripTile")).size(), 2);
    // Bob's picture large, ours and Carol's in the strip.
    EXPECT_TRUE(QmlTestHelper::waitFor([&] {
        QQuickItem *pinned = shownItem(helper, QStringLiteral("callGroupPinnedVideo"));
        if (!pinned || !pinned->property("hasFrame").toBool())
            return false;
        // Counts renderers with a picture across all strip tiles. Two tiles in the strip are not
        // enough; both must show video.
        int stripPictures = 0;
        for (QQuickItem *tile : allShown(helper, QStringLiteral("callGroupStripTile"))) {
            QList<QQuickItem *> renderers;
            collectShown(tile, QStringLiteral("callGroupVideoRenderer"), renderers);
            for (QQuickItem *renderer : renderers)
                stripPictures += renderer->property("hasFrame").toBool() ? 1 : 0;
        }
        return stripPictures == 2;
    }, 30s)) << "pinned and strip pictures";
    helper.saveScreenshot(QStringLiteral("group_call_route_pinned"));
    // Bob leaves while pinned, so the page has to drop the pin by itself; no click on the grid
    // action takes place.
    await(b->leave());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return tiles(helper).size() == 2; }, 30s));
    EXPECT_FALSE(isShown(helper, QStringLiteral("callGroupPinned")));
    EXPECT_FALSE(isShown(helper, QStringLiteral("callGroupGridAction")));

    // Ending closes the page, and only the page.
    ASSERT_TRUE(helper.click(visibleBelow(shownItem(helper, QStringLiteral("callEndButton")),
                                          QStringLiteral("callButtonTap"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !isShown(helper, QStringLiteral("callScreenGroup")); }, 10s));
    // One level less than with the page open, and equal to the depth before the start. Together
    // they show that closing took away the page alone and that the start sheet left nothing
    // behind.
    EXPECT_EQ(navigatorDepth(helper), callDepth - 1);
    EXPECT_EQ(navigatorDepth(helper), chatDepth);
    // Bob has left already, so Carol's list becomes empty once her session with the user has ended
    // too. She stays in the call, which keeps it alive for the next step.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return c->sessions().isEmpty(); }, 30s)) << "Carol still has a session";

    // Carol's call goes on: the chat's band offers it.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return isShown(helper, QStringLiteral("callGroupRoomHeader")) &&
               shownText(helper, QStringLiteral("callGroupRoomHeaderButtonLabel")) == QLatin1String("Join");
    }, 30s)) << "band " << isShown(helper, QStringLiteral("callGroupRoomHeader")) << " slot "
             << isShown(helper, QStringLiteral("groupChatCallSlot")) << " chat "
             << isShown(helper, QStringLiteral("conversationGroupCallButton")) << " label "
             << shownText(helper, QStringLiteral("callGroupRoomHeaderButtonLabel")).toStdString() << " live "
             << manager->groupCallExists() << " room call "
             << manager->roomCall(roomId).value(QStringLiteral("callId")).toString().toStdString() << " in call "
             << manager->inCall(roomId, callId) << " user strip " << isShown(helper, QStringLiteral("callUserHeader"));
    // The room has its call: the chat offers no second one beside it.
    EXPECT_FALSE(isShown(helper, QStringLiteral("conversationGroupCallButton")));
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("callGroupRoomHeaderButton"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return isShown(helper, QStringLiteral("callScreenGroup")); }, 30s))
        << "in the call " << manager->joined() << ", page shown " << manager->isCallScreenShown();
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        const auto shownTiles = tiles(helper);
        return shownTiles.size() == 2 && tileHasFrame(shownTiles.value(own)) && tileHasFrame(shownTiles.value(carolId));
    }, 90s)) << "no picture after joining from the band";
    // Carol's only peer is now the user, hence one session.
    EXPECT_TRUE(videoFromEveryPeer(c, 1));
    // Going back closes the page but not the call; the Leave offered in the message list below
    // depends on that.
    ASSERT_TRUE(helper.click(shownItem(helper, QStringLiteral("callScreenBack"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !isShown(helper, QStringLiteral("callScreenGroup")); }, 10s));
    helper.saveScreenshot(QStringLiteral("group_call_route_band"));

    // The message list's Leave, then its Join.
    const auto actionReads = [&](const QString &wanted) {
        // The list can hold more than one call action, so the wanted one is found by its text, not
        // by its name alone.
        for (QQuickItem *action : allShown(helper, QStringLiteral("groupCallAction"))) {
            QQuickItem *line = visibleBelow(action, QStringLiteral("groupCallActionLabel"));
            if (line && line->property("text").toString() == wanted)
                return action;
        }
        // The cast gives both returns the same type; a bare nullptr would make the lambda's return
        // type ambiguous and fail to compile.
        return static_cast<QQuickItem *>(nullptr);
    };
    QQuickItem *leave = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (leave = actionReads(QStringLiteral("Leave"))) != nullptr; }, 30s))
        << "the message list offers no Leave";
    ASSERT_TRUE(helper.click(leave));
    // Checked on Carol's side: one participant, herself, and no session, so the leaving reached
    // the server and not just the user's window.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return c->participants().size() == 1 && c->sessions().isEmpty(); }, 30s))
        << "we did not leave";
    // Waits until the user's own window has caught up as well, so the Join looked for next belongs
    // to the state after leaving.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        return shownText(helper, QStringLiteral("callGroupRoomHeaderButtonLabel")) == QLatin1String("Join");
    }, 30s));
    QQuickItem *join = nullptr;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return (join = actionReads(QStringLiteral("Join"))) != nullptr; }, 30s))
        << "the message list offers no Join";
    ASSERT_TRUE(helper.click(join));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return isShown(helper, QStringLiteral("callScreenGroup")); }, 30s));
    // Carol counts two participants again, which shows that the join from the message list entered
    // her call and did not start another.
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return c->participants().size() == 2; }, 30s));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return tileHasFrame(tiles(helper).value(carolId)); }, 90s));

    ASSERT_TRUE(helper.click(visibleBelow(shownItem(helper, QStringLiteral("callEndButton")),
                                          QStringLiteral("callButtonTap"))));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !isShown(helper, QStringLiteral("callScreenGroup")); }, 10s));
    EXPECT_EQ(navigatorDepth(helper), chatDepth);
    // Carol is the last one in, so her leaving ends the call for the room: the band must go and
    // the chat's start button must return.
    await(c->leave());
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !isShown(helper, QStringLiteral("callGroupRoomHeader")); }, 30s))
        << "the band outlived the call";
    EXPECT_TRUE(QmlTestHelper::waitFor([&] { return isShown(helper, QStringLiteral("conversationGroupCallButton")); }, 10s))
        << "no start offered once the room's call is over";
}

} // namespace
