#pragma once

// Drives a Matrix client's sync by hand, one request at a time, for tests
// whose clients do not run the sync loop.

#include "Await.h"
#include "MatrixClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace quelt::test {

// Syncs `client` once after another until `done` holds; false when it still
// does not after `limitMs`.
inline bool syncUntil(matrix::MatrixClient &client, const std::function<bool()> &done, qint64 limitMs = 30'000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        await(client.oneShotSync());
        QCoreApplication::processEvents();
    }
    return true;
}

// Each client syncs until its invitation to `roomId` is in, then joins.
inline ::testing::AssertionResult joinWhenInvited(std::initializer_list<matrix::MatrixClient *> clients,
                                                  const QString &roomId)
{
    for (matrix::MatrixClient *client : clients) {
        if (!syncUntil(*client, [&] { return client->room(roomId) != nullptr; }))
            return ::testing::AssertionFailure() << client->userId().toStdString() << " saw no invitation";
        await(client->joinRoom(roomId));
    }
    return ::testing::AssertionSuccess();
}

// Syncs `client` until it sees `userId` joined to `roomId`.
inline bool syncUntilJoined(matrix::MatrixClient &client, const QString &roomId, const QString &userId)
{
    return syncUntil(client, [&] {
        const auto *room = client.room(roomId);
        return room && room->member(userId) && room->member(userId)->membership == "join";
    });
}

} // namespace quelt::test
