#pragma once

#include "HomeserverEnv.h"

#include <MatrixClient.h>

#include <memory>

namespace quelt::tesths {

// What the client tests start from: a client of that name that does not
// sync until it is told to.
matrix::MatrixClientConfig quietClientConfig(const QString &clientName);

// A new client of the test homeserver (or the real one the environment
// names), signed in as `user` with its password under `deviceName`. Sign-in
// goes by the user's localpart, which every server accepts. A failed sign-in
// throws, so the test stops at it.
std::unique_ptr<matrix::MatrixClient> signIn(const TestUser &user, matrix::IHttpTransport &transport,
                                             matrix::MatrixClientConfig config,
                                             std::shared_ptr<matrix::MatrixStore> store = nullptr,
                                             const QString &deviceName = QString());

struct SignedInUser {
    TestUser user;
    std::unique_ptr<matrix::MatrixClient> client;
};

// Registers a fresh account whose localpart starts with `prefix` and signs
// it in on a quiet client named after the user. Registration that fails
// throws.
SignedInUser registerAndSignIn(const QString &prefix, matrix::IHttpTransport &transport);

} // namespace quelt::tesths
