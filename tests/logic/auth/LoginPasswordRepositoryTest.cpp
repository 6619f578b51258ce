// Password sign-in over a real accounts manager on the test homeserver,
// with the wallet's side scripted: the steps an extension server with a
// bound wallet walks, and what a refused or unreachable login leads to.

#include "AccountsFixture.h"
#include "AuthManager.h"
#include "Await.h"
#include "FakeClock.h"
#include "HomeserverEnv.h"
#include "ILoginWallet.h"
#include "LoginPasswordBLoC.h"
#include "LoginPasswordRepository.h"
#include "QtGTestPrinters.h"
#include "InMemorySecureStorage.h"
#include "LogCapture.h"
#include "Logger.h"
#include "SecureBootstrapLocalStorage.h"
#include "SecureBootstrapRepository.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::test;

namespace {

class EverYes final : public ICheckEverRepository {
public:
    QCoro::Task<bool> checkHomeServerEverEnabled() override { co_return true; }
    QCoro::Task<bool> checkServerEverEnabled(QString) override { co_return true; }
};

// A wallet bound on the server whose seed the server keeps.
class BoundWallet final : public ILoginWallet {
public:
    QCoro::Task<std::optional<QString>> userWalletAddress(QString userId) override
    {
        calls << QStringLiteral("userWalletAddress(%1)").arg(userId);
        co_return QStringLiteral("0:bound");
    }
    bool holdsAccount(const QString &) const override { return false; }
    QCoro::Task<QStringList> serverSeedPhrase(QString) override
    {
        calls << QStringLiteral("serverSeedPhrase");
        co_return QStringList(12, QStringLiteral("abandon"));
    }
    QCoro::Task<QStringList> exportSeedPhrase(QString, QString) override { throw std::runtime_error("not held"); }
    QCoro::Task<WalletAccountRef> addAccountWallet(QString, QStringList) override
    {
        calls << QStringLiteral("addAccountWallet");
        co_return WalletAccountRef{QStringLiteral("0:bound"), QStringLiteral("pk")};
    }
    QCoro::Task<> addDefaultEverTokens(QString) override { co_return; }
    QCoro::Task<> saveCredentials(QString, QStringList) override
    {
        calls << QStringLiteral("saveCredentials");
        co_return;
    }
    QCoro::Task<> unlock(QString) override
    {
        calls << QStringLiteral("unlock");
        co_return;
    }
    void cleanCurrentAccount() override { calls << QStringLiteral("cleanCurrentAccount"); }
    bool isValidPhrase(const QStringList &) const override { return true; }
    QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList, QString) override { co_return MatrixCredentials{}; }
    QCoro::Task<> setMatrixCredentials(QString, QStringList, QString) override { co_return; }
    QCoro::Task<std::optional<WalletAccountRef>> heldSeedAccount(QStringList) override { co_return std::nullopt; }
    QCoro::Task<> connectEverWallet(QString, QString, QString) override { co_return; }
    QStringList calls;
};

class LoginPasswordRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        matrix = env.makeMatrix();
        await(matrix->init());
        auth = std::make_unique<AuthManager>(std::make_shared<EverYes>(), *matrix,
                                             []() -> QCoro::Task<> { co_return; }, Clock::system());
    }

    std::unique_ptr<LoginPasswordBLoC> makeBloc(const QString &server, bool withLocalUnlock = false)
    {
        LoginPasswordRepository::Services services;
        services.authManager = auth.get();
        services.matrix = matrix.get();
        services.initWeb3Di = [this]() -> QCoro::Task<> {
            ++web3Starts;
            co_return;
        };
        services.web3Ready = [] { return true; };
        services.wallet = [this] { return wallet; };
        if (withLocalUnlock) {
            Matrix *accounts = matrix.get();
            SecureBootstrapLocalStorage *keys = &localKeys;
            services.bootstrap = [accounts, keys]() -> std::unique_ptr<ISecureBootstrapRepository> {
                return std::make_unique<SecureBootstrapRepository>(*accounts->client(), *keys);
            };
            services.localRecoveryKey = [keys] { return keys->recoveryKey(); };
        }
        auto bloc = std::make_unique<LoginPasswordBLoC>(std::make_shared<LoginPasswordRepository>(services, server),
                                                        clock);
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this, raw = bloc.get()] { states << raw->stateText(); });
        return bloc;
    }

    void submit(LoginPasswordBLoC &bloc, const QString &user, const QString &password)
    {
        bloc.add(LoginPasswordSubmitEvent{user, password});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::holds_alternative<LoginPasswordSuccess>(bloc.state())
                    || std::holds_alternative<LoginPasswordErrorUserNotFound>(bloc.state())
                    || std::holds_alternative<LoginPasswordErrorUnknown>(bloc.state())
                    || std::holds_alternative<LoginPasswordError>(bloc.state());
            },
            20000));
    }

    static QString localpart(const QString &userId) { return userId.mid(1, userId.indexOf(QLatin1Char(':')) - 1); }

    AccountsEnvironment env;
    std::unique_ptr<Matrix> matrix;
    InMemorySecureStorage keyStore;
    SecureBootstrapLocalStorage localKeys{[this] { return matrix->client()->userId(); }, keyStore};
    std::unique_ptr<AuthManager> auth;
    std::shared_ptr<BoundWallet> wallet = std::make_shared<BoundWallet>();
    FakeClock clock;
    QStringList states;
    int web3Starts = 0;
};

TEST_F(LoginPasswordRepositoryTest, ABoundWalletIsRestoredThenTheScopeSwitchesTwoSecondsLater)
{
    const tesths::TestUser user = AccountsEnvironment::newUser(QStringLiteral("pw"));
    auto bloc = makeBloc(tesths::HomeserverEnv::instance().baseUrl().toString());
    submit(*bloc, localpart(user.userId), user.password);
    EXPECT_EQ(states, QStringList({"LoginPasswordState.processLogin()", "LoginPasswordState.processCheckWallet()",
                                   "LoginPasswordState.processAddWallet()", "LoginPasswordState.processUnlock()",
                                   "LoginPasswordState.success()"}));
    EXPECT_EQ(web3Starts, 1);
    EXPECT_EQ(wallet->calls, QStringList({"userWalletAddress(" + user.userId + ")", "serverSeedPhrase",
                                          "addAccountWallet", "saveCredentials", "unlock"}));
    EXPECT_TRUE(matrix->client()->isLoggedIn());
    QCoreApplication::processEvents();
    EXPECT_NE(auth->userState(), AuthorizedStatus::authorized) << "the success page comes first";
    clock.advance(LoginPasswordBLoC::successHold);
    ASSERT_TRUE(QTest::qWaitFor([&] { return auth->userState() == AuthorizedStatus::authorized; }, 5000));
    EXPECT_FALSE(wallet->calls.contains(QStringLiteral("cleanCurrentAccount"))) << "the restored account stays selected";
}

TEST_F(LoginPasswordRepositoryTest, OnlyTheServersRefusalMarksTheForm)
{
    const tesths::TestUser user = AccountsEnvironment::newUser(QStringLiteral("pw"));
    auto refused = makeBloc(tesths::HomeserverEnv::instance().baseUrl().toString());
    submit(*refused, localpart(user.userId), QStringLiteral("not the password"));
    EXPECT_EQ(refused->stateText(), QStringLiteral("LoginPasswordState.errorUserNotFound()"));

    auto unreachable = makeBloc(QStringLiteral("http://127.0.0.1:9"));
    submit(*unreachable, localpart(user.userId), user.password);
    EXPECT_EQ(unreachable->stateText(), QStringLiteral("LoginPasswordState.errorUnknown()"));
    EXPECT_TRUE(wallet->calls.isEmpty());
}

TEST_F(LoginPasswordRepositoryTest, AnAccountWithoutSecretStorageSignsInWithoutUnlocking)
{
    wallet = nullptr;
    QStringList logged;
    auto log = std::make_unique<test::LogCapture>();
    const tesths::TestUser user = AccountsEnvironment::newUser(QStringLiteral("pw"));
    auto bloc = makeBloc(tesths::HomeserverEnv::instance().baseUrl().toString(), true);
    submit(*bloc, localpart(user.userId), user.password);
    logged << log->texts();
    log.reset();
    EXPECT_EQ(bloc->stateText(), QStringLiteral("LoginPasswordState.success()"));
    EXPECT_EQ(states, QStringList({"LoginPasswordState.processLogin()", "LoginPasswordState.processCheckWallet()",
                                   "LoginPasswordState.processUnlock()", "LoginPasswordState.success()"}))
        << "a wallet layer without its services still unlocks locally";
    EXPECT_TRUE(std::any_of(logged.cbegin(), logged.cend(), [](const QString &line) {
        return line.contains(QStringLiteral("Invalid bootstrap state: "));
    })) << logged.join('\n').toStdString();
    for (const QString &line : logged)
        EXPECT_FALSE(line.contains(user.password)) << line.toStdString();
    // Let the success page's hold end so the sign-in finishes.
    clock.advance(LoginPasswordBLoC::successHold);
    QCoreApplication::processEvents();
}

} // namespace
