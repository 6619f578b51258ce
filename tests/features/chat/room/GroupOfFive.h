#pragma once

// A group of five on the test homeserver, all joined: the owner
// (administration), "Bob" whose id holds "ali", "alice" (administration),
// "Alice" (moderation) and "Zoe" (user).

#include "Await.h"
#include "HttpTransport.h"
#include "MatrixClient.h"
#include "ClientSync.h"
#include "SignedInClient.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace quelt::test {

class GroupOfFive : public ::testing::Test {
protected:
    // Registers the five as `prefix` + "owner", "malibu", "two", "three" and
    // "four", and has the owner's new room gather them.
    void gather(const QString &prefix)
    {
        const std::pair<const char *, const char *> people[] = {
            {"owner", "Owner"}, {"malibu", "Bob"}, {"two", "alice"}, {"three", "Alice"}, {"four", "Zoe"}};
        for (const auto &[name, displayName] : people) {
            auto user = tesths::registerAndSignIn(prefix + QLatin1String(name), transport);
            await(user.client->setDisplayName(user.client->userId(), QString::fromUtf8(displayName)));
            clients.push_back(std::move(user.client));
        }
        owner = clients[0].get();
        matrix::CreateRoomRequest create;
        create.preset = "private_chat";
        for (std::size_t i = 1; i < clients.size(); ++i)
            create.invite << clients[i]->userId();
        create.powerLevelContentOverride =
            QJsonObject{{"users", QJsonObject{{owner->userId(), 100}, {id(2), 100}, {id(3), 50}}}};
        roomId = await(owner->createRoom(create));
        ASSERT_TRUE(joinWhenInvited({clients[1].get(), clients[2].get(), clients[3].get(), clients[4].get()}, roomId));
        ASSERT_TRUE(syncUntil(*owner, [&] {
            const auto *room = owner->room(roomId);
            return room && room->members("join").size() == 5;
        }));
    }

    QString id(int i) const { return clients[i]->userId(); }

    matrix::QtHttpTransport transport;
    std::vector<std::unique_ptr<matrix::MatrixClient>> clients;
    matrix::MatrixClient *owner = nullptr;
    QString roomId;
};

} // namespace quelt::test
