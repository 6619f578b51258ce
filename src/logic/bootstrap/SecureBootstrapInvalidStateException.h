#pragma once

#include "secrets/BootstrapState.h"

#include <stdexcept>

namespace quelt {

// The bootstrap reached a state the running operation does not accept.
class SecureBootstrapInvalidStateException : public std::runtime_error {
public:
    explicit SecureBootstrapInvalidStateException(matrix::BootstrapStep state)
        : std::runtime_error(
              (QStringLiteral("SecureBootstrapInvalidStateException: ") + matrix::stepName(state)).toStdString()),
          m_state(state)
    {
    }
    matrix::BootstrapStep state() const { return m_state; }

private:
    matrix::BootstrapStep m_state;
};

// The homeserver asked again for the auth stage just submitted: a wrong
// password, or single sign-on not completed in the browser. The auth
// request stays pending for another try.
class SecureBootstrapInvalidPasswordException : public std::runtime_error {
public:
    SecureBootstrapInvalidPasswordException() : std::runtime_error("SecureBootstrapInvalidPasswordException") {}
};

} // namespace quelt
