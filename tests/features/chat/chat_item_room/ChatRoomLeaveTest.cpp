// Leaving a chat from its row on the test homeserver: the row goes once a
// sync lists the room as left; a room the server no longer lets the user
// leave goes all the same; any other refusal ends the wait at once and is
// reported, and the row stays.

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "Await.h"
#include "ChatRoomLeave.h"
#include "ClientChatListSource.h"
#include "Clock.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "NetworkErrorHandler.h"
#include "S.h"
#include "SignedInClient.h"
#include "TestHomeserver.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;
using quelt::tesths::TestHomeserver;

namespace {

class FailureLog final : public NetworkErrorHandler {
public:
    QStringList texts;

protected:
    void present(std::exception_ptr, const ClassifiedError &classified) override { texts << classified.text; }
};

TEST(ChatRoomLeave, TheRowGoesOnceTheRoomIsLeftAndOtherRefusalsAreReported)
{
    S::load(QStringLiteral("en"));
    TestHomeserver hs;
    ASSERT_TRUE(hs.start());
    matrix::QtHttpTransport transport;
    const auto signIn = [&](const QString &name) {
        hs.createUser(name, QStringLiteral("pw-") + name);
        auto client = std::make_unique<matrix::MatrixClient>(tesths::quietClientConfig(name), transport,
                                                             Clock::system());
        client->setHomeserver(hs.baseUrl());
        test::await(client->loginWithPassword(name, QStringLiteral("pw-") + name, {}));
        return client;
    };
    auto me = signIn(QStringLiteral("me"));
    auto owner = signIn(QStringLiteral("owner"));
    QTemporaryDir dir;
    auto settings = std::make_shared<AppSettingsRepository>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    AllChatsProvider chats(std::make_shared<ClientChatListSource>(*me), settings);
    me->startSync();
    const auto listed = [&](const QString &roomId) {
        for (const auto &row : chats.items())
            if (row.roomId == roomId)
                return true;
        return false;
    };
    QStringList rooms;
    for (int i = 0; i < 3; ++i) {
        matrix::CreateRoomRequest create;
        create.preset = QStringLiteral("public_chat");
        const QString roomId = test::await(owner->createRoom(create));
        test::await(me->joinRoom(roomId));
        rooms << roomId;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(rooms[0]) && listed(rooms[1]) && listed(rooms[2]); }, 20'000));
    auto failures = std::make_shared<FailureLog>();

    // Left on the server: the row goes with the sync that says so.
    test::await(leaveChatRoom(me.get(), rooms[0], failures), 40s);
    EXPECT_EQ(me->room(rooms[0])->membership(), "leave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(rooms[0]); }, 10'000));

    // The server says the user may not leave: the room is left here.
    hs.failNext("POST", "/leave$", 403, {{"errcode", "M_FORBIDDEN"}, {"error", "You are not in this room"}});
    test::await(leaveChatRoom(me.get(), rooms[1], failures), 40s);
    EXPECT_EQ(me->room(rooms[1])->membership(), "leave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !listed(rooms[1]); }, 10'000));
    EXPECT_TRUE(failures->texts.isEmpty()) << failures->texts.join("; ").toStdString();

    // Any other refusal: reported, and nothing waits for a sync.
    hs.failNext("POST", "/leave$", 500, {{"errcode", "M_UNKNOWN"}, {"error", "try again later"}});
    test::await(leaveChatRoom(me.get(), rooms[2], failures), 5s);
    ASSERT_EQ(failures->texts.size(), 1);
    EXPECT_TRUE(failures->texts.first().contains("try again later")) << failures->texts.first().toStdString();
    EXPECT_EQ(me->room(rooms[2])->membership(), "join");
    EXPECT_TRUE(listed(rooms[2]));
    me->stopSync();
}

} // namespace
