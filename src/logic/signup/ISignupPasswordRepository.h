#pragma once

#include "SignupPasswordTypes.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace quelt {

// Registers one new account with a user name and a password through the
// homeserver's user-interactive authentication, sets its details, keeps its
// first recovery key and hands it to the application. One repository serves
// one registration; its calls never overlap.
class ISignupPasswordRepository {
public:
    virtual ~ISignupPasswordRepository() = default;

    // The answer to a registration request without any data; nothing when
    // the server accepted it.
    virtual QCoro::Task<std::optional<SignupAuthData>> authenticationFlows() = 0;
    // Runs the stages the auth data lists that this program answers; the
    // new user id, or one of the failures of SignupPasswordTypes.h.
    virtual QCoro::Task<QString> registration(SignupAuthData authData,
                                              std::optional<matrix::DiscoveryInformation> discovery,
                                              std::optional<QString> email, QString password,
                                              std::optional<bool> termsAccepted, QString username) = 0;
    // Once the user says the e-mail link was followed.
    virtual QCoro::Task<QString> checkEmailConfirmed(SignupAuthData authData,
                                                     SignupPasswordEmailCredentials credentials, QString password,
                                                     QString username) = 0;
    // Answers the captcha stage with the captcha's response, then goes on
    // with the remaining stages as `registration` does.
    virtual QCoro::Task<QString> submitRecaptcha(SignupAuthData authData, QString response,
                                                 std::optional<matrix::DiscoveryInformation> discovery,
                                                 std::optional<QString> email, QString password,
                                                 std::optional<bool> termsAccepted, QString username) = 0;
    virtual QCoro::Task<QString> submitEmail(QString clientSecret, QString password, QString session, QString sid,
                                             QString username, std::optional<QString> identityServer) = 0;
    virtual QCoro::Task<QString> submitTerms(QString password, QString session, QString username) = 0;
    virtual QCoro::Task<> setAccountDetails(std::optional<QString> displayName, std::optional<Photo> avatar) = 0;
    // Never fails: failures go to the error handler.
    virtual QCoro::Task<> createRecoveryKey(QString password) = 0;
    virtual QCoro::Task<> completeRegistration() = 0;
};

} // namespace quelt
