// Linking Ethereum through the manage actions on a loopback ganache chain
// funded for the test phrase: the account linked is the one ethers derives
// from the phrase, and the chain answers its balance.

#include "AccountFakes.h"
#include "ChainHttp.h"
#include "EthereumAccountProvider.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "ManageFakes.h"
#include "NodePeer.h"
#include "WalletManageModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace quelt;
using namespace quelt::wallet;

namespace quelt::test {
namespace {

// Both attempts run on one model and one provider, so the refused password must leave nothing
// linked and must not block the accepted one that follows.
TEST(ManageOnChain, TheRightPasswordLinksTheAccountEthersDerives)
{
    NodeService chain(QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/chain.js"),
                      {QStringLiteral("0"), TestPhrase.join(u' '), QStringLiteral("1337")});
    ASSERT_FALSE(chain.ready().isEmpty()) << chain.error().toStdString();
    auto transport = std::make_shared<chains::HttpJsonRpcTransport>(std::make_shared<chains::ChainHttp>(),
                                                                    QUrl(chain.ready().value("url").toString()));
    auto provider = std::shared_ptr<EthereumAccountProvider>(new EthereumAccountProvider(
        QStringLiteral("@alice:example.org"), std::make_shared<EthereumRepository>(transport),
        std::make_shared<EthereumStorage>(std::make_shared<InMemorySecureStorage>()), std::make_shared<FakeRegistry>(),
        QStringLiteral("https://logos.invalid/")));

    ManageSetup setup;
    WalletManageModel::Sources sources = setup.sources();
    // Only the Ethereum link is real. The seed export stays the fake one, so RightPassword alone
    // decides whether the phrase comes out, and the Tron link keeps a raw pointer to the clock in
    // `setup`, which must outlive the model.
    sources.ethereum = WalletManageModel::linkTo(provider);
    // Drops the fake clock from the model, since nothing in this test moves it forward.
    sources.clock.reset();
    WalletManageModel model(std::move(sources));
    QSignalSpy invalid(&model, &WalletManageModel::invalidPassword);
    QSignalSpy finished(&model, &WalletManageModel::addFinished);

    EXPECT_EQ(model.offeredChains({"ever", "ethereum", "tron"}), (QStringList{"ethereum", "tron"}));
    model.addAccount(QStringLiteral("ethereum"), QStringLiteral("wrong"));
    // wait() sees only signals emitted after it is called, so a refusal already emitted during
    // addAccount has to be looked for in the spy first.
    ASSERT_TRUE(!invalid.isEmpty() || invalid.wait(5000));
    EXPECT_FALSE(provider->hasAddress());

    model.addAccount(QStringLiteral("ethereum"), RightPassword);
    ASSERT_TRUE(finished.wait(60'000));
    // Entry 0 is the first addFinished since the spy was made, so a false one left by the refused
    // attempt would show up here.
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(provider->address(), chain.ready().value("holder").toString());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("1000.0"));
    EXPECT_TRUE(model.ethereumLinked());
    EXPECT_EQ(model.offeredChains({"ever", "ethereum", "tron"}), QStringList{"tron"});
}

} // namespace
} // namespace quelt::test
