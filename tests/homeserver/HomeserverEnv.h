#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace quelt::tesths {

class ClientAddressRelay;
class TestHomeserver;

struct TestUser
{
    QString userId;
    QString accessToken;
    QString deviceId;
    QString password;
};

// The homeserver the integration tests of one process talk to: the server
// named by QUELT_TEST_HOMESERVER when set (a real one), else an in-process
// TestHomeserver started on first use. A real server on this host's loopback
// is reached through a ClientAddressRelay, from an address of this process's
// own: baseUrl() is the relay's.
class HomeserverEnv
{
public:
    static HomeserverEnv &instance();

    QUrl baseUrl() const;
    bool isExternal() const;
    // A fresh account registered through the public API (so it works against
    // any server that offers the m.login.dummy or m.login.terms stages).
    // Returns an empty user (no userId) when registration fails.
    TestUser registerUser(const QString &localpartPrefix);
    // The same on the server at `baseUrl` (another homeserver a test runs).
    static TestUser registerUserAt(const QUrl &baseUrl, const QString &localpartPrefix);
    TestHomeserver *local();

private:
    HomeserverEnv();
    ~HomeserverEnv();

    QUrl m_baseUrl;
    std::unique_ptr<TestHomeserver> m_local;
    std::unique_ptr<ClientAddressRelay> m_relay;
};

} // namespace quelt::tesths
