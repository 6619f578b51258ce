#pragma once

// Waits on a client whose sync loop runs, for the integration tests.

#include "MatrixClient.h"

#include <QSignalSpy>

namespace quelt::matrix::test {

// Waits for syncs of `client` until `predicate` holds (each wait bounded);
// gives the predicate's last answer.
template <typename Predicate>
bool syncUntil(MatrixClient &client, Predicate predicate)
{
    QSignalSpy spy(&client, &MatrixClient::synced);
    for (int i = 0; i < 20 && !predicate(); ++i)
        spy.wait(10'000);
    return predicate();
}

} // namespace quelt::matrix::test
