#pragma once

// Waiting in a test for what a Matrix client learns from its homeserver:
// syncing by hand, one request at a time, for clients that do not run the
// sync loop, or letting the loop run.

#include "Await.h"

#include <MatrixClient.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace quelt::test {

// Syncs `client` once at a time, handling events in between, until `done`
// holds; false when it still does not after `limitMs`.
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

// Runs the client's own sync loop (started here unless it runs) until `done`
// holds; false when it still does not after `limitMs`.
inline bool syncingUntil(matrix::MatrixClient &client, const std::function<bool()> &done, qint64 limitMs = 30'000)
{
    if (!client.isSyncing())
        client.startSync();
    return QTest::qWaitFor(done, int(limitMs));
}

// Each client syncs once at a time until its invitation to `roomId` is in,
// then joins.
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

// Syncs `client` once at a time until it sees `userId` joined to `roomId`.
inline bool syncUntilJoined(matrix::MatrixClient &client, const QString &roomId, const QString &userId)
{
    return syncUntil(client, [&] {
        const auto *room = client.room(roomId);
        return room && room->member(userId) && room->member(userId)->membership == "join";
    });
}

} // namespace quelt::test
