// The manage actions' view model as the application builds it, over the
// wallet layer as the application starts it (a loopback network in memory,
// the test homeserver with its blockchain extension): the phrase of the
// current account shows only with the wallet password, and removing the
// wallet takes the secrets and the address off the homeserver and the
// account off this device.

#include "WalletLayerOnHomeserver.h"
#include "WalletManageModel.h"

#include <ISynapseEverRepository.h>
#include <ViewModelFactories.h>
#include <current/CurrentServices.h>

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

TEST(WalletManageOnTheWalletLayer, ThePhraseNeedsThePasswordAndRemovingLeavesNoWallet)
{
    WalletLayerOnHomeserver layer;
    const QString failed = layer.start(QStringLiteral("walletmanage"));
    if (!failed.isEmpty())
        GTEST_SKIP() << failed.toStdString();

    // As adding a wallet does: the key, its account as the current one, the
    // address bound and the secrets kept on the homeserver.
    const auto added = layer.addCurrentWallet(Phrase);
    ASSERT_TRUE(added.has_value());
    const walletcore::Address address = *added;
    await(layer.provider->setCurrentActiveAccount(address));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return layer.provider->currentAccount().has_value(); }, 20s));
    layer.extension.bind(layer.user.userId, address.toRaw());
    await(layer.app.resolve<ISynapseEverRepository>()->setSecrets(QStringLiteral("{\"sealed\":\"x\"}")));
    ASSERT_TRUE(layer.extension.secrets(layer.user.userId).has_value());

    ViewModelFactories factories;
    wallet::WalletManageModel::registerFactory(factories);
    std::unique_ptr<QObject> made = factories.create(wallet::WalletManageModel::factoryName, layer.app);
    auto *model = qobject_cast<wallet::WalletManageModel *>(made.get());
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->hasAccount());
    EXPECT_TRUE(model->hasSeed());

    QSignalSpy refused(model, &wallet::WalletManageModel::failed);
    QSignalSpy exported(model, &wallet::WalletManageModel::seedExported);
    model->exportSeed(QStringLiteral("not the password"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !refused.isEmpty(); }, 20s));
    EXPECT_TRUE(model->exportedWords().isEmpty());
    model->exportSeed(QStringLiteral("pw"));
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !exported.isEmpty(); }, 20s));
    EXPECT_EQ(model->exportedWords(), Phrase);
    model->forgetSeed();

    QSignalSpy finished(model, &wallet::WalletManageModel::removalFinished);
    ASSERT_NE(model->removeWallet(), nullptr);
    ASSERT_TRUE(QmlTestHelper::waitFor([&] { return !finished.isEmpty(); }, 30s));
    EXPECT_EQ(finished.at(0).at(0).toStringList(), QStringList());
    EXPECT_FALSE(layer.provider->currentAccount().has_value());
    EXPECT_FALSE(model->hasAccount());
    EXPECT_FALSE(model->removing());
    EXPECT_FALSE(layer.extension.binding(layer.user.userId).has_value());
    EXPECT_FALSE(layer.extension.secrets(layer.user.userId).has_value());
}

} // namespace
} // namespace quelt::test
