#pragma once

#include "BaseFile.h"
#include "ClientAccountTypes.h"
#include "MatrixException.h"

#include <QString>

#include <exception>
#include <optional>

namespace quelt {

// The state of a registration's user-interactive authentication: the
// Matrix error (status 401) the server answers a registration it does not
// complete yet. Only the first flow is ever considered.
using SignupAuthData = matrix::MatrixException;

// The e-mail validation in progress.
struct SignupPasswordEmailCredentials {
    QString email;
    QString sid;
    QString clientSecret;

    // The client secret proves the validation session: it never appears.
    QString toString() const;
    bool operator==(const SignupPasswordEmailCredentials &) const = default;
};

// Whether two auth data carry the same answer (status, code, body).
bool sameAuthData(const SignupAuthData &a, const SignupAuthData &b);
bool sameAuthData(const std::optional<SignupAuthData> &a, const std::optional<SignupAuthData> &b);
bool sameDiscovery(const std::optional<matrix::DiscoveryInformation> &a,
                   const std::optional<matrix::DiscoveryInformation> &b);
// A short printed form: status, error code and stages.
QString describeAuthData(const SignupAuthData &authData);
QString describeDiscovery(const std::optional<matrix::DiscoveryInformation> &discovery);
QString describePhoto(const std::optional<Photo> &photo);

// The host name (and port when the base URL names one) of the identity
// server the discovery information names; nothing without one.
std::optional<QString> identityServerHost(const std::optional<matrix::DiscoveryInformation> &discovery);

// --- Failures of registration ---------------------------------------------

// Every failure the registration repository raises of its own.
class SignupPasswordFailure : public std::exception {
public:
    explicit SignupPasswordFailure(QString text) : m_what(text.toUtf8()), m_text(std::move(text)) {}
    const char *what() const noexcept override { return m_what.constData(); }
    // The printed form.
    QString text() const { return m_text; }

private:
    QByteArray m_what;
    QString m_text;
};

// The user-name check failed with "M_USER_IN_USE".
class SignupPasswordUsernameTakenException : public SignupPasswordFailure {
public:
    SignupPasswordUsernameTakenException() : SignupPasswordFailure(QStringLiteral("SignupPasswordUsernameTakenException")) {}
};

// The user-name check failed with "M_INVALID_USERNAME".
class SignupPasswordUsernameInvalid : public SignupPasswordFailure {
public:
    SignupPasswordUsernameInvalid() : SignupPasswordFailure(QStringLiteral("SignupPasswordUsernameInvalid")) {}
};

// Failures that carry the server's message.
class SignupPasswordServerMessage : public SignupPasswordFailure {
public:
    SignupPasswordServerMessage(QString message) : SignupPasswordFailure(message), m_message(std::move(message)) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The user-name check failed with another Matrix error.
class SignupPasswordUsernameError : public SignupPasswordServerMessage {
public:
    using SignupPasswordServerMessage::SignupPasswordServerMessage;
};

// The e-mail token request failed with "M_THREEPID_IN_USE".
class SignupPasswordEmailAlreadyIsUsed : public SignupPasswordServerMessage {
public:
    using SignupPasswordServerMessage::SignupPasswordServerMessage;
};

// The e-mail token request failed with another Matrix error.
class SignupPasswordEmailError : public SignupPasswordServerMessage {
public:
    using SignupPasswordServerMessage::SignupPasswordServerMessage;
};

// Failures that carry the auth data of the registration.
class SignupPasswordAuthFailure : public SignupPasswordFailure {
public:
    SignupPasswordAuthFailure(QString text, SignupAuthData authData)
        : SignupPasswordFailure(std::move(text)), m_authData(std::move(authData))
    {
    }
    const SignupAuthData &authData() const { return m_authData; }

private:
    SignupAuthData m_authData;
};

// The terms stage is pending and was not accepted, or the server did not
// record it. Prints as the auth data's message.
class SignupPasswordTermsException : public SignupPasswordAuthFailure {
public:
    explicit SignupPasswordTermsException(SignupAuthData authData)
        : SignupPasswordAuthFailure(authData.error(), authData)
    {
    }
};

// A captcha stage is pending, or a stage this program cannot answer.
class SignupPasswordRecaptchaException : public SignupPasswordAuthFailure {
public:
    explicit SignupPasswordRecaptchaException(SignupAuthData authData)
        : SignupPasswordAuthFailure(QStringLiteral("SignupPasswordRecaptchaException"), std::move(authData))
    {
    }
};

// The e-mail stage waits for the address to be validated.
class SignupPasswordWaitingEmailConfirmException : public SignupPasswordAuthFailure {
public:
    SignupPasswordWaitingEmailConfirmException(SignupPasswordEmailCredentials credentials, SignupAuthData authData)
        : SignupPasswordAuthFailure(QStringLiteral("SignupPasswordWaitingEmailConfirmException"), std::move(authData)),
          m_credentials(std::move(credentials))
    {
    }
    const SignupPasswordEmailCredentials &credentials() const { return m_credentials; }

private:
    SignupPasswordEmailCredentials m_credentials;
};

// Failures that wrap the underlying one.
class SignupPasswordWrapped : public SignupPasswordFailure {
public:
    SignupPasswordWrapped(QString text, std::exception_ptr cause)
        : SignupPasswordFailure(std::move(text)), m_cause(std::move(cause))
    {
    }
    std::exception_ptr cause() const { return m_cause; }

private:
    std::exception_ptr m_cause;
};

// Any other failure of a registration request.
class SignupPasswordException : public SignupPasswordWrapped {
public:
    explicit SignupPasswordException(std::exception_ptr cause);
};

// Setting the avatar failed.
class SignupPasswordAccountDetailsAvatarException : public SignupPasswordWrapped {
public:
    explicit SignupPasswordAccountDetailsAvatarException(std::exception_ptr cause)
        : SignupPasswordWrapped(QStringLiteral("SignupPasswordAccountDetailsAvatarException"), std::move(cause))
    {
    }
};

// Setting the display name failed.
class SignupPasswordAccountDetailsDisplayNameException : public SignupPasswordWrapped {
public:
    explicit SignupPasswordAccountDetailsDisplayNameException(std::exception_ptr cause)
        : SignupPasswordWrapped(QStringLiteral("SignupPasswordAccountDetailsDisplayNameException"), std::move(cause))
    {
    }
};

// Whether a failure is the server's Matrix error answer (an error code or
// a stage report), as opposed to no answer or an unusable one.
bool isMatrixErrorAnswer(const matrix::MatrixException &error);

// The printed form of any failure, secrets masked.
QString describeFailure(const std::exception_ptr &failure);

} // namespace quelt
