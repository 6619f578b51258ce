// Password sign-in as the screen drives it: which steps run for which
// server and account, what a failed login leads to, and when the
// signed-in scope is asked for.

#include "LoginCapabilities.h"
#include "LoginPasswordBLoC.h"

#include "FakeClock.h"
#include "LogCapture.h"
#include "Logger.h"
#include "MatrixException.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include "QtGTestPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace quelt;
using matrix::MatrixException;

namespace {

const QString kPassword = QStringLiteral("correct horse battery staple");

class ScriptedRepository final : public ILoginPasswordRepository {
public:
    QCoro::Task<LoginPasswordResult> login(QString userName, QString password) override
    {
        calls << QStringLiteral("login(%1)").arg(userName);
        passwords << password;
        if (loginFailure)
            std::rethrow_exception(loginFailure);
        co_return LoginPasswordResult{isEver, userId};
    }
    QCoro::Task<bool> initWeb3() override
    {
        calls << QStringLiteral("initWeb3");
        co_return web3Starts;
    }
    QCoro::Task<std::optional<QString>> checkWalletAddress(QString user) override
    {
        calls << QStringLiteral("checkWalletAddress(%1)").arg(user);
        if (lookupBreaks)
            throw std::runtime_error("lookup broke");
        co_return address;
    }
    QCoro::Task<> addWallet(QString wallet, QString password) override
    {
        calls << QStringLiteral("addWallet(%1)").arg(wallet);
        passwords << password;
        if (addFails)
            throw std::runtime_error("seed did not decrypt");
        co_return;
    }
    QCoro::Task<> unlock(QString password, bool checkRemote) override
    {
        calls << (checkRemote ? QStringLiteral("unlock(remote)") : QStringLiteral("unlock(local)"));
        passwords << password;
        if (unlockFails)
            throw std::runtime_error("no recovery key");
        co_return;
    }
    void cleanWalletAccount() override { calls << QStringLiteral("cleanWalletAccount"); }
    void updateLoginStatus() override { calls << QStringLiteral("updateLoginStatus"); }

    QStringList calls;
    QStringList passwords;
    std::exception_ptr loginFailure;
    bool isEver = false;
    std::optional<QString> userId = QStringLiteral("@alice:example.org");
    bool web3Starts = true;
    std::optional<QString> address;
    bool lookupBreaks = false;
    bool addFails = false;
    bool unlockFails = false;
};

class LoginPasswordBLoCTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        states.clear();
        repository = std::make_shared<ScriptedRepository>();
        bloc = std::make_unique<LoginPasswordBLoC>(repository, clock);
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states << bloc->stateText(); });
    }

    // Runs the submission up to its last state; the scope switch after the
    // success page waits for the fake clock.
    void submit(const QString &user = QStringLiteral("alice"))
    {
        const qsizetype before = repository->calls.size();
        bloc->add(LoginPasswordSubmitEvent{user, kPassword});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return repository->calls.size() > before
                    && !std::holds_alternative<LoginPasswordProcessLogin>(bloc->state())
                    && !std::holds_alternative<LoginPasswordProcessCheckWallet>(bloc->state())
                    && !std::holds_alternative<LoginPasswordProcessAddWallet>(bloc->state())
                    && !std::holds_alternative<LoginPasswordProcessUnlock>(bloc->state());
            },
            5000));
    }

    static std::exception_ptr serverError(int status, const char *body)
    {
        return std::make_exception_ptr(MatrixException(status, QJsonDocument::fromJson(body).object()));
    }

    FakeClock clock;
    std::shared_ptr<ScriptedRepository> repository;
    std::unique_ptr<LoginPasswordBLoC> bloc;
    QStringList states;
};

TEST_F(LoginPasswordBLoCTest, StepsFollowTheServerAndTheBoundWallet)
{
    const QString login = QStringLiteral("login(alice)");
    const QString checkWallet = QStringLiteral("checkWalletAddress(@alice:example.org)");
    const struct {
        const char *what;
        bool isEver;
        bool web3Starts;
        std::optional<QString> address;
        bool stepsFail;
        QStringList states;
        QStringList calls;
    } table[] = {
        {"no extension", false, true, std::nullopt, false,
         {"processLogin", "processUnlock", "success"},
         {login, "unlock(local)", "cleanWalletAccount", "updateLoginStatus"}},
        {"extension, wallet layer does not start", true, false, std::nullopt, false,
         {"processLogin", "processCheckWallet", "processUnlock", "success"},
         {login, "initWeb3", "unlock(local)", "cleanWalletAccount", "updateLoginStatus"}},
        {"extension, no bound wallet", true, true, std::nullopt, false,
         {"processLogin", "processCheckWallet", "processUnlock", "success"},
         {login, "initWeb3", checkWallet, "unlock(local)", "cleanWalletAccount", "updateLoginStatus"}},
        {"extension, bound wallet", true, true, QStringLiteral("0:abc"), false,
         {"processLogin", "processCheckWallet", "processAddWallet", "processUnlock", "success"},
         {login, "initWeb3", checkWallet, "addWallet(0:abc)", "unlock(remote)", "updateLoginStatus"}},
        {"bound wallet whose restore and unlock fail", true, true, QStringLiteral("0:abc"), true,
         {"processLogin", "processCheckWallet", "processAddWallet", "processUnlock", "success"},
         {login, "initWeb3", checkWallet, "addWallet(0:abc)", "unlock(remote)", "updateLoginStatus"}},
        {"no extension, unlock fails", false, true, std::nullopt, true,
         {"processLogin", "processUnlock", "success"},
         {login, "unlock(local)", "cleanWalletAccount", "updateLoginStatus"}},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        SetUp();
        repository->isEver = row.isEver;
        repository->web3Starts = row.web3Starts;
        repository->address = row.address;
        repository->addFails = row.stepsFail;
        repository->unlockFails = row.stepsFail;

        submit();
        QStringList expectedStates;
        for (const QString &name : row.states)
            expectedStates << QStringLiteral("LoginPasswordState.%1()").arg(name);
        EXPECT_EQ(states, expectedStates);
        // The scope switch waits for the success page's two seconds.
        QStringList beforeSwitch = row.calls;
        beforeSwitch.removeAll(QStringLiteral("cleanWalletAccount"));
        beforeSwitch.removeAll(QStringLiteral("updateLoginStatus"));
        clock.advance(LoginPasswordBLoC::successHold - 1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(repository->calls, beforeSwitch);
        clock.advance(1ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(repository->calls, row.calls);
        for (const QString &password : repository->passwords)
            EXPECT_EQ(password, kPassword) << "the password reaches every step as typed";
    }
}

TEST_F(LoginPasswordBLoCTest, AFailedLoginLeadsBackToTheForm)
{
    enum class Form { Marked, Unmarked, Limit };
    const struct {
        const char *what;
        std::exception_ptr failure;
        std::optional<QString> userId;
        Form form;
        qint64 seconds;
    } table[] = {
        {"wrong password", serverError(403, R"({"errcode": "M_FORBIDDEN", "error": "Invalid password"})"),
         QStringLiteral("@a:b"), Form::Marked, 0},
        {"deactivated", serverError(403, R"({"errcode": "M_USER_DEACTIVATED"})"), QStringLiteral("@a:b"), Form::Marked, 0},
        {"bad user name", serverError(400, R"({"errcode": "M_INVALID_PARAM"})"), QStringLiteral("@a:b"), Form::Marked, 0},
        {"no user id in the answer", nullptr, std::nullopt, Form::Marked, 0},
        {"rate limited without a wait", serverError(429, R"({"errcode": "M_LIMIT_EXCEEDED"})"),
         QStringLiteral("@a:b"), Form::Limit, 200},
        {"rate limited for 1500 ms", serverError(429, R"({"errcode": "M_LIMIT_EXCEEDED", "retry_after_ms": 1500})"),
         QStringLiteral("@a:b"), Form::Limit, 1},
        {"wait of the wrong type", serverError(429, R"({"errcode": "M_LIMIT_EXCEEDED", "retry_after_ms": "1500"})"),
         QStringLiteral("@a:b"), Form::Limit, 200},
        {"fractional wait", serverError(429, R"({"errcode": "M_LIMIT_EXCEEDED", "retry_after_ms": 1500.5})"),
         QStringLiteral("@a:b"), Form::Limit, 200},
        {"server failing", serverError(502, R"({"errcode": "M_UNKNOWN"})"), QStringLiteral("@a:b"), Form::Unmarked, 0},
        {"not found", serverError(404, R"({"errcode": "M_UNRECOGNIZED"})"), QStringLiteral("@a:b"), Form::Unmarked, 0},
        {"unreachable", std::make_exception_ptr(MatrixException(MatrixException::Kind::Network, "connection refused")),
         QStringLiteral("@a:b"), Form::Unmarked, 0},
        {"timed out", std::make_exception_ptr(MatrixException(MatrixException::Kind::Timeout, "no answer")),
         QStringLiteral("@a:b"), Form::Unmarked, 0},
        {"not a Matrix failure", std::make_exception_ptr(std::runtime_error("socket")), QStringLiteral("@a:b"),
         Form::Unmarked, 0},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        SetUp();
        repository->loginFailure = row.failure;
        repository->userId = row.userId;
        submit();
        const LoginPasswordState &state = bloc->state();
        switch (row.form) {
        case Form::Marked:
            EXPECT_TRUE(std::holds_alternative<LoginPasswordErrorUserNotFound>(state)) << bloc->stateText().toStdString();
            break;
        case Form::Unmarked:
            EXPECT_TRUE(std::holds_alternative<LoginPasswordErrorUnknown>(state)) << bloc->stateText().toStdString();
            break;
        case Form::Limit:
            ASSERT_TRUE(std::holds_alternative<LoginPasswordErrorLimitExceeded>(state)) << bloc->stateText().toStdString();
            EXPECT_EQ(limitExceededSeconds(std::get<LoginPasswordErrorLimitExceeded>(state).retryAfterMs), row.seconds);
            break;
        }
        EXPECT_EQ(repository->calls, QStringList{QStringLiteral("login(alice)")}) << "nothing after a failed login";
        clock.advance(5s);
        QCoreApplication::processEvents();
        EXPECT_EQ(repository->calls.size(), 1);
    }
}

TEST_F(LoginPasswordBLoCTest, AFailureOutsideTheGuardedStepsEndsInErrorAndIsReported)
{
    repository->isEver = true;
    repository->lookupBreaks = true;
    std::exception_ptr reported;
    bloc->setUncaughtErrorHandler([&](std::exception_ptr error) { reported = error; });
    bloc->add(LoginPasswordSubmitEvent{QStringLiteral("alice"), kPassword});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported != nullptr; }, 5000));
    EXPECT_EQ(bloc->stateText(), QStringLiteral("LoginPasswordState.error()"));
    clock.advance(5s);
    QCoreApplication::processEvents();
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("updateLoginStatus")));
}

TEST_F(LoginPasswordBLoCTest, NeitherPrintedFormsNorLogsCarryThePassword)
{
    QStringList logged;
    auto log = std::make_unique<test::LogCapture>();
    repository->isEver = true;
    repository->address = QStringLiteral("0:abc");
    repository->addFails = true;
    repository->unlockFails = true;
    const LoginPasswordSubmitEvent event{QStringLiteral("alice"), kPassword};
    EXPECT_EQ(unionMemberText(event), QStringLiteral("LoginPasswordEvent.submit(userName: alice)"));
    submit();
    clock.advance(LoginPasswordBLoC::successHold);
    QCoreApplication::processEvents();
    logged << log->texts();
    log.reset();
    for (const QString &text : states + logged)
        EXPECT_FALSE(text.contains(QStringLiteral("horse"))) << text.toStdString();
}

TEST_F(LoginPasswordBLoCTest, AClosedScreenDoesNotSwitchTheScope)
{
    submit();
    bloc->close();
    clock.advance(LoginPasswordBLoC::successHold);
    QCoreApplication::processEvents();
    EXPECT_FALSE(repository->calls.contains(QStringLiteral("updateLoginStatus")));
}

TEST(LoginCapabilitiesTest, TheServerOffersDecideTheChoice)
{
    const IdentityProviderSSO github{QStringLiteral("oidc-github"), QStringLiteral("GitHub"), {}, {}, {}};
    const QJsonObject password{{"type", "m.login.password"}};
    const QJsonObject sso{{"type", "m.login.sso"}};
    using Choice = LoginCapabilities::Choice;
    const struct {
        const char *what;
        QJsonArray flows;
        bool isWeb3;
        QList<IdentityProviderSSO> providers;
        Choice choice;
        bool canSso;
    } table[] = {
        {"password only", {password}, false, {}, Choice::Password, false},
        {"seed phrase only", {}, true, {}, Choice::Wallet, false},
        {"nothing", {}, false, {}, Choice::None, false},
        {"sso flow without providers only", {sso}, false, {}, Choice::None, false},
        {"providers without an sso flow", {password}, false, {github}, Choice::Password, false},
        {"sso only", {sso}, false, {github}, Choice::Form, true},
        {"password and seed phrase", {password}, true, {}, Choice::Form, false},
        {"seed phrase and sso", {sso}, true, {github}, Choice::Form, true},
        {"everything", {password, sso}, true, {github}, Choice::Form, true},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.what);
        const LoginCapabilities capabilities = LoginCapabilities::from(row.flows, row.isWeb3, row.providers);
        EXPECT_EQ(capabilities.choice(), row.choice);
        EXPECT_EQ(capabilities.canSso, row.canSso);
        EXPECT_EQ(capabilities.providers.size(), row.canSso ? 1 : 0);
    }
}

} // namespace
