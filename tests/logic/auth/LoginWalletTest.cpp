// Seed-phrase sign-in on the test homeserver, with the wallet's side
// scripted and an independent client (matrix-nio) signed in to the same
// account before the password changes.

#include "LoginWalletBLoC.h"
#include "LoginWalletRepository.h"
#include "MatrixUserName.h"
#include "MatrixClient.h"
#include "NioPeer.h"
#include "TestHomeserver.h"

#include "Clock.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "Logger.h"
#include "QtGTestPrinters.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

using namespace quelt;
using namespace std::chrono_literals;
using quelt::matrix::test::NioPeer;

namespace {

const QStringList kPhrase = QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion")
                                .split(QLatin1Char(' '));

// The server's encrypted copy of the credentials and the wallet core, kept
// in memory: what the wallet services will do is not under test here.
class ScriptedWallet final : public ILoginWallet {
public:
    QCoro::Task<std::optional<QString>> userWalletAddress(QString) override { co_return std::nullopt; }
    bool holdsAccount(const QString &) const override { return false; }
    QCoro::Task<QStringList> serverSeedPhrase(QString) override { throw std::runtime_error("none"); }
    QCoro::Task<QStringList> exportSeedPhrase(QString, QString) override { throw std::runtime_error("none"); }
    QCoro::Task<WalletAccountRef> addAccountWallet(QString password, QStringList words) override
    {
        calls << QStringLiteral("addAccountWallet");
        walletPassword = password;
        held = words;
        co_return WalletAccountRef{QStringLiteral("0:added"), QStringLiteral("pk-added")};
    }
    QCoro::Task<> addDefaultEverTokens(QString address) override
    {
        calls << QStringLiteral("addDefaultEverTokens(%1)").arg(address);
        co_return;
    }
    QCoro::Task<> saveCredentials(QString, QStringList) override { co_return; }
    QCoro::Task<> unlock(QString password) override
    {
        calls << QStringLiteral("unlock");
        unlockedWith = password;
        co_return;
    }
    void cleanCurrentAccount() override {}
    bool isValidPhrase(const QStringList &words) const override { return words.size() == 12; }
    QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList words, QString) override
    {
        if (words != kPhrase || !stored)
            throw MatrixCredentialsException(MatrixCredentialsException::Type::seedNotFound, "no credentials");
        // A copy: co_return of an lvalue moves from it.
        const MatrixCredentials copy = *stored;
        co_return copy;
    }
    QCoro::Task<> setMatrixCredentials(QString password, QStringList, QString userId) override
    {
        calls << QStringLiteral("setMatrixCredentials");
        if (storeFails)
            throw std::runtime_error("secrets refused");
        stored = MatrixCredentials{userId, password};
        co_return;
    }
    QCoro::Task<std::optional<WalletAccountRef>> heldSeedAccount(QStringList words) override
    {
        if (held != words)
            co_return std::nullopt;
        co_return WalletAccountRef{QStringLiteral("0:held"), QStringLiteral("pk-held")};
    }
    QCoro::Task<> connectEverWallet(QString address, QString, QString publicKey) override
    {
        calls << QStringLiteral("connectEverWallet(%1, %2)").arg(address, publicKey);
        co_return;
    }

    std::optional<MatrixCredentials> stored;
    bool storeFails = false;
    QStringList held;
    QStringList calls;
    QString walletPassword;
    QString unlockedWith;
};

class LoginWalletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.setServerName(QStringLiteral("localhost:8448"));
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(server.createUser(QStringLiteral("u"), QStringLiteral("old password")));
        wallet->stored = MatrixCredentials{QStringLiteral("@u:localhost:8448"), QStringLiteral("old password")};
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("seed");
        config.startSyncAfterLogin = false;
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());

        LoginWalletRepository::Services services;
        services.initWeb3Di = []() -> QCoro::Task<> { co_return; };
        services.web3Ready = [] { return true; };
        services.wallet = [this] { return wallet; };
        matrix::MatrixClient *signingIn = client.get();
        const QUrl base = server.baseUrl();
        services.loginSilent = [signingIn, base, this](QString user, QString password, QString) {
            logins << user;
            return [](matrix::MatrixClient *c, QUrl url, QString u, QString p) -> QCoro::Task<> {
                co_await c->checkHomeserver(url);
                co_await c->loginWithPassword(u, p, QStringLiteral("Quelt: linux v(test)"));
            }(signingIn, base, user, password);
        };
        services.changePassword = [signingIn](QString newPassword, QString oldPassword) {
            return signingIn->changePassword(newPassword, oldPassword);
        };
        services.updateAuthStatus = [this] { ++switches; };
        repository = std::make_shared<LoginWalletRepository>(std::move(services), server.baseUrl().toString());
        bloc = std::make_unique<LoginWalletBLoC>(repository, clock);
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states << bloc->stateText(); });
    }

    void dispatch(LoginWalletEvent event)
    {
        bloc->add(std::move(event));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return !std::holds_alternative<LoginWalletSeedProcess>(bloc->state())
                    && !std::holds_alternative<LoginWalletProcess>(bloc->state())
                    && !std::holds_alternative<LoginWalletInit>(bloc->state());
            },
            20000));
    }

    // A password login straight at the server, outside the client under test.
    bool canSignIn(const QString &password)
    {
        QNetworkAccessManager network;
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/_matrix/client/v3/login"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QJsonObject body{{"type", "m.login.password"},
                               {"identifier", QJsonObject{{"type", "m.id.user"}, {"user", "u"}}},
                               {"password", password}};
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return false;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    tesths::TestHomeserver server;
    matrix::QtHttpTransport transport;
    FakeClock clock;
    std::shared_ptr<ScriptedWallet> wallet = std::make_shared<ScriptedWallet>();
    std::unique_ptr<matrix::MatrixClient> client;
    std::shared_ptr<LoginWalletRepository> repository;
    std::unique_ptr<LoginWalletBLoC> bloc;
    QStringList states;
    QStringList logins;
    int switches = 0;
};

TEST_F(LoginWalletTest, ThePhraseSignsInUnderANewPasswordAndAnotherClientStaysSignedIn)
{
    if (const QString reason = NioPeer::unavailableReason(); !reason.isEmpty())
        GTEST_SKIP() << reason.toStdString();
    NioPeer peer;
    ASSERT_TRUE(peer.start());
    const QJsonObject before = peer.call(QStringLiteral("login"), {{"base_url", server.baseUrl().toString()},
                                                                  {"user", "u"}, {"password", "old password"}});
    ASSERT_TRUE(before.value("ok").toBool()) << peer.diagnostics().toStdString();
    EXPECT_EQ(before.value("user_id").toString(), QStringLiteral("@u:localhost:8448"));

    QStringList logged;
    auto log = std::make_unique<test::LogCapture>();
    dispatch(LoginWalletInitEvent{});
    ASSERT_EQ(bloc->stateText(), QStringLiteral("LoginWalletState.seed()"));
    dispatch(LoginWalletSubmitSeedEvent{kPhrase});
    ASSERT_TRUE(std::holds_alternative<LoginWalletPassword>(bloc->state())) << bloc->stateText().toStdString();
    const MatrixCredentials credentials = std::get<LoginWalletPassword>(bloc->state()).matrixCredentials;
    dispatch(LoginWalletSubmitPasswordEvent{kPhrase, credentials, QStringLiteral("new password")});
    logged << log->texts();
    log.reset();
    ASSERT_EQ(bloc->stateText(), QStringLiteral("LoginWalletState.success()"));

    EXPECT_EQ(logins, QStringList{QStringLiteral("u")}) << "the name is what precedes the first colon";
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(client->userId(), QStringLiteral("@u:localhost:8448"));
    ASSERT_TRUE(wallet->stored.has_value());
    // The backup is written again under the whole user id, the server's
    // port included, with the new password.
    EXPECT_EQ(wallet->stored->userId, QStringLiteral("@u:localhost:8448"));
    EXPECT_EQ(wallet->stored->userPassword, QStringLiteral("new password"));
    EXPECT_EQ(wallet->walletPassword, QStringLiteral("new password"));
    EXPECT_EQ(wallet->unlockedWith, QStringLiteral("new password"));
    EXPECT_EQ(wallet->calls, QStringList({"setMatrixCredentials", "addAccountWallet", "connectEverWallet(0:added, pk-added)",
                                          "addDefaultEverTokens(0:added)", "unlock"}));

    EXPECT_EQ(switches, 0);
    clock.advance(LoginWalletBLoC::successHold);
    QCoreApplication::processEvents();
    EXPECT_EQ(switches, 1);

    EXPECT_TRUE(peer.call(QStringLiteral("sync")).value("ok").toBool()) << "the other device stays signed in";
    EXPECT_FALSE(canSignIn(QStringLiteral("old password")));
    EXPECT_TRUE(canSignIn(QStringLiteral("new password")));
    NioPeer late;
    ASSERT_TRUE(late.start());
    EXPECT_FALSE(late.call(QStringLiteral("login"), {{"base_url", server.baseUrl().toString()}, {"user", "u"},
                                                     {"password", "old password"}})
                     .value("ok")
                     .toBool())
        << "the independent client is refused the old password too";

    for (const QString &text : states + logged) {
        EXPECT_FALSE(text.contains(QStringLiteral("password"), Qt::CaseSensitive)
                     && (text.contains(QStringLiteral("old password")) || text.contains(QStringLiteral("new password"))))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("powder"))) << text.toStdString();
    }
}

// The phrase must keep signing in: a refused password change leaves the
// backup alone, and a backup that cannot be written puts the old password
// back.
TEST_F(LoginWalletTest, AFailedChangeOrStoreLeavesTheOldPasswordUnderThePhrase)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        bool backupWritten; // tried, and refused
    };
    const Case cases[] = {
        {"the server refuses the new password",
         [this] {
             server.failNext(QStringLiteral("POST"), QStringLiteral("/account/password$"), 403,
                             QJsonObject{{"errcode", "M_FORBIDDEN"}, {"error", "Password too weak"}});
         },
         false},
        {"the backup is not written", [this] { wallet->storeFails = true; }, true},
    };
    dispatch(LoginWalletInitEvent{});
    dispatch(LoginWalletSubmitSeedEvent{kPhrase});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        wallet->calls.clear();
        c.arrange();
        dispatch(LoginWalletSubmitPasswordEvent{kPhrase, *wallet->stored, QStringLiteral("new password")});
        ASSERT_TRUE(std::holds_alternative<LoginWalletError>(bloc->state())) << bloc->stateText().toStdString();
        EXPECT_EQ(std::get<LoginWalletError>(bloc->state()).error.type(), LoginWalletExceptionType::unknown);
        EXPECT_TRUE(canSignIn(QStringLiteral("old password"))) << "the phrase's stored password still signs in";
        EXPECT_FALSE(canSignIn(QStringLiteral("new password")));
        EXPECT_EQ(wallet->stored->userPassword, QStringLiteral("old password"));
        EXPECT_EQ(wallet->calls.contains(QStringLiteral("setMatrixCredentials")), c.backupWritten);
        EXPECT_FALSE(wallet->calls.contains(QStringLiteral("addAccountWallet"))) << "nothing goes on after it";
    }
}

TEST_F(LoginWalletTest, PhrasesAndIdsThatCannotSignIn)
{
    dispatch(LoginWalletInitEvent{});

    dispatch(LoginWalletSubmitSeedEvent{kPhrase.mid(0, 11)});
    ASSERT_TRUE(std::holds_alternative<LoginWalletSeedError>(bloc->state()));
    EXPECT_EQ(std::get<LoginWalletSeedError>(bloc->state()).error.type(), LoginWalletExceptionType::invalidSeed);

    QStringList other = kPhrase;
    std::swap(other[0], other[1]);
    dispatch(LoginWalletSubmitSeedEvent{other});
    ASSERT_TRUE(std::holds_alternative<LoginWalletSeedError>(bloc->state()));
    EXPECT_EQ(std::get<LoginWalletSeedError>(bloc->state()).error.type(), LoginWalletExceptionType::seedNotFound);

    for (const QString &id : {QStringLiteral("@u"), QStringLiteral("@:localhost"), QStringLiteral("@u:")}) {
        SCOPED_TRACE(id.toStdString());
        dispatch(LoginWalletSubmitPasswordEvent{kPhrase, MatrixCredentials{id, QStringLiteral("old password")},
                                                QStringLiteral("new password")});
        ASSERT_TRUE(std::holds_alternative<LoginWalletError>(bloc->state()));
        EXPECT_EQ(std::get<LoginWalletError>(bloc->state()).error.type(), LoginWalletExceptionType::unknown);
    }
    EXPECT_TRUE(logins.isEmpty()) << "nothing is sent for an id that does not split";
    EXPECT_TRUE(wallet->calls.isEmpty()) << "nor is the backup written";

    server.failNext(QStringLiteral("POST"), QStringLiteral("/login$"), 429, QJsonObject{{"errcode", "M_LIMIT_EXCEEDED"}});
    dispatch(LoginWalletSubmitPasswordEvent{kPhrase, *wallet->stored, QStringLiteral("new password")});
    ASSERT_TRUE(std::holds_alternative<LoginWalletError>(bloc->state()));
    const LoginWalletException &limited = std::get<LoginWalletError>(bloc->state()).error;
    EXPECT_EQ(limited.type(), LoginWalletExceptionType::limitExceeded);
    EXPECT_EQ(limited.waitMs(), 200'000);
}

TEST(LoginWalletRepositoryNames, TheNameIsWhatPrecedesTheFirstColon)
{
    struct Case {
        const char *userId;
        const char *name; // nullptr: it does not split
    };
    const Case cases[] = {
        {"@u:host:8448", "u"}, {"@alice:example.org", "alice"}, {"bob:example.org", "bob"},
        {"@alice", nullptr},   {"@:host", nullptr},             {"@u:", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.userId);
        if (c.name)
            EXPECT_EQ(matrixUserName(QString::fromLatin1(c.userId)), QString::fromLatin1(c.name));
        else
            EXPECT_THROW(matrixUserName(QString::fromLatin1(c.userId)), std::invalid_argument);
    }
}

} // namespace
