#include "SignedInClient.h"

#include "Await.h"

#include <Clock.h>

#include <stdexcept>

namespace quelt::tesths {

matrix::MatrixClientConfig quietClientConfig(const QString &clientName)
{
    matrix::MatrixClientConfig config;
    config.clientName = clientName;
    config.startSyncAfterLogin = false;
    return config;
}

std::unique_ptr<matrix::MatrixClient> signIn(const TestUser &user, matrix::IHttpTransport &transport,
                                             matrix::MatrixClientConfig config,
                                             std::shared_ptr<matrix::MatrixStore> store, const QString &deviceName)
{
    auto client = std::make_unique<matrix::MatrixClient>(std::move(config), transport, Clock::system(),
                                                         std::move(store));
    client->setHomeserver(HomeserverEnv::instance().baseUrl());
    const QString localpart = user.userId.mid(1, user.userId.indexOf(QLatin1Char(':')) - 1);
    test::await(client->loginWithPassword(localpart, user.password, deviceName));
    return client;
}

SignedInUser registerAndSignIn(const QString &prefix, matrix::IHttpTransport &transport)
{
    TestUser user = HomeserverEnv::instance().registerUser(prefix);
    if (user.userId.isEmpty())
        throw std::runtime_error("the test homeserver did not register a user");
    auto client = signIn(user, transport, quietClientConfig(user.userId));
    return {std::move(user), std::move(client)};
}

} // namespace quelt::tesths
