#include "NioPeerFixture.h"

#include "Await.h"
#include "HomeserverEnv.h"
#include "StoredClient.h"

#include <Clock.h>

#include <QUuid>

#include <chrono>

namespace quelt::test {

QJsonObject registerNioUser(matrix::test::NioPeer &peer, const QString &prefix)
{
    return peer.call("login", {{"base_url", tesths::HomeserverEnv::instance().baseUrl().toString()},
                               {"user", prefix + QUuid::createUuid().toString(QUuid::Id128).left(8)},
                               {"password", "nio-peer-password"},
                               {"register", true}});
}

void NioPeerFixture::SetUp()
{
    const QString reason = matrix::test::NioPeer::unavailableReason();
    if (!reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
}

void NioPeerFixture::registerPeer(const QString &prefix)
{
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    const QJsonObject login = registerNioUser(peer, prefix);
    ASSERT_OK(login);
    peerUser = login.value("user_id").toString();
}

void NioPeerFixture::signInUs(const QString &prefix)
{
    me = tesths::registerAndSignIn(prefix, transport);
    await(me.client->oneShotSync());
}

void NioPeerFixture::signInUsWithStore(const QString &prefix)
{
    me.user = tesths::HomeserverEnv::instance().registerUser(prefix);
    ASSERT_FALSE(me.user.userId.isEmpty());
    matrix::MatrixClientConfig config;
    config.clientName = prefix;
    config.syncLongPoll = std::chrono::seconds(2);
    config.pickleKey = freshPickleKey();
    me.client = tesths::signIn(me.user, transport, config, matrix::MatrixStore::open(dir.filePath("c.db"), "key-c"),
                               QStringLiteral("Quelt"));
}

void NioPeerFixture::openRoom(matrix::CreateRoomRequest create)
{
    ASSERT_NE(me.client, nullptr) << "we sign in before the room opens";
    ASSERT_FALSE(peerUser.isEmpty()) << "the peer registers before the room opens";
    if (create.preset.isEmpty())
        create.preset = QStringLiteral("private_chat");
    create.invite << peerUser;
    roomId = await(me.client->createRoom(create));
    ASSERT_OK(peer.call("join", {{"room_id", roomId}}));
}

} // namespace quelt::test
