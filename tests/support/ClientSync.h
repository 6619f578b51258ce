#pragma once

// Waiting in a test for what a Matrix client learns from its homeserver.

#include "Await.h"

#include <MatrixClient.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <functional>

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

} // namespace quelt::test
