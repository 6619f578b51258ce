// The sign-in flows' wallet steps over the running wallet layer and the test
// homeserver's extension: the phrase kept sealed under the login password,
// the seeds and accounts the wallet holds, and the bound address.

#include "WalletLayerOnHomeserver.h"

#include <CryptoUtil.h>
#include <ILoginWallet.h>
#include <SecureBytes.h>

#include <gtest/gtest.h>

namespace quelt::test {
namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

class WalletLoginOnTheHomeserver : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString failed = layer.start(QStringLiteral("login"));
        if (!failed.isEmpty())
            GTEST_SKIP() << failed.toStdString();
        wallet = layer.app.resolveOrNull<ILoginWallet>();
        ASSERT_TRUE(wallet) << "the wallet layer registered no sign-in steps";
    }

    WalletLayerOnHomeserver layer;
    std::shared_ptr<ILoginWallet> wallet;
};

// Password sign-in: the homeserver's copy of the phrase opens with the
// login password only; the phrase's key becomes the wallet's, and the
// wallet then holds the account and gives the same words back.
TEST_F(WalletLoginOnTheHomeserver, TheKeptPhraseOpensWithTheLoginPasswordAndItsKeyJoinsTheWallet)
{
    const QString password = layer.user.password;
    const QByteArray sealed =
        CryptoUtil::encrypt(Phrase.join(u' '), crypto::SecureBytes::fromUtf8(password));
    layer.extension.keepSeedPhrase(layer.user.userId, QString::fromLatin1(sealed.toBase64()));
    EXPECT_EQ(await(wallet->serverSeedPhrase(password)), Phrase);
    EXPECT_ANY_THROW(await(wallet->serverSeedPhrase(QStringLiteral("not the password"))));

    EXPECT_TRUE(wallet->isValidPhrase(Phrase));
    QStringList broken = Phrase;
    broken.last() = QStringLiteral("opinions");
    EXPECT_FALSE(wallet->isValidPhrase(broken));

    EXPECT_FALSE(await(wallet->heldSeedAccount(Phrase)));
    const WalletAccountRef added = await(wallet->addAccountWallet(password, Phrase));
    EXPECT_EQ(added.publicKey, CryptoUtil::getKeyPair(Phrase).publicKey);
    EXPECT_TRUE(wallet->holdsAccount(added.address));
    EXPECT_FALSE(wallet->holdsAccount(QStringLiteral("0:") + QString(64, QLatin1Char('2'))));
    const auto held = await(wallet->heldSeedAccount(Phrase));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->address, added.address);
    EXPECT_EQ(await(wallet->exportSeedPhrase(added.address, password)), Phrase);

    // Bound with a proof, then found by the user id; the backup of the chat
    // login reads back with the phrase.
    EXPECT_FALSE(await(wallet->userWalletAddress(layer.user.userId)));
    await(wallet->connectEverWallet(added.address, password, added.publicKey));
    EXPECT_EQ(await(wallet->userWalletAddress(layer.user.userId)), std::optional<QString>(added.address));
    await(wallet->saveCredentials(password, Phrase));
    const MatrixCredentials login =
        await(wallet->getMatrixCredentials(Phrase, tesths::HomeserverEnv::instance().baseUrl().host()));
    EXPECT_EQ(login.userId, layer.user.userId);
    EXPECT_EQ(login.userPassword, password);
}

// What the homeserver keeps may be damaged: every such phrase is refused,
// none reaches the wallet.
TEST_F(WalletLoginOnTheHomeserver, ADamagedKeptPhraseIsRefused)
{
    const QString password = layer.user.password;
    const crypto::SecureBytes key = crypto::SecureBytes::fromUtf8(password);
    QByteArray altered = CryptoUtil::encrypt(Phrase.join(u' '), key);
    altered[altered.size() - 1] = char(altered[altered.size() - 1] ^ 1);
    const std::vector<std::pair<const char *, QString>> kept{
        {"not Base64", QStringLiteral("%%% not base64 %%%")},
        {"shorter than a box", QString::fromLatin1(QByteArray(20, 'x').toBase64())},
        {"altered", QString::fromLatin1(altered.toBase64())},
        {"sealed under another password",
         QString::fromLatin1(CryptoUtil::encrypt(Phrase.join(u' '), crypto::SecureBytes::fromUtf8(QStringLiteral("x")))
                                 .toBase64())},
        {"empty", QString()},
    };
    for (const auto &[name, value] : kept) {
        SCOPED_TRACE(name);
        layer.extension.keepSeedPhrase(layer.user.userId, value);
        EXPECT_ANY_THROW(await(wallet->serverSeedPhrase(password)));
    }
}

} // namespace
} // namespace quelt::test
