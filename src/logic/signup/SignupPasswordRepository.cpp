/*
 * Registers an account through Matrix's user-interactive authentication: a register request
 * carries the proof for one stage, and the server's error answer names the stages, those completed
 * and the session, which decide the next step. A first submission checks the name and then works
 * through the stages; the e-mail check and the captcha pick up from an earlier answer. Each of
 * these returns the new user id or throws an exception that tells the caller which page is needed.
 * The credentials of a mailed address are kept between calls, so the same address is not mailed
 * twice. Profile, recovery key and completion follow once the account exists.
 */
#include "SignupPasswordRepository.h"

#include "AuthManager.h"
#include "Clock.h"
#include "ILoginWallet.h"
#include "ISecureBootstrapLocalStorage.h"
#include "Matrix.h"
#include "MatrixClient.h"
#include "NetworkErrorHandler.h"
#include "Redaction.h"
#include "SecureBootstrapRepository.h"

#include <QJsonArray>
#include <QLoggingCategory>

namespace quelt {

Q_LOGGING_CATEGORY(lcSignupRepository, "quelt.auth.signup")

namespace {

const QString emailStage = QStringLiteral("m.login.email.identity");
const QString termsStage = QStringLiteral("m.login.terms");
const QString recaptchaStage = QStringLiteral("m.login.recaptcha");
// Matrix's stage that asks for no proof; sending it lets the server finish a flow whose other
// stages are done.
const QString dummyStage = QStringLiteral("m.login.dummy");

QJsonObject stageAuth(const QString &type, const QString &session)
{
    QJsonObject auth{{QStringLiteral("type"), type}};
    // A session-less answer gets none back; the server then starts one.
    if (!session.isEmpty())
        auth.insert(QStringLiteral("session"), session);
    return auth;
}

// The server's Matrix error answer a request failed with; any other
// failure (no answer, or an unusable one) is thrown as the registration's
// general failure.
matrix::MatrixException matrixAnswer(const std::exception_ptr &failure)
{
    // The final throw stands behind the handlers, so a Matrix exception without a usable answer
    // and any foreign exception both reach it, wrapped with the original as cause. The failure
    // must not be null.
    try {
        std::rethrow_exception(failure);
    } catch (const matrix::MatrixException &e) {
        if (isMatrixErrorAnswer(e))
            return e;
    } catch (...) {
    }
    throw SignupPasswordException(failure);
}

} // namespace

// Fills in the services the caller left out; those supplied are kept as they are.
SignupPasswordRepository::SignupPasswordRepository(Services services) : m_services(std::move(services))
{
    if (!m_services.clientSecret)
        m_services.clientSecret = [] { return matrix::MatrixClient::generateClientSecret(); };
    if (!m_services.bootstrap) {
        // The client is held by a pointer that turns null when the client is destroyed. The key
        // store is a plain pointer and has to outlive the calls.
        QPointer<matrix::MatrixClient> client = m_services.client;
        ISecureBootstrapLocalStorage *keys = m_services.localKeys;
        m_services.bootstrap = [client, keys]() -> std::unique_ptr<ISecureBootstrapRepository> {
            // Checked when a bootstrap is asked for and not at construction, as the client may go
            // in between. createRecoveryKey catches this exception.
            if (!client || !keys)
                throw std::runtime_error("no client or recovery-key store for the bootstrap");
            return std::make_unique<SecureBootstrapRepository>(*client, *keys);
        };
    }
}

SignupPasswordRepository::~SignupPasswordRepository() = default;

bool SignupPasswordRepository::isMatrixError(const matrix::MatrixException &error)
{
    return isMatrixErrorAnswer(error);
}

// Turns a client that has been destroyed into an exception the callers handle like any other
// failed request.
matrix::MatrixClient &SignupPasswordRepository::requireClient() const
{
    if (!m_services.client)
        throw matrix::MatrixException(matrix::MatrixException::Kind::Cancelled,
                                      QStringLiteral("the registration's client is gone"));
    return *m_services.client;
}

QCoro::Task<std::optional<SignupAuthData>> SignupPasswordRepository::authenticationFlows()
{
    QPointer<matrix::MatrixClient> client = &requireClient();
    // Remembered so that the clean-up below ends only a session this call has opened, not one that
    // existed before.
    const bool wasSignedIn = client->isLoggedIn();
    matrix::RegisterRequest request;
    // Asks for the stages only: a server that accepts this signs nobody in.
    request.inhibitLogin = true;
    std::optional<SignupAuthData> answer;
    try {
        // The request names no user and no stage, so an error answer is the expected result: it
        // lists the stages and the session.
        co_await client->registerAccount(request);
    } catch (const matrix::MatrixException &error) {
        // Failures without a server answer say nothing about the stages and go on to the caller.
        if (!isMatrixError(error))
            throw;
        answer = error;
    }
    if (answer)
        co_return answer;
    // Reached only when the server accepted the bare request. A client that was signed out before
    // and is signed in now got its session from this call, so it is signed out again.
    if (client && !wasSignedIn && client->isLoggedIn()) {
        try {
            co_await client->logout();
        } catch (const std::exception &) {
            // The local session is gone whatever the server said.
        }
    }
    // No stages to report; SignupPasswordBLoC turns this into its start error.
    co_return std::nullopt;
}

// The one way to the register request for every stage. Username and password go along each time,
// because whichever stage turns out to be the last creates the account. An answer that asks for
// more stages arrives as an exception.
QCoro::Task<QString> SignupPasswordRepository::registerWithAuth(QJsonObject auth, QString password, QString username)
{
    matrix::RegisterRequest request;
    request.username = username;
    request.password = password;
    request.auth = auth;
    if (m_services.deviceDisplayName)
        request.initialDeviceDisplayName = m_services.deviceDisplayName();
    const matrix::LoginResponse response = co_await requireClient().registerAccount(request);
    co_return response.userId;
}

QCoro::Task<> SignupPasswordRepository::checkUsername(QString username)
{
    std::optional<matrix::MatrixException> refused;
    // The count starts at 0 and is compared after the request: with a limit of 2, attempts 0, 1
    // and 2 run, which makes three requests and two waits.
    for (int attempt = 0;; ++attempt) {
        // Without this, a refusal from an earlier round would outlast a later success.
        refused.reset();
        try {
            // Only a refusal counts; the answer's value is not read.
            co_await requireClient().registerAvailable(username);
        } catch (...) {
            // Throws out of the loop at once when the failure is no server answer, so only real
            // answers are retried or sorted below.
            refused = matrixAnswer(std::current_exception());
        }
        // A server that limits how often names are checked (Synapse allows
        // one check at a time from an address) has said nothing about the
        // name: ask again once the wait it names has passed.
        if (!refused || !refused->isLimitExceeded() || attempt >= usernameCheckRetries)
            break;
        // A named wait of 500 ms is used as it is, a missing one counts as 1000 ms, and either is
        // cut to usernameCheckMaxWait.
        const auto wait = std::min(std::chrono::milliseconds(refused->retryAfterMs().value_or(1000)),
                                   usernameCheckMaxWait);
        Clock &clock = m_services.clock ? *m_services.clock : Clock::system();
        co_await clock.sleep(wait);
    }
    if (!refused)
        co_return;
    if (refused->errcode() == QLatin1String("M_USER_IN_USE"))
        throw SignupPasswordUsernameTakenException();
    if (refused->errcode() == QLatin1String("M_INVALID_USERNAME"))
        throw SignupPasswordUsernameInvalid();
    // Takes every other code, including a rate limit that outlasted the retries.
    throw SignupPasswordUsernameError(refused->error());
}

QCoro::Task<SignupPasswordEmailCredentials> SignupPasswordRepository::validateEmail(QString email)
{
    const QString secret = m_services.clientSecret();
    // A Matrix server mails again for the same secret only when this number rises, so it moves on
    // with each request, even a failed one.
    const int attempt = m_sendAttempt++;
    std::optional<matrix::MatrixException> refused;
    matrix::RequestTokenResponse token;
    try {
        token = co_await requireClient().requestRegisterEmailToken(email, secret, attempt);
    } catch (...) {
        refused = matrixAnswer(std::current_exception());
    }
    if (refused) {
        // Told apart from the other refusals because an address already in use calls for another
        // address, not another try.
        if (refused->errcode() == QLatin1String("M_THREEPID_IN_USE"))
            throw SignupPasswordEmailAlreadyIsUsed(refused->error());
        throw SignupPasswordEmailError(refused->error());
    }
    // The server knows this validation by its sid and secret together, so both are kept with the
    // address they belong to.
    co_return SignupPasswordEmailCredentials{email, token.sid, secret};
}

QCoro::Task<QString> SignupPasswordRepository::submitEmail(QString clientSecret, QString password, QString session,
                                                           QString sid, QString username,
                                                           std::optional<QString> identityServer)
{
    // Proves the address by naming the validation. The server accepts it only after the link in
    // the mail has been opened; until then the stage stays open.
    QJsonObject creds{{QStringLiteral("sid"), sid}, {QStringLiteral("client_secret"), clientSecret}};
    if (identityServer)
        creds.insert(QStringLiteral("id_server"), *identityServer);
    QJsonObject auth = stageAuth(emailStage, session);
    auth.insert(QStringLiteral("threepid_creds"), creds);
    co_return co_await registerWithAuth(auth, password, username);
}

QCoro::Task<QString> SignupPasswordRepository::submitTerms(QString password, QString session, QString username)
{
    // This stage carries nothing but its type: sending it is the consent, which is why runStages
    // sends it only after the user has accepted.
    const QJsonObject terms = stageAuth(termsStage, session);
    co_return co_await registerWithAuth(terms, password, username);
}

QCoro::Task<QString> SignupPasswordRepository::registration(SignupAuthData authData,
                                                            std::optional<matrix::DiscoveryInformation> discovery,
                                                            std::optional<QString> email, QString password,
                                                            std::optional<bool> termsAccepted, QString username)
{
    // Comes first, so that a taken or invalid name is refused before any mail is sent.
    co_await checkUsername(username);
    co_return co_await runStages(std::move(authData), std::move(discovery), std::move(email), password,
                                 termsAccepted, username);
}

QCoro::Task<QString> SignupPasswordRepository::runStages(SignupAuthData authData,
                                                         std::optional<matrix::DiscoveryInformation> discovery,
                                                         std::optional<QString> email, QString password,
                                                         std::optional<bool> termsAccepted, QString username)
{
    // The lists of the given answer decide every step below.
    const QStringList stages = authData.stages();
    const QStringList completed = authData.completed();
    const QString session = authData.session();

    // Skipped without an address, even if the server offers the stage.
    if (stages.contains(emailStage) && !completed.contains(emailStage) && email) {
        // Submitting again with the same address reuses the held credentials, so the link already
        // mailed stays good. A different address gets a mail of its own.
        if (!m_emailCredentials || m_emailCredentials->email != *email) {
            SignupPasswordEmailCredentials fresh = co_await validateEmail(*email);
            m_emailCredentials = fresh;
        }
        // A copy, because m_emailCredentials may be replaced or cleared while the request below is
        // awaited.
        const SignupPasswordEmailCredentials held = *m_emailCredentials;
        const std::optional<QString> idServer = identityServerHost(discovery);
        std::optional<QString> userId;
        std::optional<matrix::MatrixException> answer;
        try {
            userId = co_await submitEmail(held.clientSecret, password, session, held.sid, username, idServer);
        } catch (...) {
            // A refusal is the usual outcome here, as the link is rarely open yet or other stages
            // remain. It is only stored, and the later steps decide what it means.
            answer = matrixAnswer(std::current_exception());
        }
        if (userId)
            co_return *userId;
        // The address is validated and used: it cannot serve again.
        if (answer->completed().contains(emailStage))
            m_emailCredentials.reset();
    }

    if (stages.contains(termsStage) && !completed.contains(termsStage)) {
        // The flag is optional: both unset and false differ from true and ask for consent.
        if (termsAccepted != true)
            throw SignupPasswordTermsException(authData);
        std::optional<QString> userId;
        std::optional<matrix::MatrixException> answer;
        try {
            userId = co_await submitTerms(password, session, username);
        } catch (...) {
            answer = matrixAnswer(std::current_exception());
        }
        if (userId)
            co_return *userId;
        // An answer that lists the terms as completed is no failure: the flow just has more
        // stages, and the code goes on to them. Otherwise the new answer goes back to the page.
        if (!answer->completed().contains(termsStage))
            throw SignupPasswordTermsException(*answer);
    }

    // Thrown before the wait for the e-mail. With both open, the captcha is shown first;
    // submitRecaptcha then comes back here with it completed, sends the e-mail stage again and
    // stops at the wait below.
    if (stages.contains(recaptchaStage) && !completed.contains(recaptchaStage))
        throw SignupPasswordRecaptchaException(authData);

    // Credentials still held mean that the address is unconfirmed. Had the server counted the
    // e-mail stage above, they would have been cleared and the dummy stage would follow.
    if (stages.contains(emailStage) && !completed.contains(emailStage) && m_emailCredentials)
        throw SignupPasswordWaitingEmailConfirmException(*m_emailCredentials, authData);

    std::optional<QString> userId;
    std::exception_ptr failure;
    try {
        const QJsonObject dummy = stageAuth(dummyStage, session);
        userId = co_await registerWithAuth(dummy, password, username);
    } catch (...) {
        failure = std::current_exception();
    }
    // At this point no page can help any more, so even a server answer becomes the general
    // failure.
    if (failure)
        throw SignupPasswordException(failure);
    co_return *userId;
}

QCoro::Task<QString> SignupPasswordRepository::checkEmailConfirmed(SignupAuthData authData,
                                                                   SignupPasswordEmailCredentials credentials,
                                                                   QString password, QString username)
{
    std::optional<QString> userId;
    std::optional<matrix::MatrixException> answer;
    const QString session = authData.session();
    const std::optional<QString> noIdentityServer;
    try {
        // Sends the stage again with the same sid and secret; what may have changed is that the
        // user has opened the link. No identity server is named here.
        userId = co_await submitEmail(credentials.clientSecret, password, session, credentials.sid, username,
                                      noIdentityServer);
    } catch (const matrix::MatrixException &e) {
        // Unlike matrixAnswer, this lets the original exception through unwrapped.
        if (!isMatrixError(e))
            throw;
        answer = e;
    }
    if (userId)
        co_return *userId;
    const QStringList completed = answer->completed();
    // Not counted yet: the same credentials go back with the newer answer, so the user can check
    // again.
    if (!completed.contains(emailStage))
        throw SignupPasswordWaitingEmailConfirmException(credentials, *answer);
    // The newer answer's lists are used from here on, since those in authData predate the
    // confirmation.
    const QStringList stages = answer->stages();
    if (stages.contains(recaptchaStage) && !completed.contains(recaptchaStage))
        throw SignupPasswordRecaptchaException(*answer);
    if (stages.contains(dummyStage) && !completed.contains(dummyStage)) {
        const QJsonObject dummy = stageAuth(dummyStage, answer->session());
        co_return co_await registerWithAuth(dummy, password, username);
    }
    throw SignupPasswordRecaptchaException(*answer);
}

QCoro::Task<QString> SignupPasswordRepository::submitRecaptcha(SignupAuthData authData, QString response,
                                                               std::optional<matrix::DiscoveryInformation> discovery,
                                                               std::optional<QString> email, QString password,
                                                               std::optional<bool> termsAccepted, QString username)
{
    // The session ties the response to the registration under way; the token itself is sent as
    // "response".
    QJsonObject auth = stageAuth(recaptchaStage, authData.session());
    auth.insert(QStringLiteral("response"), response);
    std::optional<QString> userId;
    std::optional<matrix::MatrixException> answer;
    try {
        userId = co_await registerWithAuth(auth, password, username);
    } catch (...) {
        answer = matrixAnswer(std::current_exception());
    }
    if (userId)
        co_return *userId;
    // Refused, or an answer that is no stage report (such as an unknown
    // session): the captcha is shown again with what the server said.
    if (!answer->isUserInteractiveAuth() || !answer->completed().contains(recaptchaStage))
        throw SignupPasswordRecaptchaException(*answer);
    // Goes on from the new answer, whose completed list holds the captcha, so it is not asked for
    // again. The name is not checked a second time.
    co_return co_await runStages(*answer, std::move(discovery), std::move(email), password, termsAccepted, username);
}

QCoro::Task<> SignupPasswordRepository::setAccountDetails(std::optional<QString> displayName,
                                                          std::optional<Photo> avatar)
{
    matrix::MatrixClient &client = requireClient();
    const QString userId = client.userId();
    // Two requests: the upload returns the content's address, which the second sets as the avatar.
    // If either fails, the display name is not attempted.
    if (avatar) {
        std::exception_ptr failure;
        try {
            const QString mxc = co_await client.uploadContent(avatar->bytes, avatar->name, avatar->mimeType);
            co_await client.setAvatarUrl(userId, mxc);
        } catch (...) {
            failure = std::current_exception();
        }
        // Wrapped in a type of its own, so the caller can tell a failed picture from a failed
        // name.
        if (failure)
            throw SignupPasswordAccountDetailsAvatarException(failure);
    }
    // An empty name counts as none given, so it does not overwrite what the server has.
    if (displayName && !displayName->isEmpty()) {
        std::exception_ptr failure;
        try {
            co_await client.setDisplayName(userId, *displayName);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            throw SignupPasswordAccountDetailsDisplayNameException(failure);
    }
    // Refreshes the client's cached profile of the user.
    const std::optional<std::chrono::milliseconds> fresh = std::chrono::milliseconds(0);
    co_await client.getProfile(userId, fresh);
}

QCoro::Task<> SignupPasswordRepository::createRecoveryKey(QString password)
{
    std::exception_ptr failure;
    try {
        co_await createRecoveryKeySteps(password);
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is reported and not thrown, so the callers still go on to completeRegistration:
    // an account without a recovery key can be used.
    if (failure && m_services.errorHandler)
        m_services.errorHandler->handleError(failure);
}

void SignupPasswordRepository::reportRecoveryKeyProblem(const QString &text) const
{
    if (m_services.errorHandler)
        m_services.errorHandler->handleError(text);
    else
        qCWarning(lcSignupRepository).noquote() << text;
}

QCoro::Task<> SignupPasswordRepository::createRecoveryKeySteps(QString password)
{
    // Held in the coroutine's frame, so the bootstrap outlives all the awaits below.
    std::shared_ptr<ISecureBootstrapRepository> bootstrap = m_services.bootstrap();
    bootstrap->createBootstrap();
    const matrix::BootstrapStep first = bootstrap->initBootstrapState();
    // A key is made only where the account has no secret storage yet. In any other state the
    // method reports and leaves things as they are.
    if (first != matrix::BootstrapStep::AskNewSecretStorage) {
        reportRecoveryKeyProblem(QStringLiteral("[RegistrationRepository] Invalid bootstrap state: ") + matrix::stepName(first));
        co_return;
    }
    const SecureBootstrapCreateRecoveryKeyResult result = co_await bootstrap->createRecoveryKey(true);
    std::optional<QString> key = result.recoveryKey;
    // A request in the result means that the server wants the password before it goes on. The key
    // from the second call then replaces the first result.
    if (result.request) {
        key = co_await bootstrap->createRecoveryKeyPassword(password, result.request);
        if (!key) {
            reportRecoveryKeyProblem(QStringLiteral("[RegistrationRepository] recovery key not created"));
            co_return;
        }
    } else if (!key) {
        reportRecoveryKeyProblem(QStringLiteral("[RegistrationRepository] recovery key is null"));
        co_return;
    }
    // Both ways arrive here with a key that is set, so it can be read without a further check.
    co_await bootstrap->storeRecoveryKey(*key);
}

// Each service is optional and skipped when absent. skipAccountDetails may run this a second time
// after a failure, so the steps have to bear repetition.
QCoro::Task<> SignupPasswordRepository::completeRegistration()
{
    if (m_services.wallet) {
        // The service is a function that looks the wallet up on each call and may return null.
        if (std::shared_ptr<ILoginWallet> wallet = m_services.wallet())
            wallet->cleanCurrentAccount();
    }
    if (m_services.matrix)
        co_await m_services.matrix->updateTemporaryClient();
    if (m_services.authManager) {
        AuthManager *auth = m_services.authManager;
        co_await auth->initWeb3IfNeed();
        // Last, so the user counts as authorized only once the client has been updated and the
        // step before has finished; an exception in either leaves this undone.
        auth->markUserAsAuthorized();
    }
}

} // namespace quelt
