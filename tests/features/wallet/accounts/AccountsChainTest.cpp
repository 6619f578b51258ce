// The Ethereum account on a loopback ganache chain whose accounts come from
// the test phrase (ethers derives the same holder), and the built-in token
// lists checked by independent libraries (ethers for EIP-55, tronweb for
// Base58Check). One process for all cases: they share the chain.

#include "AccountFakes.h"
#include "Await.h"
#include "ChainHttp.h"
#include "EthereumAccountProvider.h"
#include "EthereumRepository.h"
#include "EthereumStorage.h"
#include "InMemorySecureStorage.h"
#include "NodePeer.h"
#include "TokenWhiteLists.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QSignalSpy>

using namespace quelt;
using test::await;

namespace {

const QStringList TestPhrase = QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                                              "abandon abandon about")
                                   .split(u' ');
const QString User = QStringLiteral("@alice:example.org");

class EthereumAccountOnChain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        chain = new test::NodeService(QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/chain.js"),
                                      {QStringLiteral("0"), TestPhrase.join(u' '), QStringLiteral("1337")});
    }
    static void TearDownTestSuite()
    {
        delete chain;
        chain = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(chain->ready().isEmpty()) << chain->error().toStdString();
        auto transport = std::make_shared<chains::HttpJsonRpcTransport>(std::make_shared<chains::ChainHttp>(),
                                                                        QUrl(chain->ready().value("url").toString()));
        repository = std::make_shared<EthereumRepository>(transport);
        secure = std::make_shared<InMemorySecureStorage>();
        registry = std::make_shared<test::FakeRegistry>();
    }

    std::unique_ptr<EthereumAccountProvider> makeProvider()
    {
        return std::make_unique<EthereumAccountProvider>(User, repository, std::make_shared<EthereumStorage>(secure),
                                                         registry, QStringLiteral("https://logos.invalid/"));
    }

    static inline test::NodeService *chain = nullptr;
    std::shared_ptr<EthereumRepository> repository;
    std::shared_ptr<InMemorySecureStorage> secure;
    std::shared_ptr<test::FakeRegistry> registry;
};

TEST_F(EthereumAccountOnChain, AddFollowAndRemove)
{
    auto provider = makeProvider();
    registry->acceptBinding = false;
    EXPECT_FALSE(await(provider->add(TestPhrase)));
    EXPECT_TRUE(provider->serverBindingFailed());
    EXPECT_EQ(registry->bound, QList<UserWalletBlockchain>{UserWalletBlockchain::ethereum});
    // The holder ethers derived and ganache funded with 1000 ether.
    EXPECT_EQ(provider->address(), chain->ready().value("holder").toString());
    EXPECT_EQ(provider->balanceStr(), QStringLiteral("1000.0"));

    const QString token = chain->ready().value("token").toString();
    await(provider->addToken(token));
    ASSERT_EQ(provider->tokens().size(), 1);
    const EthereumToken &followed = provider->tokens().first();
    EXPECT_EQ(followed.name(), QStringLiteral("Quelt Test Token"));
    EXPECT_EQ(followed.symbol(), QStringLiteral("QTT"));
    EXPECT_EQ(followed.decimals(), chains::UInt256(6));
    EXPECT_TRUE(followed.noIcon());
    EXPECT_EQ(provider->tokenBalanceText(followed.address()), QStringLiteral("1000.0"));
    EXPECT_EQ(provider->tokensBalance().value(followed.address()).raw, chains::UInt256(1'000'000'000));

    // A new start reads everything back from the store and the chain.
    auto again = makeProvider();
    await(again->init());
    EXPECT_EQ(again->address(), provider->address());
    ASSERT_EQ(again->tokens().size(), 1);
    EXPECT_EQ(again->tokenBalanceText(followed.address()), QStringLiteral("1000.0"));

    registry->unreachable = true;
    QSignalSpy changed(again.get(), &ChainAccountProvider::changed);
    await(again->remove());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(again->hasAddress());
    EXPECT_TRUE(secure->entries().isEmpty());
}

TEST(BuiltInTokenLists, IndependentLibrariesAcceptEveryAddress)
{
    QStringList ethereum;
    for (const WhiteListEthereumToken &entry : ethereumWhiteList())
        ethereum.append(entry.address);
    const QJsonObject checked =
        test::runNodeScript(QStringLiteral(QUELT_ETHEREUM_PEER_DIR "/checksums.js"), {ethereum.join(u',')});
    EXPECT_EQ(checked.value("checked").toInt(), 69) << checked.value("error").toString().toStdString();
    EXPECT_EQ(checked.value("bad").toArray(), QJsonArray());

    QStringList tron;
    for (const WhiteListTronRow &entry : tronWhiteListRows())
        tron.append(entry.contract);
    const QJsonObject tronChecked =
        test::runNodeScript(QStringLiteral(QUELT_TRON_PEER_DIR "/addresses.js"), {tron.join(u',')});
    EXPECT_EQ(tronChecked.value("checked").toInt(), tron.size()) << tronChecked.value("error").toString().toStdString();
    EXPECT_EQ(tronChecked.value("bad").toArray(), QJsonArray());
}

} // namespace
