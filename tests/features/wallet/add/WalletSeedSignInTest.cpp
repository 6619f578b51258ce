// Signing in with the seed phrase over the running wallet layer and the test
// homeserver's extension, as the sign-in screen's flow does it: the chat login
// kept under the phrase when the wallet was imported (on another device) is
// read back with the phrase alone, on a new account's client that knows no
// homeserver yet, and the account signs in with it and gets the wallet; a
// phrase the server keeps nothing for is told apart from a wrong one.

#include "WalletLayerOnHomeserver.h"

#include <CryptoUtil.h>
#include <ILoginWallet.h>
#include <LoginWalletBLoC.h>
#include <LoginWalletRepository.h>

#include <QUuid>

#include <gtest/gtest.h>

namespace quelt::test {
namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

class SeedSignInOnTheHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString failed = layer.start(QStringLiteral("seedin"));
        if (!failed.isEmpty())
            GTEST_SKIP() << failed.toStdString();
        wallet = layer.app.resolveOrNull<ILoginWallet>();
        ASSERT_TRUE(wallet) << "the wallet layer registered no sign-in steps";
    }

    // The sign-in screen's repository for the server the user chose, over
    // the program's accounts manager.
    std::unique_ptr<LoginWalletRepository> signInRepository()
    {
        LoginWalletRepository::Services services;
        std::shared_ptr<ILoginWallet> steps = wallet;
        services.web3Ready = [] { return true; };
        services.wallet = [steps] { return steps; };
        Matrix *accounts = layer.accounts.get();
        services.loginSilent = [accounts](QString userName, QString password, QString server) {
            return [](Matrix *m, QString u, QString p, QString s) -> QCoro::Task<> {
                co_await m->login(u, p, s);
            }(accounts, userName, password, server);
        };
        services.changePassword = [accounts](QString newPassword, QString oldPassword) {
            return accounts->changePassword(oldPassword, newPassword);
        };
        return std::make_unique<LoginWalletRepository>(std::move(services), server());
    }

    // As the sign-in screens name it: the server's address.
    static QString server() { return tesths::HomeserverEnv::instance().baseUrl().toString(QUrl::StripTrailingSlash); }

    // Signed out, then a new account is being added: its client has no
    // homeserver of its own.
    void signOutAndAddAnAccount()
    {
        await(layer.accounts->logout());
        await(layer.accounts->addClient());
        ASSERT_TRUE(layer.accounts->client()->homeserver().isEmpty());
        ASSERT_FALSE(layer.accounts->client()->isLoggedIn());
    }

    WalletLayerOnHomeserver layer;
    std::shared_ptr<ILoginWallet> wallet;
};

TEST_F(SeedSignInOnTheHomeserver, TheLoginKeptAtImportSignsInWithThePhraseAlone)
{
    const QString password = layer.user.password;
    // The wallet was imported on another device: the server keeps the chat
    // login sealed under the phrase; this device holds no seed.
    await(wallet->setMatrixCredentials(password, Phrase, layer.user.userId));
    ASSERT_TRUE(layer.extension.secrets(layer.user.userId).has_value());
    ASSERT_FALSE(await(wallet->heldSeedAccount(Phrase)));
    signOutAndAddAnAccount();

    auto repository = signInRepository();
    await(repository->init());
    const MatrixCredentials found = await(repository->fetchMatrixCredentials(Phrase));
    EXPECT_EQ(found.userId, layer.user.userId);
    // The flow signs in with the kept password and sets the one the user chose.
    const QString chosen = QStringLiteral("chosen-") + QUuid::createUuid().toString(QUuid::Id128);
    await(repository->login(found, chosen, Phrase));
    matrix::MatrixClient *client = layer.accounts->client();
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(client->userId(), layer.user.userId);
    // The phrase's wallet is on this device now and bound to the account.
    const auto held = await(wallet->heldSeedAccount(Phrase));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->publicKey, CryptoUtil::getKeyPair(Phrase).publicKey);
    const auto binding = layer.extension.binding(layer.user.userId);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->address, held->address);
    // The kept login follows the new password, so the phrase signs in again.
    const MatrixCredentials kept = await(wallet->getMatrixCredentials(Phrase, server()));
    EXPECT_EQ(kept.userId, layer.user.userId);
    EXPECT_EQ(kept.userPassword, chosen);
}

// The server keeps no login for a phrase that never imported a wallet
// there: the screen is told so ("seedNotFound"), not that the words are
// wrong; words that are no phrase are "invalidSeed".
TEST_F(SeedSignInOnTheHomeserver, APhraseTheServerKeepsNoLoginForIsToldApart)
{
    signOutAndAddAnAccount();
    auto repository = signInRepository();
    await(repository->init());
    const auto typeOf = [&repository](const QStringList &words) -> std::optional<LoginWalletExceptionType> {
        try {
            await(repository->fetchMatrixCredentials(words));
        } catch (const LoginWalletException &failure) {
            return failure.type();
        }
        return std::nullopt;
    };
    EXPECT_EQ(typeOf(Phrase), std::optional(LoginWalletExceptionType::seedNotFound));
    QStringList broken = Phrase;
    broken.last() = QStringLiteral("opinions");
    EXPECT_EQ(typeOf(broken), std::optional(LoginWalletExceptionType::invalidSeed));
    EXPECT_FALSE(layer.accounts->client()->isLoggedIn());
}

} // namespace
} // namespace quelt::test
