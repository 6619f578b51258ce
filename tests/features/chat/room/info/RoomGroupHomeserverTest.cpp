// The group info model on the test homeserver: saving sends the changed
// fields only and stops at a refusal; leaving confirms through the sync, and
// a refused leave drops the room locally without touching the sync token.

#include "Await.h"
#include "ClientInternals.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixException.h"
#include "MatrixStore.h"
#include "RoomGroupModel.h"
#include "SignedInClient.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

// Sends leave requests to a closed local port: no answer, as when the network
// is gone; everything else goes to the server.
class NoLeaveTransport final : public matrix::IHttpTransport {
public:
    std::unique_ptr<matrix::HttpReply> send(const matrix::HttpRequest &request) override
    {
        if (!request.url.path().endsWith("/leave"))
            return m_inner.send(request);
        // The request is passed in as const, so a copy is redirected. Only the host and the port
        // change; the path and the rest stay as they were.
        matrix::HttpRequest cut = request;
        cut.url.setHost("127.0.0.1");
        cut.url.setPort(1); // nothing listens on port 1 of loopback
        return m_inner.send(cut);
    }

private:
    // The redirected request goes through the real transport as well, so the caller meets a
    // genuine connection failure and not an invented one.
    matrix::QtHttpTransport m_inner;
};

// Every test starts with Alice at power level 100 and Bob as an ordinary member, both joined and
// both clients synced that far. Errors reported by any model built here are gathered in `errors`.
class RoomGroupHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto a = tesths::registerAndSignIn("group-alice", transport);
        auto b = tesths::registerAndSignIn("group-bob", transport);
        alice = std::move(a.client);
        bob = std::move(b.client);
        // Bob's account is kept so that a test can sign him in again on another client, with its
        // own store or transport.
        bobUser = b.user;
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.name = "Chess";
        create.topic = "Openings";
        create.invite = {bob->userId()};
        // Bob may change the topic but not the name.
        create.powerLevelContentOverride = QJsonObject{
            {"users", QJsonObject{{alice->userId(), 100}}},
            {"events", QJsonObject{{"m.room.name", 100}, {"m.room.topic", 0}, {"m.room.avatar", 0}}}};
        roomId = await(alice->createRoom(create));
        ASSERT_TRUE(quelt::test::joinWhenInvited({bob.get()}, roomId));
        // Each client answers from its own synced state. Both therefore have to see Bob's join
        // before a test starts, or rights and participants could be read too early.
        for (auto *client : {alice.get(), bob.get()}) {
            ASSERT_TRUE(syncUntil(*client, [&] {
                const auto *room = client->room(roomId);
                return room && room->membership() == "join" && room->member(bob->userId()) &&
                       room->member(bob->userId())->membership == "join";
            }));
        }
    }

    // The model refers to the client passed in and its error callback refers to the fixture, so
    // both must outlive it.
    RoomGroupModel modelOf(MatrixClient &client)
    {
        RoomGroupModel::Services services;
        services.client = &client;
        services.roomId = roomId;
        services.onError = [this](std::exception_ptr error) {
            // The exception is thrown again to sort it by type: a Matrix error is recorded by its
            // code, and everything else as "other".
            try {
                std::rethrow_exception(error);
            } catch (const matrix::MatrixException &e) {
                errors << e.errcode();
            } catch (...) {
                errors << "other";
            }
        };
        return RoomGroupModel(std::move(services));
    }

    // Reads the state from the server through Alice and not from a client's synced copy, so a save
    // can be checked before any sync. A Matrix error gives an empty object, and a field looked up
    // in it comes out empty.
    QJsonObject serverState(const QString &type)
    {
        try {
            return await(alice->getRoomState(roomId, type, QString()));
        } catch (const matrix::MatrixException &) {
            return {};
        }
    }

    matrix::QtHttpTransport transport;
    std::unique_ptr<MatrixClient> alice, bob;
    tesths::TestUser bobUser;
    QString roomId;
    QStringList errors;
};

} // namespace

TEST_F(RoomGroupHomeserver, SavingSendsChangedFieldsAndTheScreenReadsThemBack)
{
    auto model = modelOf(*alice);
    // Alice created the room and holds level 100, which makes her its owner with full editing
    // rights.
    EXPECT_TRUE(model.rights().isOwner);
    EXPECT_FALSE(model.rights().isReadonly);

    Photo photo;
    photo.bytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGA"
                                         "hKmMIQAAAABJRU5ErkJggg==");
    photo.name = "p.png";
    photo.mimeType = "image/png";
    // The size is counted on the decoded bytes, not on the longer Base64 text.
    photo.size = photo.bytes.size();
    // Unchanged name, new topic, new picture.
    EXPECT_TRUE(await(model.updateRoomAvatarAndNameAndTopic(photo, false, "Chess", "Endgames")));
    EXPECT_EQ(serverState("m.room.topic").value("topic").toString(), "Endgames");
    const QString mxc = serverState("m.room.avatar").value("url").toString();
    // The avatar event holds a media address on the homeserver, so the picture must have been
    // uploaded before the event was sent.
    EXPECT_TRUE(mxc.startsWith("mxc://")) << mxc.toStdString();
    EXPECT_TRUE(errors.isEmpty());

    // The model reads the room from the client's synced state, so the new topic shows up only
    // after a sync has brought it back.
    ASSERT_TRUE(syncUntil(*alice, [&] { return model.roomInfo().topic == QString("Endgames"); }));
    const auto info = model.roomInfo();
    EXPECT_EQ(info.roomName, "Chess");
    EXPECT_EQ(info.roomChar, "C");
    ASSERT_TRUE(info.roomAvatarUrl.has_value());
    // The stored media address is not used as it is: the model turns it into the address of a
    // thumbnail 800 wide.
    EXPECT_TRUE(info.roomAvatarUrl->contains("thumbnail")) << info.roomAvatarUrl->toStdString();
    EXPECT_TRUE(info.roomAvatarUrl->contains("width=800")) << info.roomAvatarUrl->toStdString();
    EXPECT_EQ(info.participants.size(), 2);

    // Deleting the picture sends an avatar event without one.
    EXPECT_TRUE(await(model.updateRoomAvatarAndNameAndTopic(std::nullopt, true, "", "")));
    EXPECT_FALSE(serverState("m.room.avatar").contains("url"));
    // As with the topic, the removed picture disappears from the model once the sync has delivered
    // the new avatar event.
    ASSERT_TRUE(syncUntil(*alice, [&] { return !model.roomInfo().roomAvatarUrl.has_value(); }));
}

TEST_F(RoomGroupHomeserver, ARefusedNameStopsTheSaveBeforeTheTopic)
{
    auto model = modelOf(*bob);
    const auto rights = model.rights();
    // Bob is not listed among the users with a level of their own, so he has the default of 0.
    // That is enough for the topic, which needs 0, but not for the name, which needs 100.
    EXPECT_FALSE(rights.canEditName);
    EXPECT_TRUE(rights.canEditTopic);
    EXPECT_FALSE(rights.isOwner);

    // Both fields differ from the room's values. Bob could change the topic by himself, so the
    // topic left at "Openings" shows that the name is sent first and that its refusal ends the
    // save.
    EXPECT_FALSE(await(model.updateRoomAvatarAndNameAndTopic(std::nullopt, false, "Go", "Middlegames")));
    EXPECT_EQ(errors, QStringList{"M_FORBIDDEN"});
    EXPECT_EQ(serverState("m.room.name").value("name").toString(), "Chess");
    EXPECT_EQ(serverState("m.room.topic").value("topic").toString(), "Openings");
}

TEST_F(RoomGroupHomeserver, LeavingWaitsForTheLeftRoomInTheSync)
{
    auto model = modelOf(*bob);
    // The sync has to be running before the leave is awaited, because the leave counts as done
    // only when the sync reports the room as left.
    bob->startSync();
    const auto outcome = await(model.leaveRoom());
    bob->stopSync();
    EXPECT_EQ(outcome, RoomGroupModel::LeaveOutcome::left);
    // A left room is not removed from the client; it stays there with its membership set to
    // "leave".
    ASSERT_NE(bob->room(roomId), nullptr);
    EXPECT_EQ(bob->room(roomId)->membership(), "leave");
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(RoomGroupHomeserver, ARefusedLeaveDropsTheRoomLocallyAndKeepsTheSyncToken)
{
    // Bob on a device that keeps a store, synced into the room.
    QTemporaryDir dir;
    // The directory is declared before the store and the client, so it is removed only after both
    // have been destroyed.
    std::shared_ptr<matrix::MatrixStore> store = matrix::MatrixStore::open(dir.filePath("bob.db"), "key-bob");
    auto stored = tesths::signIn(bobUser, transport, tesths::quietClientConfig("bob-stored"), store);
    // The sync stops as soon as Bob's own join is seen, which leaves a token in the store for the
    // comparison below.
    ASSERT_TRUE(syncUntil(*stored, [&] {
        const auto *room = stored->room(roomId);
        return room && room->membership() == "join";
    }));
    // Alice bans Bob; Bob's client has not seen it and still counts itself in.
    await(alice->banUser(roomId, bob->userId()));
    // Read after the ban but without another sync of this client, so any difference found later
    // would come from the leave itself.
    const QString tokenBefore = store->syncToken();
    // With an empty token the comparisons at the end would hold without proving anything.
    ASSERT_FALSE(tokenBefore.isEmpty());

    auto model = modelOf(*stored);
    // The server turns down a leave from a banned user. The model then marks the room as left on
    // this client alone and treats that as a normal outcome, so no error is reported.
    EXPECT_EQ(await(model.leaveRoom()), RoomGroupModel::LeaveOutcome::dropped);
    ASSERT_NE(stored->room(roomId), nullptr);
    EXPECT_EQ(stored->room(roomId)->membership(), "leave");
    // The token is compared in the store and in the running client, since either one could change
    // without the other.
    EXPECT_EQ(store->syncToken(), tokenBefore);
    EXPECT_EQ(stored->syncToken(), tokenBefore);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(",").toStdString();
}

TEST_F(RoomGroupHomeserver, ALeaveWithoutAnswerGoesHomeAndTheRoomStays)
{
    // Declared before the client that sends through it, so that it is destroyed after that client.
    NoLeaveTransport cutTransport;
    auto cut = tesths::signIn(bobUser, cutTransport, tesths::quietClientConfig("bob-cut"));
    // Signing in and syncing work as usual here, because only the leave request is diverted.
    ASSERT_TRUE(syncUntil(*cut, [&] {
        const auto *room = cut->room(roomId);
        return room && room->membership() == "join";
    }));
    auto model = modelOf(*cut);
    // No answer is treated differently from a refusal: the room is not dropped locally, as the
    // server may still count Bob as a member.
    EXPECT_EQ(await(model.leaveRoom()), RoomGroupModel::LeaveOutcome::unreachable);
    EXPECT_EQ(cut->room(roomId)->membership(), "join");
    // Alice asks the server directly, which confirms that the leave never arrived and that the cut
    // client's view is still right.
    EXPECT_EQ(await(alice->getRoomState(roomId, "m.room.member", bob->userId())).value("membership").toString(),
              "join");
}
