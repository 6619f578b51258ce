#pragma once

#include "SessionAuthorizer.h"

#include <optional>

namespace quelt {

// What the blockchain-extension calls need of the active account: a signer
// for its session, read afresh at every call so an account switch redirects
// later calls. It may not be signed in (a client that has not signed in yet).
// Implemented by the accounts manager; nullopt when there is no active client.
class IHomeserverSession {
public:
    virtual ~IHomeserverSession() = default;
    virtual std::optional<matrix::SessionAuthorizer> activeSession() const = 0;
};

} // namespace quelt
