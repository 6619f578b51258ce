#pragma once

#include <WalletSendBLoC.h>

#include <QObject>

#include <optional>
#include <vector>

namespace quelt::walletsend {

// What the send screens of an Everscale/Venom account read besides the
// flow: the network, the native coin, the account's tokens with their
// balances and its NFT collections. `changed` fires on any change.
class WalletSendEverSources : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WalletSendEverSources() override = default;

    virtual bool isVenom() const = 0;
    // The native coin's ticker (its symbol and name), decimals and icon
    // reference ("assets/native_token_default.svg" without one).
    virtual QString nativeTicker() const = 0;
    virtual int nativeDecimals() const = 0;
    virtual QString nativeIcon() const = 0;
    // Minor units; none until the first balance arrives.
    virtual std::optional<BigInt> nativeBalance() const = 0;

    // The account's token contracts, in the order the assets list them.
    virtual std::vector<TokenContractAsset> tokens() const = 0;
    virtual std::optional<BigInt> tokenBalance(const Address &root) const = 0;
    // The built-in Venom token table's logo for a root, when it has one.
    virtual std::optional<QString> venomTokenLogo(const Address &root) const = 0;

    // The account's NFT collections, none while they load.
    virtual NftCollections collections() const = 0;
    virtual bool collectionsLoading() const = 0;

signals:
    void changed();
};

} // namespace quelt::walletsend
