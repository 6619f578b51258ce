// Blocked users, the saved-messages room and the own profile against the test
// homeserver (or the server named by QUELT_TEST_HOMESERVER).

#include "Await.h"
#include "ClientInternals.h"
#include "BlockedUsersManager.h"
#include "Clock.h"
#include "HomeserverEnv.h"
#include "SignedInClient.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "MatrixRoomExtension.h"
#include "ProfileProvider.h"
#include "S.h"
#include "SavedMessagesManager.h"
#include "TestHomeserver.h"

#include <QSignalSpy>

#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using quelt::matrix::MatrixClient;
using quelt::tesths::HomeserverEnv;
using quelt::test::await;

namespace {

class ProfileServices : public ::testing::Test {
protected:
    void SetUp() override
    {
        S::load(QStringLiteral("en"));
        if (auto *hs = HomeserverEnv::instance().local())
            hs->clearRequestLog();
    }

    std::unique_ptr<MatrixClient> signIn(const QString &prefix)
    {
        auto client = tesths::registerAndSignIn(prefix, m_transport).client;
        await(client->oneShotSync());
        return client;
    }

    // Requests of `method` whose path contains `part`, made by `client`.
    static int requestCount(const MatrixClient &client, const QString &method, const QString &part)
    {
        auto *hs = HomeserverEnv::instance().local();
        int n = 0;
        for (const auto &r : hs->requestLog())
            if (r.method == method && r.path.contains(part) && r.authorization.endsWith(quelt::matrix::ClientInternals::accessToken(client).toUtf8()))
                ++n;
        return n;
    }

    matrix::QtHttpTransport m_transport;
};

TEST_F(ProfileServices, BlockAndUnblockABatchInOneWrite)
{
    if (!HomeserverEnv::instance().local())
        GTEST_SKIP() << "request counts need the in-process server";
    auto alice = signIn("block-alice");
    auto bob = signIn("block-bob");
    auto carol = signIn("block-carol");
    auto dave = signIn("block-dave");
    await(bob->setDisplayName(bob->userId(), "Bob"));
    MatrixClient *active = alice.get();
    BlockedUsersManager manager([&active] { return active; });
    QSignalSpy changed(&manager, &BlockedUsersManager::changed);

    for (const auto *user : {bob.get(), carol.get(), dave.get()})
        await(manager.blockUser(user->userId()));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(manager.isBlocked(carol->userId()));

    HomeserverEnv::instance().local()->clearRequestLog();
    await(manager.unBlockBatch({bob->userId(), carol->userId()}));
    EXPECT_EQ(requestCount(*alice, "PUT", "m.ignored_user_list"), 1);
    EXPECT_EQ(requestCount(*alice, "GET", "/sync"), 1);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(manager.isBlocked(bob->userId()));
    EXPECT_FALSE(manager.isBlocked(carol->userId()));
    EXPECT_TRUE(manager.isBlocked(dave->userId()));

    await(manager.unBlockUser(dave->userId()));
    EXPECT_FALSE(manager.isBlocked(dave->userId()));

    // The manager follows the active account.
    active = bob.get();
    EXPECT_FALSE(manager.isBlocked(dave->userId()));
}

TEST_F(ProfileServices, FailuresReachTheCallerAndNotifyNobody)
{
    auto alice = signIn("block-fail");
    BlockedUsersManager manager([&alice] { return alice.get(); });
    QSignalSpy changed(&manager, &BlockedUsersManager::changed);
    EXPECT_THROW(await(manager.unBlockBatch({"@fine:example.org", "not-an-id"})), matrix::MatrixException);
    EXPECT_THROW(await(manager.blockUser("not-an-id")), matrix::MatrixException);
    EXPECT_EQ(changed.count(), 0);

    BlockedUsersManager signedOut([] { return static_cast<MatrixClient *>(nullptr); });
    EXPECT_FALSE(signedOut.isBlocked("@a:b"));
    EXPECT_THROW(await(signedOut.getBlockedUsers()), matrix::MatrixException);
}

TEST_F(ProfileServices, BlockedUsersListSkipsUnreadableProfilesInOrder)
{
    auto alice = signIn("list-alice");
    auto bob = signIn("list-bob");
    auto carol = signIn("list-carol");
    await(bob->setDisplayName(bob->userId(), "Bob"));
    const QString mxc = await(carol->uploadContent("png", "a.png", "image/png"));
    await(carol->setAvatarUrl(carol->userId(), mxc));
    const QString ghost = "@ghost-never-registered-";
    const QString server = ":" + alice->userId().section(':', 1);
    // More look-ups than run at once, so the answers come back across
    // several rounds and must still be taken in list order.
    QStringList ignored{bob->userId()};
    for (int i = 0; i < 12; ++i)
        ignored << ghost + QString::number(i) + server;
    ignored << carol->userId();
    await(alice->setIgnoredUsers(ignored));
    await(alice->oneShotSync());

    BlockedUsersManager manager([&alice] { return alice.get(); });
    const auto users = await(manager.getBlockedUsers());
    ASSERT_EQ(users.size(), 2);
    EXPECT_EQ(users[0].userId, bob->userId());
    EXPECT_EQ(users[0].displayName, "Bob");
    EXPECT_FALSE(users[0].avatarThumbnailUrl.has_value());
    EXPECT_EQ(users[1].userId, carol->userId());
    ASSERT_TRUE(users[1].avatarThumbnailUrl.has_value());
    // The media paths the server serves: authenticated ones from v1.11 on.
    const bool authenticated = await(alice->mediaEndpoints()).api() == quelt::matrix::MediaApi::Authenticated;
    EXPECT_TRUE(users[1].avatarThumbnailUrl->contains(authenticated ? "/_matrix/client/v1/media/thumbnail/"
                                                                    : "/_matrix/media/v3/thumbnail/"))
        << users[1].avatarThumbnailUrl->toStdString();
    EXPECT_TRUE(users[1].avatarThumbnailUrl->contains("width=128"));
}

TEST_F(ProfileServices, SavedMessagesRoomIsCreatedOnceWithItsPicture)
{
    if (!HomeserverEnv::instance().local())
        GTEST_SKIP() << "request counts need the in-process server";
    auto alice = signIn("saved-alice");
    // The sync loop runs throughout: it shows the new room to the creation,
    // and each step below waits for the sync that brings its change.
    QSignalSpy synced(alice.get(), &MatrixClient::synced);
    const auto syncUntil = [&](const std::function<bool()> &done) {
        while (!done())
            ASSERT_TRUE(synced.wait(10'000));
    };
    alice->startSync();
    SavedMessagesManager manager(*alice);
    await(manager.checkSavedMessagesRoom());
    matrix::Room *room = nullptr;
    syncUntil([&] {
        room = manager.findSavedMessagesRoom();
        return room && room->avatarUrl().startsWith("mxc://");
    });
    await(manager.checkSavedMessagesRoom());
    EXPECT_EQ(requestCount(*alice, "POST", "/createRoom"), 1);
    EXPECT_EQ(requestCount(*alice, "POST", "/upload"), 1);
    // The creation carries the room's state and picture: nothing is joined
    // or set afterwards, only the tag and the direct chats are written.
    EXPECT_EQ(requestCount(*alice, "POST", "/join"), 0);
    EXPECT_EQ(requestCount(*alice, "PUT", "/state/"), 0);
    EXPECT_EQ(requestCount(*alice, "PUT", "/tags/m.favourite"), 1);
    EXPECT_EQ(requestCount(*alice, "PUT", "/account_data/m.direct"), 1);

    ASSERT_NE(room, nullptr);
    EXPECT_TRUE(room->hasTag("m.favourite"));
    EXPECT_EQ(alice->directChatPartner(room->id()), alice->userId());
    EXPECT_EQ(room->encryptionAlgorithm(), "m.megolm.v1.aes-sha2");
    EXPECT_EQ(room->joinRule(), "private");
    EXPECT_EQ(room->guestAccess(), "forbidden");
    EXPECT_EQ(room->name(), S().chat_main_saved_messages());

    // A later scope finds the room with its picture and leaves it alone.
    SavedMessagesManager later(*alice);
    await(later.checkSavedMessagesRoom());
    EXPECT_EQ(requestCount(*alice, "POST", "/createRoom"), 1);
    EXPECT_EQ(requestCount(*alice, "POST", "/upload"), 1);

    // Without its picture the room gets the default one back at every check.
    await(alice->setRoomState(room->id(), "m.room.avatar", {}, {}));
    syncUntil([&] { return room->avatarUrl().isEmpty(); });
    await(later.checkSavedMessagesRoom());
    EXPECT_EQ(requestCount(*alice, "POST", "/upload"), 2);
    syncUntil([&] { return room->avatarUrl().startsWith("mxc://"); });
    await(later.checkSavedMessagesRoom());
    EXPECT_EQ(requestCount(*alice, "POST", "/upload"), 2);
    EXPECT_EQ(requestCount(*alice, "POST", "/createRoom"), 1);
    alice->stopSync();
}

// What the one creation request leaves in the room, on whichever server
// runs the tests: the preset's join rule and guest access replaced, the
// picture set, the room marked both ways.
TEST_F(ProfileServices, TheSavedMessagesRoomCarriesItsStateFromItsCreation)
{
    auto alice = signIn("saved-state");
    QSignalSpy synced(alice.get(), &MatrixClient::synced);
    alice->startSync();
    SavedMessagesManager manager(*alice);
    await(manager.checkSavedMessagesRoom());
    matrix::Room *room = nullptr;
    while (!(room = manager.findSavedMessagesRoom()) || !room->avatarUrl().startsWith("mxc://") ||
           room->joinRule() != "private")
        ASSERT_TRUE(synced.wait(10'000));
    EXPECT_EQ(room->guestAccess(), "forbidden");
    EXPECT_EQ(room->encryptionAlgorithm(), "m.megolm.v1.aes-sha2");
    EXPECT_EQ(room->name(), S().chat_main_saved_messages());
    EXPECT_EQ(room->membership(), "join");
    EXPECT_EQ(alice->directChats().value(alice->userId()), QStringList{room->id()});
    const matrix::MatrixEvent *create = room->stateEvent("m.room.create");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->content.value("m.federate"), QJsonValue(false));
    alice->stopSync();
}

// Another sign-in of the same user, as the app makes it: the client's rooms
// count as loaded (an empty store) before its first sync. The check waits
// for the account's data and finds the room the first device made; the
// direct chats keep it.
TEST_F(ProfileServices, ANewSignInFindsTheSavedMessagesRoomAnEarlierOneMade)
{
    auto first = tesths::registerAndSignIn("saved-twice", m_transport);
    await(first.client->oneShotSync());
    first.client->startSync();
    SavedMessagesManager manager(*first.client);
    await(manager.checkSavedMessagesRoom());
    QSignalSpy synced(first.client.get(), &MatrixClient::synced);
    while (!manager.findSavedMessagesRoom())
        ASSERT_TRUE(synced.wait(10'000));
    const QString saved = manager.findSavedMessagesRoom()->id();
    first.client->stopSync();

    auto config = tesths::quietClientConfig(first.user.userId + "-again");
    config.startSyncAfterLogin = true;
    auto again = std::make_unique<MatrixClient>(config, m_transport, Clock::system());
    again->setHomeserver(HomeserverEnv::instance().baseUrl());
    await(again->init(false));
    ASSERT_TRUE(again->areRoomsLoaded());
    const QString localpart = first.user.userId.mid(1, first.user.userId.indexOf(':') - 1);
    await(again->loginWithPassword(localpart, first.user.password, "second device"));
    SavedMessagesManager later(*again);
    await(later.checkSavedMessagesRoom());
    ASSERT_NE(later.findSavedMessagesRoom(), nullptr);
    EXPECT_EQ(later.findSavedMessagesRoom()->id(), saved);
    int saved_rooms = 0;
    for (const auto *room : again->rooms())
        saved_rooms += room->name() == S().chat_main_saved_messages() ? 1 : 0;
    EXPECT_EQ(saved_rooms, 1);
    EXPECT_EQ(again->directChats().value(again->userId()), QStringList{saved});
    again->stopSync();
}

TEST_F(ProfileServices, AFailedCreationIsNotRetriedInTheSameScope)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "needs the in-process server";
    auto alice = signIn("saved-fail");
    SavedMessagesManager manager(*alice);
    hs->failNext("POST", "/createRoom", 500, QJsonObject{{"errcode", "M_UNKNOWN"}, {"error", "down"}});
    EXPECT_THROW(await(manager.checkSavedMessagesRoom()), matrix::MatrixException);
    await(manager.checkSavedMessagesRoom());
    EXPECT_EQ(requestCount(*alice, "POST", "/createRoom"), 1);
}

// The default picture cannot be uploaded: the room is made without it, and
// the next scope's check gives it the picture.
TEST_F(ProfileServices, ASavedMessagesRoomMadeWithoutItsPictureGetsItLater)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "needs the in-process server";
    auto alice = signIn("saved-nopic");
    QSignalSpy synced(alice.get(), &MatrixClient::synced);
    alice->startSync();
    SavedMessagesManager manager(*alice);
    hs->failNext("POST", "/upload", 500, QJsonObject{{"errcode", "M_UNKNOWN"}, {"error", "down"}});
    await(manager.checkSavedMessagesRoom());
    while (!manager.findSavedMessagesRoom())
        ASSERT_TRUE(synced.wait(10'000));
    matrix::Room *room = manager.findSavedMessagesRoom();
    EXPECT_TRUE(room->avatarUrl().isEmpty());
    EXPECT_EQ(room->joinRule(), "private");
    EXPECT_EQ(requestCount(*alice, "POST", "/createRoom"), 1);

    SavedMessagesManager later(*alice);
    await(later.checkSavedMessagesRoom());
    while (!room->avatarUrl().startsWith("mxc://"))
        ASSERT_TRUE(synced.wait(10'000));
    EXPECT_EQ(requestCount(*alice, "POST", "/upload"), 2);
    EXPECT_EQ(requestCount(*alice, "PUT", "/state/m.room.avatar"), 1);
    EXPECT_EQ(requestCount(*alice, "POST", "/createRoom"), 1);
    alice->stopSync();
}

// The signed-in scope may end, taking its client, while the creation is on
// its way: the check stops there and writes nothing more.
TEST_F(ProfileServices, ACreationWhoseScopeEndsWhileItWaitsStopsThere)
{
    auto *hs = HomeserverEnv::instance().local();
    if (!hs)
        GTEST_SKIP() << "request counts need the in-process server";
    auto alice = signIn("saved-ends");
    const QString token = quelt::matrix::ClientInternals::accessToken(*alice);
    auto manager = std::make_unique<SavedMessagesManager>(*alice);
    hs->delayNext("POST", "/createRoom", 1'000);
    auto check = manager->checkSavedMessagesRoom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestCount(*alice, "POST", "/upload") == 1; }, 10'000));
    manager.reset();
    alice.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return check.isReady(); }, 10'000));
    int later = 0;
    for (const auto &r : HomeserverEnv::instance().local()->requestLog())
        if (r.authorization.endsWith(token.toUtf8()) && (r.path.contains("/tags/") || r.path.contains("m.direct")))
            ++later;
    EXPECT_EQ(later, 0);
}

TEST_F(ProfileServices, ProfileLoadsChangesAndStopsWhenDisposed)
{
    auto alice = signIn("profile-alice");
    ProfileProvider provider(*alice, nullptr);
    // The profile, domain and identifier steps each notify once.
    QSignalSpy changed(&provider, &ProfileProvider::changed);
    while (changed.count() < 3)
        ASSERT_TRUE(changed.wait(10'000));
    ASSERT_TRUE(provider.profile().has_value());
    EXPECT_EQ(provider.profile()->userId, alice->userId());
    EXPECT_TRUE(provider.domains().isEmpty());
    EXPECT_FALSE(provider.email().has_value());

    await(provider.setDisplayName("Alice A."));
    EXPECT_EQ(provider.profile()->displayName, "Alice A.");

    Photo photo;
    photo.bytes = "\x89PNG fake";
    photo.name = "me.png";
    photo.mimeType = "image/png";
    await(provider.setAvatar(photo));
    EXPECT_TRUE(provider.profile()->avatarUrl.startsWith("mxc://"));
    await(provider.removeAvatar());
    EXPECT_TRUE(provider.profile()->avatarUrl.isEmpty());

    // No e-mail: nothing is sent.
    if (auto *hs = HomeserverEnv::instance().local()) {
        hs->clearRequestLog();
        await(provider.removeEmail());
        EXPECT_EQ(requestCount(*alice, "POST", "/3pid/delete"), 0);
    }

    // Disposed while its first request is on the way: the load stops there.
    const int before = changed.count();
    auto running = provider.loadProfile(true);
    provider.dispose();
    await(std::move(running));
    await(provider.loadProfile(true));
    EXPECT_EQ(changed.count(), before);
}

} // namespace
