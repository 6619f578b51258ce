#pragma once

#include "ISignupPasswordRepository.h"

#include <QPointer>

#include <chrono>

#include <functional>
#include <memory>

namespace quelt::matrix {
class MatrixClient;
}

namespace quelt {

class AuthManager;
class Clock;
class ILoginWallet;
class ISecureBootstrapLocalStorage;
class ISecureBootstrapRepository;
class Matrix;
class NetworkErrorHandler;

// Registration on the client of the account being added (or the active
// client when none is being added), as it was when the registration page
// opened. Lives on the UI thread as long as the registration page host.
class SignupPasswordRepository final : public ISignupPasswordRepository {
public:
    struct Services {
        QPointer<matrix::MatrixClient> client;
        // Hands the new account to the application (completeRegistration).
        Matrix *matrix = nullptr;
        AuthManager *authManager = nullptr;
        // Where the first recovery key is kept.
        ISecureBootstrapLocalStorage *localKeys = nullptr;
        // The wallet layer's account services, asked at each use; empty or
        // giving null while the wallet layer does not run.
        std::function<std::shared_ptr<ILoginWallet>()> wallet;
        // The bootstrap over the client and the local key store; defaults to
        // SecureBootstrapRepository.
        std::function<std::unique_ptr<ISecureBootstrapRepository>()> bootstrap;
        // Receives the failures of createRecoveryKey.
        std::shared_ptr<NetworkErrorHandler> errorHandler;
        // The device name of every registration request, asked for each one.
        std::function<QString()> deviceDisplayName;
        // A new client secret for each e-mail token request; defaults to
        // MatrixClient::generateClientSecret.
        std::function<QString()> clientSecret;
        // Waits out a rate-limited user-name check; defaults to the system clock.
        Clock *clock = nullptr;
    };

    // How often a rate-limited user-name check is asked again, and the
    // longest wait before each time.
    static constexpr int usernameCheckRetries = 2;
    static constexpr std::chrono::milliseconds usernameCheckMaxWait{10'000};

    explicit SignupPasswordRepository(Services services);
    ~SignupPasswordRepository() override;

    QCoro::Task<std::optional<SignupAuthData>> authenticationFlows() override;
    QCoro::Task<QString> registration(SignupAuthData authData, std::optional<matrix::DiscoveryInformation> discovery,
                                      std::optional<QString> email, QString password,
                                      std::optional<bool> termsAccepted, QString username) override;
    QCoro::Task<QString> checkEmailConfirmed(SignupAuthData authData, SignupPasswordEmailCredentials credentials,
                                             QString password, QString username) override;
    QCoro::Task<QString> submitRecaptcha(SignupAuthData authData, QString response,
                                         std::optional<matrix::DiscoveryInformation> discovery,
                                         std::optional<QString> email, QString password,
                                         std::optional<bool> termsAccepted, QString username) override;
    QCoro::Task<QString> submitEmail(QString clientSecret, QString password, QString session, QString sid,
                                     QString username, std::optional<QString> identityServer) override;
    QCoro::Task<QString> submitTerms(QString password, QString session, QString username) override;
    QCoro::Task<> setAccountDetails(std::optional<QString> displayName, std::optional<Photo> avatar) override;
    QCoro::Task<> createRecoveryKey(QString password) override;
    QCoro::Task<> completeRegistration() override;

    // The e-mail validation held between calls.
    std::optional<SignupPasswordEmailCredentials> emailCredentials() const { return m_emailCredentials; }
    int sendAttempt() const { return m_sendAttempt; }

    // Whether a failure is the server's Matrix error answer.
    static bool isMatrixError(const matrix::MatrixException &error);

private:
    matrix::MatrixClient &requireClient() const;
    QCoro::Task<QString> registerWithAuth(QJsonObject auth, QString password, QString username);
    QCoro::Task<> checkUsername(QString username);
    QCoro::Task<SignupPasswordEmailCredentials> validateEmail(QString email);
    // Steps 3 to 7 of a registration, from the given auth data.
    QCoro::Task<QString> runStages(SignupAuthData authData, std::optional<matrix::DiscoveryInformation> discovery,
                                   std::optional<QString> email, QString password,
                                   std::optional<bool> termsAccepted, QString username);
    QCoro::Task<> createRecoveryKeySteps(QString password);
    void reportRecoveryKeyProblem(const QString &text) const;

    Services m_services;
    int m_sendAttempt = 0;
    std::optional<SignupPasswordEmailCredentials> m_emailCredentials;
};

} // namespace quelt
