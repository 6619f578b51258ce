#pragma once

// Tests with an independent member of our rooms: matrix-nio (Debian's
// python3-matrix-nio with libolm) in a child process, on the homeserver of
// the test environment.

#include "ClientSync.h"
#include "NioPeer.h"
#include "SignedInClient.h"

#include <HttpTransport.h>
#include <MatrixClient.h>

#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// An answer of the peer that must be "ok"; its "error" is the failure message.
#define ASSERT_OK(answer) ASSERT_TRUE((answer).value("ok").toBool()) << (answer).value("error").toString().toStdString()

namespace quelt::test {

// Registers the started `peer` on the homeserver of the test environment as a
// fresh user whose localpart starts with `prefix`, and signs it in: the
// peer's answer, with "user_id" where it is "ok".
QJsonObject registerNioUser(matrix::test::NioPeer &peer, const QString &prefix);

// The peer and our user in a room they share. Every case is skipped where
// nio cannot run. The steps record a fatal failure where they fail: in a
// test body call them inside ASSERT_NO_FATAL_FAILURE.
class NioPeerFixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Starts the peer and registers it as a fresh user whose localpart
    // starts with `prefix`: peerUser.
    void registerPeer(const QString &prefix);
    // Signs us in as a fresh user whose localpart starts with `prefix`, on a
    // client that does not sync until it is told to, and syncs once: me.
    void signInUs(const QString &prefix);
    // Signs us in as a fresh user whose localpart starts with `prefix`, on a
    // client named so, with a store (and so end-to-end encryption) in `dir`,
    // whose sync loop waits two seconds at the most: me.
    void signInUsWithStore(const QString &prefix);
    // Creates the room `create` describes (a private chat unless it names a
    // preset) inviting the peer, and has the peer join it: roomId.
    void openRoom(matrix::CreateRoomRequest create = {});

    QTemporaryDir dir;
    matrix::QtHttpTransport transport;
    tesths::SignedInUser me;
    matrix::test::NioPeer peer;
    QString peerUser;
    QString roomId;
};

} // namespace quelt::test
