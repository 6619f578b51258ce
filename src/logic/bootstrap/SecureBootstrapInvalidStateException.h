#pragma once

#include "secrets/BootstrapState.h"

#include <QString>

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

// The homeserver guards the key upload with an auth stage the running
// operation cannot complete: one this app has no answer for (neither the
// account password nor single sign-on), or, after a stage was submitted,
// the other of the two. Waiting would not help, so the operation ends at once.
class SecureBootstrapUnsupportedStageException : public std::runtime_error {
public:
    // An empty stage: the server asks for authentication and names no stage left.
    explicit SecureBootstrapUnsupportedStageException(const QString &stage)
        : std::runtime_error(
              (QStringLiteral("SecureBootstrapUnsupportedStageException: ")
               + (stage.isEmpty() ? QStringLiteral("the homeserver asks for authentication without naming a stage")
                                  : QStringLiteral("the homeserver asks for \"") + stage.left(80)
                                        + QStringLiteral("\", which this operation cannot complete")))
                  .toStdString()),
          m_stage(stage.left(80))
    {
    }
    QString stage() const { return m_stage; }

private:
    QString m_stage;
};

// The single-sign-on fallback page would be loaded over plain http from a
// server that is not on this machine, where anyone on the way could read or
// change it.
class SecureBootstrapInsecureFallbackException : public std::runtime_error {
public:
    SecureBootstrapInsecureFallbackException()
        : std::runtime_error("SecureBootstrapInsecureFallbackException: the homeserver's sign-in page is not served "
                             "over https")
    {
    }
};

} // namespace quelt
