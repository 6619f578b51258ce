// What the send screens read of the real wallet repositories: the native
// balance of the account's wallet, its token wallets' balances and the
// enabled tokens, and the network, on the program's own core against the
// network in memory.

#include <TransferFixture.h>

#include <WalletSendEverLiveSources.h>

#include <QSignalSpy>

namespace quelt::kestrom::transfer_test {
namespace {

using walletsend::WalletSendEverLiveSources;

class SendSourcesOnTheCore : public TransferWithTokens {
protected:
    TokenContractAsset qltAsset() const
    {
        TokenContractAsset asset;
        asset.name = qlt.name;
        asset.symbol = qlt.symbol;
        asset.decimals = qlt.decimals;
        asset.address = qlt.root;
        asset.networkType = QStringLiteral("everscale");
        asset.networkGroup = QStringLiteral("mainnet");
        return asset;
    }
    std::unique_ptr<WalletSendEverLiveSources> sourcesFor(const walletcore::Address &wallet)
    {
        return std::make_unique<WalletSendEverLiveSources>(
            WalletSendEverLiveSources::Dependencies{transports, tonWallets, tokenWallets, contracts, nullptr,
                                                    [](const walletcore::Address &) -> std::optional<QString> {
                                                        return QStringLiteral("https://logos.example.org/qlt.svg");
                                                    }},
            wallet);
    }

    std::shared_ptr<ValueStream<WalletSendEverLiveSources::TokenList>> contracts =
        std::make_shared<ValueStream<WalletSendEverLiveSources::TokenList>>();
};

TEST_F(SendSourcesOnTheCore, BalancesFollowTheSubscribedWalletsOfTheAccount)
{
    const Key key = Key::fromSeedByte(3);
    const walletcore::Address owner = tokenOwner(key, "5000000000");
    auto sources = sourcesFor(owner);
    QSignalSpy changes(sources.get(), &walletsend::WalletSendEverSources::changed);
    EXPECT_EQ(sources->nativeBalance(), std::nullopt) << "nothing before the wallet is subscribed";
    EXPECT_EQ(sources->nativeTicker(), QStringLiteral("EVER"));
    EXPECT_EQ(sources->nativeDecimals(), 9);
    EXPECT_FALSE(sources->isVenom());

    // By address: the token owner's wallet is not at its key's own address.
    run(tonWallets.updateSubscriptions({{assetOf(key, owner), true}}));
    ASSERT_TRUE(pumpUntil([&] { return sources->nativeBalance().has_value(); }));
    EXPECT_EQ(*sources->nativeBalance(), BigInt::fromDecimal("5000000000"));

    run(tokenWallets.subscribeToken(owner, qlt.root));
    ASSERT_TRUE(pumpUntil([&] { return sources->tokenBalance(qlt.root).has_value(); }));
    EXPECT_EQ(*sources->tokenBalance(qlt.root), BigInt::fromDecimal(tip3["balance"].get<std::string>()));
    // Another owner's wallet of the same token is not the account's.
    EXPECT_EQ(sourcesFor(key.address())->tokenBalance(qlt.root), std::nullopt);

    // The enabled tokens come from the assets' list, as it changes.
    EXPECT_TRUE(sources->tokens().empty());
    const int before = changes.count();
    contracts->add(QList<TokenContractAsset>{qltAsset()});
    ASSERT_EQ(sources->tokens().size(), 1u);
    EXPECT_EQ(sources->tokens()[0].symbol, QStringLiteral("QLT"));
    EXPECT_GT(changes.count(), before);

    // Unsubscribing the token drops its balance.
    run(tokenWallets.unsubscribeToken(owner, qlt.root));
    pump();
    EXPECT_EQ(sources->tokenBalance(qlt.root), std::nullopt);
}

TEST_F(SendSourcesOnTheCore, TheNetworkIsReadWhenAsked)
{
    const Key key = Key::fromSeedByte(4);
    auto sources = sourcesFor(key.address());
    QSignalSpy changes(sources.get(), &walletsend::WalletSendEverSources::changed);
    EXPECT_FALSE(sources->isVenom());
    useNetwork(QStringLiteral("venom"), QStringLiteral("venom_mainnet"));
    EXPECT_TRUE(sources->isVenom());
    EXPECT_GT(changes.count(), 0);
    EXPECT_EQ(sources->venomTokenLogo(qlt.root), QStringLiteral("https://logos.example.org/qlt.svg"));
    EXPECT_TRUE(sources->collections().empty()) << "no NFT provider";
    EXPECT_FALSE(sources->collectionsLoading());
}

} // namespace
} // namespace quelt::kestrom::transfer_test
