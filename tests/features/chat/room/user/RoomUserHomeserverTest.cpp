// The user screen over the real model on the test homeserver: blocking and
// unblocking through the ignored-user list, a block the server refuses, and
// deleting the direct chat.

#include "Await.h"
#include "BlockedUsersManager.h"
#include "ClientInternals.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "RoomUserModel.h"
#include "RoomUserWidgetModel.h"
#include "SignedInClient.h"
#include "ClientSync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::room;
using quelt::matrix::MatrixClient;
using quelt::test::await;

namespace {

using quelt::test::syncUntil;

// Runs the event loop until neither an action nor a load is in progress, for at most 30 seconds.
// The flags are read again at the end, so a timeout returns false and the caller's ASSERT stops
// the test.
bool settle(RoomUserWidgetModel &vm)
{
    QDeadlineTimer deadline(30'000);
    while ((vm.isActionProcess() || vm.loading()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return !vm.isActionProcess() && !vm.loading();
}

class RoomUserHomeserver : public ::testing::Test {
protected:
    // Bob's display name is set before the page can ask for it, and the first sync gives the
    // client its starting state. The block manager comes last because its callback captures the
    // raw client pointer, which has to exist by then.
    void SetUp() override
    {
        auto a = tesths::registerAndSignIn("g3user-me", transport);
        auto b = tesths::registerAndSignIn("g3user-bob", transport);
        me = std::move(a.client);
        bob = std::move(b.client);
        await(bob->setDisplayName(bob->userId(), "Bob"));
        await(me->oneShotSync());
        blocked = std::make_unique<BlockedUsersManager>([c = me.get()] { return c; });
    }

    // Builds the page on the real model. The services hold raw pointers and callbacks into the
    // fixture, so the returned model must be gone before the fixture is. The translator hands back
    // each key unchanged. Loading has merely begun on return, so callers settle before reading
    // anything.
    std::unique_ptr<RoomUserWidgetModel> open(const QString &userId)
    {
        RoomUserModel::Services services;
        services.client = me.get();
        services.blocked = blocked.get();
        services.goHome = [this] { steps << "home"; };
        services.maybePopChats = [this] { steps << "popChats"; };
        services.onError = [this](std::exception_ptr) { ++errors; };
        auto vm = std::make_unique<RoomUserWidgetModel>(std::make_shared<RoomUserModel>(services), userId,
                                                        [](const QString &key) { return key; },
                                                        RoomUserWidgetModel::Settings{});
        vm->init();
        return vm;
    }

    // Members are destroyed in reverse order: the block manager goes before the client it points
    // to, and the transport goes after both clients.
    matrix::QtHttpTransport transport;
    std::unique_ptr<MatrixClient> me;
    std::unique_ptr<MatrixClient> bob;
    std::unique_ptr<BlockedUsersManager> blocked;
    QStringList steps;
    int errors = 0;
};

} // namespace

TEST_F(RoomUserHomeserver, BlockingAndUnblockingGoThroughTheIgnoredUserList)
{
    auto vm = open(bob->userId());
    ASSERT_TRUE(settle(*vm));
    EXPECT_EQ(vm->displayName(), "Bob");
    EXPECT_FALSE(vm->isUserInContact());
    vm->confirmBlock(0);
    ASSERT_TRUE(settle(*vm));
    EXPECT_TRUE(vm->isBlocked());
    // The screen's flag and the client's own ignored list are checked separately, so a page that
    // merely flips its flag would fail.
    EXPECT_TRUE(me->ignoredUsers().contains(bob->userId()));
    vm->confirmUnblock();
    ASSERT_TRUE(settle(*vm));
    EXPECT_FALSE(vm->isBlocked());
    EXPECT_FALSE(me->ignoredUsers().contains(bob->userId()));
    EXPECT_EQ(errors, 0);
}

TEST_F(RoomUserHomeserver, ABlockTheServerRefusesIsShownAndLeavesTheUserUnblocked)
{
    auto vm = open(bob->userId());
    // The page must finish loading before the logout below. Otherwise its own requests could be
    // refused too, and the error count would no longer be exactly one.
    ASSERT_TRUE(settle(*vm));
    // The server forgets this session: every later request is refused.
    await(matrix::ClientInternals::http(*me).call(QByteArray("POST"), QByteArray("/_matrix/client/v3/logout"),
                                                  QJsonObject{}));
    vm->confirmBlock(0);
    ASSERT_TRUE(settle(*vm));
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(vm->isBlocked());
    EXPECT_FALSE(me->ignoredUsers().contains(bob->userId()));
}

TEST_F(RoomUserHomeserver, DeletingTheDirectChatLeavesItAndGoesHome)
{
    const QString roomId = await(me->startDirectChat(bob->userId()));
    // Waits until the client knows both the room and its entry in Bob's direct chats, because the
    // page opened next has to find that chat to treat him as a contact.
    ASSERT_TRUE(syncUntil(*me, [&] { return me->room(roomId) && me->directChats().value(bob->userId()).contains(roomId); }));
    auto vm = open(bob->userId());
    ASSERT_TRUE(settle(*vm));
    ASSERT_TRUE(vm->isUserInContact()) << (me->room(roomId) ? me->room(roomId)->membership().toStdString() : "no room")
                                       << " errors " << errors << " loading " << vm->loading();
    vm->confirmDeleteChat();
    ASSERT_TRUE(settle(*vm));
    EXPECT_FALSE(vm->isUserInContact());
    // The chat list is popped before going home, and the list records that order.
    EXPECT_EQ(steps, (QStringList{"popChats", "home"}));
    // The page drops the contact as soon as the action ends, while the client's room turns to
    // "leave" through a sync, so this has to be waited for.
    ASSERT_TRUE(syncUntil(*me, [&] { return me->room(roomId) && me->room(roomId)->membership() == "leave"; }));
    EXPECT_EQ(errors, 0);
}
