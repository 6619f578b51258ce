#pragma once

#include "IHomeserverSession.h"

namespace quelt::test {

// The active account as a test sets it; nullopt stands for "no client".
class FakeHomeserverSession final : public IHomeserverSession {
public:
    std::optional<matrix::SessionAuthorizer> session;

    void set(const QUrl &homeserver, const QString &accessToken)
    {
        session = matrix::SessionAuthorizer::forCredentials(homeserver, accessToken);
    }
    std::optional<matrix::SessionAuthorizer> activeSession() const override { return session; }
};

} // namespace quelt::test
