// The wallet home's view of the Everscale/Venom account over the wallet
// layer as the application starts it (a loopback network in memory, the
// test homeserver with its blockchain extension): the current account's
// address, its coin's balance from the network, and the NFT state holder
// pointed at the account.

#include "EverHoldings.h"
#include "WalletLayerOnHomeserver.h"

#include <AccountsStorage.h>
#include <SeedKeyRepositoryImpl.h>
#include <current/CurrentServices.h>
#include <nft/NftProvider.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace quelt::test {
namespace {

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

TEST(WalletHomeOnTheWalletLayer, TheCurrentAccountAndItsCoinBalanceReachTheHome)
{
    WalletLayerOnHomeserver layer;
    const QString failed = layer.start(QStringLiteral("wallethome"));
    if (!failed.isEmpty())
        GTEST_SKIP() << failed.toStdString();
    auto holdings = layer.app.resolve<IEverHoldingsSource>();
    EXPECT_FALSE(holdings->holdings().has_value()) << "no account yet";
    EXPECT_FALSE(holdings->isVenom());

    // As adding a wallet does: the key, then its account as the current one.
    const auto added = layer.addCurrentWallet(Phrase);
    ASSERT_TRUE(added.has_value());
    const walletcore::Address address = *added;
    layer.network.setBalance(*walletcore::StdAddress::parseRaw(address.toRaw().toStdString()),
                             walletcore::BigInt::fromDecimal("2500000000"));
    await(layer.provider->setCurrentActiveAccount(address));

    std::optional<EverHoldings> shown;
    ASSERT_TRUE(QmlTestHelper::waitFor([&] {
        shown = holdings->holdings();
        return shown && shown->native.balanceText == QStringLiteral("2.5");
    }, 30s)) << (shown ? shown->native.balanceText.value_or("none").toStdString() : "no holdings");
    EXPECT_EQ(walletcore::Address(shown->address), address);
    EXPECT_EQ(shown->native.symbol, QStringLiteral("EVER"));
    EXPECT_EQ(shown->native.balanceMinor, QStringLiteral("2500000000"));
    EXPECT_EQ(layer.app.resolve<kestrom::NftProvider>()->account(), address);
}

} // namespace
} // namespace quelt::test
