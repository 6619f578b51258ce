// Password registration over a real accounts manager on the tests'
// homeserver: the stages the server lists, the failures its refusals turn
// into, every body sent checked against the client-server API's request
// schemas, the first recovery key and the hand-over to the application.

#include "AccountsFixture.h"
#include "AuthManager.h"
#include "Clock.h"
#include "FakeClock.h"
#include "Await.h"
#include "HomeserverEnv.h"
#include "ICheckEverRepository.h"
#include "InMemorySecureStorage.h"
#include "LogCapture.h"
#include "MatrixClient.h"
#include "NetworkErrorHandler.h"
#include "QtGTestPrinters.h"
#include "RequestSchema.h"
#include "SecureBootstrapLocalStorage.h"
#include "SignupPasswordBLoC.h"
#include "SignupPasswordRepository.h"
#include "TestHomeserver.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

class NotEver final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return false; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return false; }
};

class RecordingErrorHandler final : public NetworkErrorHandler {
public:
    QStringList texts;

protected:
    void present(std::exception_ptr, const ClassifiedError &classified) override { texts << classified.text; }
};

QString uniqueName(const QString &prefix) { return prefix + QUuid::createUuid().toString(QUuid::Id128).left(10); }

// The failure a task ends with, or nothing.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        await(std::move(task));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

template <typename E>
const E *as(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const E &e) {
        static thread_local std::optional<E> kept;
        kept.emplace(e);
        return &*kept;
    } catch (...) {
        return nullptr;
    }
}

class SignupPasswordRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        matrix = env.makeMatrix();
        await(matrix->init());
        matrix->client()->setHomeserver(tesths::HomeserverEnv::instance().baseUrl());
        auth = std::make_unique<AuthManager>(std::make_shared<NotEver>(), *matrix,
                                             []() -> QCoro::Task<> { co_return; }, Clock::system());
        if (auto *hs = scripted()) {
            hs->setTermsPolicies(QJsonObject{
                {"privacy_policy",
                 QJsonObject{{"version", "1.0"},
                             {"en", QJsonObject{{"name", "Privacy"}, {"url", "https://example.org/p"}}}}}});
            hs->setRecaptcha("site-key", "solved");
            hs->clearRequestLog();
        }
    }

    void TearDown() override
    {
        if (auto *hs = scripted())
            hs->setRegistrationFlows({{"m.login.dummy"}});
    }

    static tesths::TestHomeserver *scripted() { return tesths::HomeserverEnv::instance().local(); }

    std::shared_ptr<SignupPasswordRepository> makeRepository()
    {
        SignupPasswordRepository::Services services;
        services.client = matrix->client();
        services.matrix = matrix.get();
        services.authManager = auth.get();
        services.localKeys = &localKeys;
        services.errorHandler = errors;
        services.deviceDisplayName = [] { return QStringLiteral("Quelt test"); };
        return std::make_shared<SignupPasswordRepository>(std::move(services));
    }

    // Every registration body, auth object and token request the log holds,
    // checked against its schema.
    QStringList schemaViolationsInLog() const
    {
        QStringList found;
        for (const tesths::RecordedRequest &request : scripted()->requestLog()) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (request.method == "POST" && request.path.endsWith("/register")) {
                found << schemaViolations(body, loadSchema("register.json"));
                if (!body.contains("auth"))
                    continue;
                const QString type = body["auth"].toObject()["type"].toString();
                const QString schema = type == "m.login.dummy"     ? "auth-dummy.json"
                    : type == "m.login.terms"                       ? "auth-terms.json"
                    : type == "m.login.recaptcha"                   ? "auth-recaptcha.json"
                    : type == "m.login.email.identity"              ? "auth-email-identity.json"
                                                                    : QString();
                if (schema.isEmpty())
                    found << "an auth of unknown type " + type;
                else
                    found << schemaViolations(body["auth"], loadSchema(schema), "$.auth");
            } else if (request.path.endsWith("/register/email/requestToken")) {
                found << schemaViolations(body, loadSchema("email-request-token.json"));
            }
        }
        return found;
    }

    // "method path auth-type" of each request, in order.
    QStringList registrationRequests() const
    {
        QStringList lines;
        for (const tesths::RecordedRequest &request : scripted()->requestLog()) {
            if (!request.path.contains("/register"))
                continue;
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            QString line = request.method + ' ' + request.path.mid(request.path.indexOf("/register"));
            if (body.contains("auth"))
                line += ' ' + body["auth"].toObject()["type"].toString();
            if (body.contains("send_attempt"))
                line += " attempt " + QString::number(body["send_attempt"].toInt());
            lines << line;
        }
        return lines;
    }

    QList<QJsonObject> tokenRequests() const
    {
        QList<QJsonObject> bodies;
        for (const tesths::RecordedRequest &request : scripted()->requestLog())
            if (request.path.endsWith("/register/email/requestToken"))
                bodies << QJsonDocument::fromJson(request.body).object();
        return bodies;
    }

    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    InMemorySecureStorage keyStore;
    SecureBootstrapLocalStorage localKeys{[this] { return matrix->client()->userId(); }, keyStore};
    std::unique_ptr<AuthManager> auth;
    std::shared_ptr<RecordingErrorHandler> errors = std::make_shared<RecordingErrorHandler>();
};

TEST_F(SignupPasswordRepositoryTest, WithoutStagesTheNameIsCheckedThenTheDummyStageRegisters)
{
    auto repository = makeRepository();
    const std::optional<SignupAuthData> flows = await(repository->authenticationFlows());
    ASSERT_TRUE(flows);
    EXPECT_FALSE(flows->session().isEmpty());
    EXPECT_FALSE(matrix->client()->isLoggedIn()) << "asking for the stages signs nobody in";

    const QString name = uniqueName("plain");
    const QString userId = await(repository->registration(*flows, std::nullopt, std::nullopt,
                                                           QStringLiteral("pass-word-1"), std::nullopt, name));
    EXPECT_TRUE(userId.startsWith('@' + name + ':')) << userId.toStdString();
    EXPECT_TRUE(matrix->client()->isLoggedIn());
    EXPECT_EQ(matrix->client()->userId(), userId);
    if (!scripted())
        return;
    EXPECT_EQ(registrationRequests(), QStringList({"POST /register", "GET /register/available",
                                                   "POST /register m.login.dummy"}));
    EXPECT_EQ(schemaViolationsInLog(), QStringList());
}

TEST_F(SignupPasswordRepositoryTest, EmailAndTermsWaitForTheLinkThenRegister)
{
    if (!scripted())
        GTEST_SKIP() << "needs a server whose registration stages the test sets";
    // Terms first, as Synapse lists them when it asks for consent.
    scripted()->setRegistrationFlows({{"m.login.terms", "m.login.email.identity"}});
    auto repository = makeRepository();
    const SignupAuthData flows = *await(repository->authenticationFlows());
    const QString name = uniqueName("mail");
    const QString email = name + "@mail.example.org";

    const std::exception_ptr first = failureOf(
        repository->registration(flows, std::nullopt, email, QStringLiteral("pass-word-2"), true, name));
    const auto *waiting = as<SignupPasswordWaitingEmailConfirmException>(first);
    ASSERT_TRUE(waiting) << describeFailure(first).toStdString();
    EXPECT_EQ(waiting->credentials().email, email);
    EXPECT_EQ(waiting->authData().session(), flows.session());
    EXPECT_EQ(registrationRequests(),
              QStringList({"POST /register", "GET /register/available",
                           "POST /register/email/requestToken attempt 0", "POST /register m.login.email.identity",
                           "POST /register m.login.terms"}));
    const SignupPasswordEmailCredentials credentials = waiting->credentials();
    const SignupAuthData afterTerms = waiting->authData();

    const std::exception_ptr early = failureOf(
        repository->checkEmailConfirmed(afterTerms, credentials, QStringLiteral("pass-word-2"), name));
    ASSERT_TRUE(as<SignupPasswordWaitingEmailConfirmException>(early)) << "Next before following the link";
    EXPECT_FALSE(matrix->client()->isLoggedIn());

    ASSERT_TRUE(scripted()->validateEmailSession(credentials.sid));
    const QString userId =
        await(repository->checkEmailConfirmed(afterTerms, credentials, QStringLiteral("pass-word-2"), name));
    EXPECT_TRUE(userId.startsWith('@' + name + ':'));
    const auto ids = await(matrix->client()->getThirdPartyIds());
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(ids.first().address, email);
    EXPECT_EQ(schemaViolationsInLog(), QStringList());
}

TEST_F(SignupPasswordRepositoryTest, TheSameAddressReusesItsValidationANewOneStartsAnother)
{
    if (!scripted())
        GTEST_SKIP() << "needs a server whose registration stages the test sets";
    scripted()->setRegistrationFlows({{"m.login.email.identity"}});
    auto repository = makeRepository();
    const SignupAuthData flows = *await(repository->authenticationFlows());
    const QString name = uniqueName("again");
    auto submit = [&](const QString &email) {
        return as<SignupPasswordWaitingEmailConfirmException>(
            failureOf(repository->registration(flows, std::nullopt, email, QStringLiteral("pw"), std::nullopt, name)));
    };
    const auto *first = submit("one@example.org");
    ASSERT_TRUE(first);
    const SignupPasswordEmailCredentials one = first->credentials();
    const auto *same = submit("one@example.org");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->credentials(), one);
    const auto *other = submit("two@example.org");
    ASSERT_TRUE(other);
    const SignupPasswordEmailCredentials two = other->credentials();

    const QList<QJsonObject> tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 2) << "the same address asks for no second token";
    EXPECT_EQ(tokens[0]["send_attempt"].toInt(), 0);
    EXPECT_EQ(tokens[1]["send_attempt"].toInt(), 1);
    EXPECT_EQ(tokens[1]["email"].toString(), "two@example.org");
    EXPECT_NE(two.clientSecret, one.clientSecret);
    EXPECT_NE(two.sid, one.sid);
    EXPECT_EQ(repository->emailCredentials(), two);
    EXPECT_EQ(schemaViolationsInLog(), QStringList());
}

TEST_F(SignupPasswordRepositoryTest, RefusalsBecomeTheirFailures)
{
    const tesths::TestUser taken = AccountsEnvironment::newUser("taken");
    const QString takenName = taken.userId.mid(1, taken.userId.indexOf(':') - 1);
    const QString boundEmail = uniqueName("bound") + "@example.org";
    if (scripted()) {
        ASSERT_TRUE(scripted()->addThreepid(taken.userId, "email", boundEmail));
    }

    struct Case {
        const char *what;
        QList<QStringList> flows; // empty: the server's own
        QString name;
        std::optional<QString> email;
        std::optional<bool> terms;
        std::function<bool(const std::exception_ptr &)> expected;
        bool scriptedOnly;
    };
    const QList<Case> cases = {
        {"a taken name", {}, takenName, std::nullopt, std::nullopt,
         [](auto f) { return as<SignupPasswordUsernameTakenException>(f) != nullptr; }, false},
        {"an invalid name", {}, "Not Valid", std::nullopt, std::nullopt,
         [](auto f) { return as<SignupPasswordUsernameInvalid>(f) != nullptr; }, false},
        {"an address in use", {{"m.login.email.identity"}}, uniqueName("x"), boundEmail, std::nullopt,
         [](auto f) {
             const auto *e = as<SignupPasswordEmailAlreadyIsUsed>(f);
             return e && !e->message().isEmpty();
         },
         true},
        {"terms left unticked", {{"m.login.terms", "m.login.email.identity"}}, uniqueName("t"),
         uniqueName("t") + "@example.org", false,
         [](auto f) { return as<SignupPasswordTermsException>(f) != nullptr; }, true},
        {"a captcha after e-mail and terms", {{"m.login.terms", "m.login.recaptcha", "m.login.email.identity"}},
         uniqueName("c"), uniqueName("c") + "@example.org", true,
         [](auto f) {
             const auto *e = as<SignupPasswordRecaptchaException>(f);
             return e && e->authData().stages().contains("m.login.recaptcha");
         },
         true},
    };
    for (const Case &c : cases) {
        if (c.scriptedOnly && !scripted())
            continue;
        if (scripted()) {
            scripted()->setRegistrationFlows(c.flows.isEmpty() ? QList<QStringList>{{"m.login.dummy"}} : c.flows);
            scripted()->clearRequestLog();
        }
        auto repository = makeRepository();
        const SignupAuthData flows = *await(repository->authenticationFlows());
        const std::exception_ptr failure =
            failureOf(repository->registration(flows, std::nullopt, c.email, QStringLiteral("pw"), c.terms, c.name));
        EXPECT_TRUE(failure && c.expected(failure)) << c.what << ": " << describeFailure(failure).toStdString();
        EXPECT_FALSE(matrix->client()->isLoggedIn()) << c.what;
        if (scripted() && c.email) {
            EXPECT_EQ(tokenRequests().size(), 1) << c.what << ": the token is asked for before the later stages";
        }
    }

    // No server at all: the name check fails without an answer.
    matrix->client()->setHomeserver(QUrl("http://127.0.0.1:9"));
    auto repository = makeRepository();
    const std::exception_ptr unreachable = failureOf(repository->registration(
        SignupAuthData(), std::nullopt, std::nullopt, QStringLiteral("pw"), std::nullopt, uniqueName("n")));
    EXPECT_TRUE(as<SignupPasswordException>(unreachable)) << describeFailure(unreachable).toStdString();
}

TEST_F(SignupPasswordRepositoryTest, ARateLimitedNameCheckIsAskedAgainNotShownAsARefusal)
{
    if (!scripted())
        GTEST_SKIP() << "injects the rate limit";
    const QJsonObject limited{{"errcode", "M_LIMIT_EXCEEDED"}, {"error", "Too Many Requests"}, {"retry_after_ms", 1000}};
    FakeClock clock;
    SignupPasswordRepository::Services services;
    services.client = matrix->client();
    services.clock = &clock;
    auto repository = std::make_shared<SignupPasswordRepository>(services);
    const SignupAuthData flows = *await(repository->authenticationFlows());

    scripted()->failNext("GET", "/register/available", 429, limited, 1);
    auto first = repository->registration(flows, std::nullopt, std::nullopt, "pw", std::nullopt, uniqueName("busy"));
    ASSERT_TRUE(scripted()->waitForRequest("GET", "/register/available", 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.activeTimers() > 0; }, 5000));
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(await(std::move(first)).startsWith("@busy"));

    scripted()->failNext("GET", "/register/available", 429, limited, 3);
    auto second = repository->registration(flows, std::nullopt, std::nullopt, "pw", std::nullopt, uniqueName("busy"));
    for (int wait = 0; wait < SignupPasswordRepository::usernameCheckRetries; ++wait) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return clock.activeTimers() > 0; }, 5000));
        clock.advance(std::chrono::milliseconds(1000));
    }
    const std::exception_ptr failure = failureOf(std::move(second));
    const auto *error = as<SignupPasswordUsernameError>(failure);
    ASSERT_TRUE(error) << describeFailure(failure).toStdString();
    EXPECT_EQ(error->message(), "Too Many Requests") << "a limit that does not end is shown as the server said it";
}

TEST_F(SignupPasswordRepositoryTest, ACaptchaResponseCompletesTheStageAndTheRegistration)
{
    if (!scripted())
        GTEST_SKIP() << "needs a server whose registration stages the test sets";
    scripted()->setRegistrationFlows({{"m.login.terms", "m.login.recaptcha"}});
    auto repository = makeRepository();
    const SignupAuthData flows = *await(repository->authenticationFlows());
    EXPECT_EQ(flows.params()["m.login.recaptcha"].toObject()["public_key"].toString(), "site-key");
    const QString name = uniqueName("human");
    const auto *captcha = as<SignupPasswordRecaptchaException>(
        failureOf(repository->registration(flows, std::nullopt, std::nullopt, QStringLiteral("pw"), true, name)));
    ASSERT_TRUE(captcha);
    const SignupAuthData afterTerms = captcha->authData();

    const auto *refused = as<SignupPasswordRecaptchaException>(failureOf(repository->submitRecaptcha(
        afterTerms, QStringLiteral("guess"), std::nullopt, std::nullopt, QStringLiteral("pw"), true, name)));
    ASSERT_TRUE(refused) << "a wrong answer shows the captcha again";
    EXPECT_FALSE(refused->authData().errcode().isEmpty());

    const QString userId = await(repository->submitRecaptcha(afterTerms, QStringLiteral("solved"), std::nullopt,
                                                             std::nullopt, QStringLiteral("pw"), true, name));
    EXPECT_TRUE(userId.startsWith('@' + name + ':'));
    EXPECT_EQ(schemaViolationsInLog(), QStringList());
}

TEST_F(SignupPasswordRepositoryTest, TheFirstRecoveryKeyIsKeptOnThisComputerOnlyOnce)
{
    auto repository = makeRepository();
    const SignupAuthData flows = *await(repository->authenticationFlows());
    const QString userId = await(repository->registration(flows, std::nullopt, std::nullopt,
                                                           QStringLiteral("pass-word-3"), std::nullopt,
                                                           uniqueName("keys")));
    await(repository->createRecoveryKey(QStringLiteral("pass-word-3")));
    EXPECT_EQ(errors->texts, QStringList());
    const std::optional<QString> key = await(localKeys.recoveryKey());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->split(' ').size(), 12);

    // The account now has secret storage: a second attempt reports where the
    // bootstrap starts and leaves the kept key alone.
    await(makeRepository()->createRecoveryKey(QStringLiteral("pass-word-3")));
    ASSERT_EQ(errors->texts.size(), 1);
    EXPECT_TRUE(errors->texts.first().contains("[RegistrationRepository] Invalid bootstrap state: "))
        << errors->texts.first().toStdString();
    EXPECT_EQ(await(localKeys.recoveryKey()), key);
    EXPECT_EQ(matrix->client()->userId(), userId);
}

TEST_F(SignupPasswordRepositoryTest, AccountDetailsSetOnlyWhatWasGiven)
{
    if (!scripted())
        GTEST_SKIP() << "reads the request log";
    auto repository = makeRepository();
    const SignupAuthData flows = *await(repository->authenticationFlows());
    await(repository->registration(flows, std::nullopt, std::nullopt, "pw", std::nullopt, uniqueName("details")));
    Photo photo;
    photo.name = "me.png";
    photo.mimeType = "image/png";
    photo.bytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    photo.size = photo.bytes.size();
    struct Case {
        const char *what;
        std::optional<QString> name;
        std::optional<Photo> avatar;
        QStringList writes;
    };
    const Case cases[] = {
        {"nothing", QString(), std::nullopt, {}},
        {"no name at all", std::nullopt, std::nullopt, {}},
        {"a picture without a name", QString(), photo, {"upload", "avatar_url"}},
        {"a name without a picture", QStringLiteral("Dora"), std::nullopt, {"displayname"}},
        {"both", QStringLiteral("Dora K"), photo, {"upload", "avatar_url", "displayname"}},
    };
    for (const Case &c : cases) {
        scripted()->clearRequestLog();
        await(repository->setAccountDetails(c.name, c.avatar));
        QStringList writes;
        for (const tesths::RecordedRequest &request : scripted()->requestLog()) {
            // Only the profile and the content repository; the client's own
            // key uploads come and go on their own.
            if (request.method == "GET" || !(request.path.contains("/profile/") || request.path.contains("/media/")))
                continue;
            writes << request.path.section('/', -1);
        }
        EXPECT_EQ(writes, c.writes) << c.what;
    }
}

// The whole registration through the state machine. On the scripted server
// the avatar upload fails and the user skips; on a real server the details
// are set. Either way the account ends signed in with its recovery key.
TEST_F(SignupPasswordRepositoryTest, TheWholeRegistrationEndsSignedInWithAKey)
{
    // Everything this program logs, at every level, holds no password.
    QLoggingCategory::setFilterRules(QStringLiteral("quelt.*=true"));
    LogCapture log;
    struct NoPasswordInTheLog {
        LogCapture &log;
        ~NoPasswordInTheLog()
        {
            for (const QString &line : log.texts())
                EXPECT_FALSE(line.contains("pass-word-4")) << line.toStdString();
        }
    } checkLog{log};
    SignupPasswordBLoC bloc(makeRepository());
    std::vector<std::exception_ptr> uncaught;
    bloc.setUncaughtErrorHandler([&uncaught](std::exception_ptr e) { uncaught.push_back(e); });
    auto waitFor = [&bloc](auto predicate) {
        return QTest::qWaitFor([&] { return predicate(bloc.state()); }, 20000);
    };
    bloc.add(SignupPasswordInitializeEvent{});
    ASSERT_TRUE(waitFor([](const auto &s) { return std::holds_alternative<SignupPasswordPassword>(s); }));
    const SignupAuthData flows = std::get<SignupPasswordPassword>(bloc.state()).authData;
    const QString name = uniqueName("skip");
    bloc.add(SignupPasswordSubmitPasswordEvent{name, QStringLiteral("pass-word-4"), flows, std::nullopt,
                                               std::nullopt, std::nullopt});
    ASSERT_TRUE(waitFor([](const auto &s) { return std::holds_alternative<SignupPasswordAccountDetails>(s); }))
        << bloc.stateText().toStdString();
    const QString userId = std::get<SignupPasswordAccountDetails>(bloc.state()).userId;

    Photo photo;
    photo.name = "me.png";
    photo.mimeType = "image/png";
    photo.bytes = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    photo.size = photo.bytes.size();
    if (!scripted()) {
        bloc.add(SignupPasswordSubmitAccountDetailsEvent{name, QStringLiteral("pass-word-4"), userId,
                                                         QStringLiteral("Dora"), photo});
        ASSERT_TRUE(QTest::qWaitFor([&] { return auth->userState() == AuthorizedStatus::authorized; }, 30000))
            << bloc.stateText().toStdString();
        const matrix::Profile profile = await(matrix->client()->getProfile(userId, std::chrono::milliseconds(0)));
        EXPECT_EQ(profile.displayName, "Dora");
        EXPECT_TRUE(profile.avatarUrl.startsWith("mxc://"));
        EXPECT_TRUE(await(localKeys.recoveryKey()).has_value());
        EXPECT_TRUE(uncaught.empty());
        return;
    }
    scripted()->failNext("POST", "/media/v3/upload$", 500, {{"errcode", "M_UNKNOWN"}, {"error", "disk full"}});
    bloc.add(SignupPasswordSubmitAccountDetailsEvent{name, QStringLiteral("pass-word-4"), userId,
                                                     QStringLiteral("Dora"), photo});
    ASSERT_TRUE(waitFor([](const auto &s) { return std::holds_alternative<SignupPasswordAccountDetailsError>(s); }));
    EXPECT_TRUE(as<SignupPasswordAccountDetailsAvatarException>(
        std::get<SignupPasswordAccountDetailsError>(bloc.state()).error));
    EXPECT_NE(auth->userState(), AuthorizedStatus::authorized);

    bloc.add(SignupPasswordSkipAccountDetailsEvent{name, QStringLiteral("pass-word-4"), userId});
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->userState() == AuthorizedStatus::authorized; }, 20000));
    const matrix::Profile profile = await(matrix->client()->getProfile(userId, std::chrono::milliseconds(0)));
    EXPECT_TRUE(profile.avatarUrl.isEmpty());
    EXPECT_NE(profile.displayName, "Dora");
    EXPECT_TRUE(await(localKeys.recoveryKey()).has_value()) << "the recovery key is in the keychain";
    EXPECT_EQ(uncaught.size(), 1u) << "the failed upload is passed on once";
    for (const QString &value : keyStore.entries()) {
        EXPECT_NE(value, "pass-word-4");
    }
}

} // namespace
