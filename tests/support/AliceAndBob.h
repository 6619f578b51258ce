#pragma once

// Alice and Bob on the test homeserver, each synced once, in a private room
// of Alice's that Bob joined. Header only: include it from tests that link
// the signed-in client of the test homeserver.

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "ClientSync.h"
#include "SignedInClient.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace quelt::test {

class AliceAndBob : public ::testing::Test {
protected:
    // Signs the two in as `prefix` + "-alice" and "-bob"; the room takes
    // `powerLevels` over its defaults when given.
    void meet(const QString &prefix, std::optional<QJsonObject> powerLevels = std::nullopt)
    {
        alice = tesths::registerAndSignIn(prefix + QStringLiteral("-alice"), transport).client;
        bob = tesths::registerAndSignIn(prefix + QStringLiteral("-bob"), transport).client;
        await(alice->oneShotSync());
        await(bob->oneShotSync());
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        create.invite = {bob->userId()};
        create.powerLevelContentOverride = std::move(powerLevels);
        roomId = await(alice->createRoom(create));
        ASSERT_TRUE(joinWhenInvited({bob.get()}, roomId));
        ASSERT_TRUE(syncUntilJoined(*alice, roomId, bob->userId()));
    }

    matrix::QtHttpTransport transport;
    std::unique_ptr<matrix::MatrixClient> alice;
    std::unique_ptr<matrix::MatrixClient> bob;
    QString roomId;
};

} // namespace quelt::test
