// An account's end-to-end encryption as the accounts manager sets it up: the
// pickle key in the secure store, the same identity after a restart, and
// single-event decryption for notifications.

#include "AccountsFixture.h"
#include "ClientInternals.h"
#include "Await.h"
#include "MatrixDatabase.h"
#include "e2ee/Encryption.h"

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;
using matrix::MatrixEvent;

namespace {

TEST(AccountEncryption, ThePickleKeyIsRandomInTheSecureStoreAndBringsTheSameIdentityBack)
{
    AccountsEnvironment env;
    const auto user = AccountsEnvironment::newUser("keys");
    ASSERT_FALSE(user.userId.isEmpty());
    env.seedSession(MatrixDatabase::defaultClientName, user);

    QString curve;
    {
        auto matrix = env.makeMatrix();
        await(matrix->init());
        matrix::MatrixClient *client = matrix->client();
        ASSERT_TRUE(client && client->isLoggedIn());
        ASSERT_TRUE(quelt::matrix::ClientInternals::encryption(*client));
        curve = quelt::matrix::ClientInternals::encryption(*client)->curve25519Key();

        const auto pickleKey = env.stored(MatrixDatabase::pickleKeyName(MatrixDatabase::defaultClientName));
        ASSERT_TRUE(pickleKey.has_value());
        EXPECT_GE(pickleKey->size(), 64);
        EXPECT_FALSE(pickleKey->contains(user.userId)) << "never the user id";

        // A notification's event decrypts through the account's base data.
        const QString roomId = QStringLiteral("!notify:example.org");
        const QJsonObject plain{{"msgtype", "m.text"}, {"body", "for the toast"}};
        const QJsonObject content = await(quelt::matrix::ClientInternals::encryption(*client)->encryptRoomEvent(
            matrix::e2ee::OutgoingRoom{roomId, {}, {}}, QStringLiteral("m.room.message"), plain));
        const QJsonObject json{{"event_id", "$n"}, {"type", "m.room.encrypted"}, {"sender", user.userId},
                               {"room_id", roomId}, {"content", content}, {"origin_server_ts", 1}};
        const auto event = *MatrixEvent::fromJson(json, roomId, MatrixEvent::Shape::Room);
        env.baseData.addClientData(client);
        const MatrixEvent shown = await(env.baseData.tryDecrypt(client->clientName(), event));
        EXPECT_EQ(shown.type, "m.room.message");
        EXPECT_EQ(shown.content.value("body").toString(), "for the toast");

        QJsonObject unknown = content;
        unknown["session_id"] = "nothing-like-it";
        QJsonObject unknownJson = json;
        unknownJson["content"] = unknown;
        const auto undecryptable = *MatrixEvent::fromJson(unknownJson, roomId, MatrixEvent::Shape::Room);
        const MatrixEvent unread = await(env.baseData.tryDecrypt(client->clientName(), undecryptable));
        EXPECT_EQ(unread.type, "m.room.encrypted");
        EXPECT_EQ(unread.content.value("body").toString(), "The sender has not sent us the session key.")
            << "an event that does not decrypt comes back marked with the reason";
        client->stopSync();
    }

    auto restarted = env.makeMatrix();
    await(restarted->init());
    ASSERT_TRUE(restarted->client() && quelt::matrix::ClientInternals::encryption(*restarted->client()));
    EXPECT_EQ(quelt::matrix::ClientInternals::encryption(*restarted->client())->curve25519Key(), curve);
}

} // namespace
