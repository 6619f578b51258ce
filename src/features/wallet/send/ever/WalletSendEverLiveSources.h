#pragma once

#include "WalletSendEverSources.h"

#include <TokenWalletRepositoryImpl.h>
#include <TonWalletRepositoryImpl.h>
#include <TransportRepositoryImpl.h>
#include <nft/NftProvider.h>

#include <ValueStream.h>

#include <QPointer>

#include <functional>
#include <map>
#include <memory>

namespace quelt::walletsend {

// The send screens' view of the wallet services for one account: the
// current network and its native coin, the balance of the account's main
// wallet (from the first published state of its subscription on), its
// enabled tokens with their wallets' balances, and its NFT collections.
// Runs on the user-interface thread; the services outlive it.
class WalletSendEverLiveSources final : public WalletSendEverSources {
    Q_OBJECT
public:
    using TokenList = std::optional<QList<TokenContractAsset>>;

    struct Dependencies {
        kestrom::TransportRepositoryImpl &transports;
        kestrom::TonWalletRepositoryImpl &tonWallets;
        kestrom::TokenWalletRepositoryImpl &tokenWallets;
        // The tokens enabled on the account (the assets service's list).
        std::shared_ptr<ValueStream<TokenList>> contracts;
        // None: no NFT collections.
        QPointer<kestrom::NftProvider> nfts;
        std::function<std::optional<QString>(const Address &root)> venomTokenLogo;
    };

    WalletSendEverLiveSources(Dependencies dependencies, Address wallet, QObject *parent = nullptr);
    ~WalletSendEverLiveSources() override;

    bool isVenom() const override;
    QString nativeTicker() const override;
    int nativeDecimals() const override;
    QString nativeIcon() const override;
    std::optional<BigInt> nativeBalance() const override { return m_nativeBalance; }
    std::vector<TokenContractAsset> tokens() const override;
    std::optional<BigInt> tokenBalance(const Address &root) const override;
    std::optional<QString> venomTokenLogo(const Address &root) const override;
    NftCollections collections() const override;
    bool collectionsLoading() const override;

private:
    void onWallets(const kestrom::SharedWalletsMap &wallets);
    void onTokenWallets(const kestrom::SharedTokenWalletsMap &wallets);
    void dropTokenListeners();

    Dependencies m_deps;
    Address m_wallet;
    std::optional<BigInt> m_nativeBalance;
    std::map<Address, BigInt> m_tokenBalances;

    int m_transportListener = -1;
    int m_walletsListener = -1;
    int m_tokensListener = -1;
    std::shared_ptr<kestrom::TonWallet> m_tonWallet;
    int m_stateListener = -1;
    struct TokenListener {
        std::shared_ptr<kestrom::GenericTokenWallet> wallet;
        int id = -1;
    };
    std::map<Address, TokenListener> m_tokenListeners;
};

} // namespace quelt::walletsend
