// An independent client, matrix-nio, invites us to a group and starts a
// direct chat with us; both show up in our chat list, and the chat
// navigation opens each as what it is, joining it first. Runs against the
// test homeserver or the server QUELT_TEST_HOMESERVER names.

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "Await.h"
#include "ChatsNavigationRepository.h"
#include "ClientChatListSource.h"
#include "HttpTransport.h"
#include "ILinkNavigator.h"
#include "MatrixClient.h"
#include "NetworkErrorHandler.h"
#include "NioPeerFixture.h"
#include "S.h"
#include "SignedInClient.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;
using quelt::matrix::test::NioPeer;

namespace {

// Follows two rooms from invitation to opened chat on a live homeserver. A freshly registered user
// syncs while a peer process creates the rooms; the chat list supplies the rows, and the
// navigation takes those rows, joins through the same client and pushes routes. Pushes and
// FailureLog only record, so the test can compare routes and failure texts afterwards. Sync has to
// run from before the first wait until after the last one, because the list changes only as events
// arrive.
class Pushes final : public ILinkNavigator {
public:
    void pushNamed(const QString &name, const QVariant &args) override { routes.append({name, args.toMap()}); }
    // Both kinds of push land in one list, so the test sees their order but not which kind was
    // used.
    void pushNamedAboveFirst(const QString &name, const QVariant &args) override { pushNamed(name, args); }
    QList<QPair<QString, QVariantMap>> routes;
};

class FailureLog final : public NetworkErrorHandler {
public:
    QStringList texts;

protected:
    // Keeps only the classified text; the test prints it when a navigation fails.
    void present(std::exception_ptr, const ClassifiedError &classified) override { texts << classified.text; }
};

TEST(ChatsNavigationPeer, AnInvitationAndADirectChatFromMatrixNioAppearAndOpen)
{
    const QString reason = NioPeer::unavailableReason();
    // Decided before an account is registered, so a machine that cannot run the peer skips the
    // test instead of failing it.
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    S::load(QStringLiteral("en"));
    QTemporaryDir dir;
    // Declared before the client that is made with it, so it is destroyed after the client.
    matrix::QtHttpTransport transport;
    auto me = tesths::registerAndSignIn(QStringLiteral("navpeer"), transport).client;
    me->startSync();

    NioPeer peer;
    ASSERT_TRUE(peer.start());
    const QJsonObject login = test::registerNioUser(peer, "navnio");
    ASSERT_OK(login);
    const QString peerUser = login.value("user_id").toString();
    const QJsonObject group = peer.call(
        "create_room", {{"invite", QJsonArray{me->userId()}}, {"encrypted", false}, {"name", "Nio group"}});
    ASSERT_OK(group);
    const QJsonObject direct = peer.call("create_room", {{"invite", QJsonArray{me->userId()}}, {"encrypted", false},
                                                         {"direct", true}});
    ASSERT_OK(direct);
    const QString groupId = group.value("room_id").toString();
    const QString directId = direct.value("room_id").toString();

    // The settings file lies in the temporary directory, so the run neither reads nor changes a
    // user's own preferences.
    auto settings = std::make_shared<AppSettingsRepository>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    AllChatsProvider chats(std::make_shared<ClientChatListSource>(*me), settings);
    // Gives nullptr while the room has no row. Each use looks the row up again instead of keeping
    // the pointer, since the list changes while events are processed.
    const auto rowOf = [&](const QString &roomId) -> const ChatItemRoomModel * {
        for (const auto &row : chats.items())
            if (row.roomId == roomId)
                return &row;
        return nullptr;
    };
    // qWaitFor keeps the event loop turning, so sync goes on during the wait. It must be an
    // ASSERT: the next lines dereference both rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(groupId) && rowOf(directId); }, 30'000))
        << "both invitations reach the chat list";
    EXPECT_TRUE(rowOf(groupId)->isInvite);
    EXPECT_TRUE(rowOf(directId)->isInvite);

    auto pushes = std::make_shared<Pushes>();
    auto failures = std::make_shared<FailureLog>();
    ChatsNavigationRepository::Services services;
    // A plain pointer: the client stays owned by me, which is declared earlier and so outlives the
    // navigation.
    services.client = me.get();
    services.navigator = pushes;
    services.errors = failures;
    ChatsNavigationRepository navigation(std::move(services));

    // Returns a copy, as the list it searches is local. The room must be present, which the wait
    // above has established.
    const auto rowFor = [&](const QString &roomId) {
        const auto rows = chats.chatRows();
        return *std::find_if(rows.begin(), rows.end(), [&](const ChatListRow &r) { return r.roomId == roomId; });
    };
    // Awaited one after the other, so the group's route is at index 0 and the direct chat's at
    // index 1.
    test::await(navigation.navigateToLocalChat(rowFor(groupId)), 40s);
    test::await(navigation.navigateToLocalChat(rowFor(directId)), 40s);
    EXPECT_TRUE(failures->texts.isEmpty()) << failures->texts.join("; ").toStdString();
    // An ASSERT because the routes are indexed below.
    ASSERT_EQ(pushes->routes.size(), 2);
    EXPECT_EQ(pushes->routes[0].first, "group_chat_screen");
    EXPECT_EQ(pushes->routes[0].second.value("roomId").toString(), groupId);
    EXPECT_EQ(pushes->routes[1].first, "user_chat_screen");
    EXPECT_EQ(pushes->routes[1].second.value("roomId").toString(), directId);
    EXPECT_EQ(pushes->routes[1].second.value("userId").toString(), peerUser);

    // The other side sees us in both rooms; our rows are joined chats now,
    // the direct one marked as the chat with the peer.
    ASSERT_OK(peer.call("wait_joined", {{"room_id", groupId}, {"user_id", me->userId()}}));
    ASSERT_OK(peer.call("wait_joined", {{"room_id", directId}, {"user_id", me->userId()}}));
    EXPECT_EQ(me->directChatPartner(directId), peerUser);
    // Joining reaches the rows only through sync, hence a second wait; the null checks cover a row
    // that is absent for a moment.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(groupId) && !rowOf(groupId)->isInvite && rowOf(directId)
                                             && rowOf(directId)->isDirect; }, 30'000));
    me->stopSync();
}

} // namespace
