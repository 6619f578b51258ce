#pragma once

// The wallet's side of a new group's gate: the tokens the user holds on the
// chains the homeserver supports, as the group wizard offers them.

#include "GroupGateAssets.h"
#include "UserWalletBlockchain.h"
#include "WalletToken.h"
#include "WalletTokensProvider.h"

#include <QPointer>

#include <memory>

namespace quelt {


// The offered tokens among the wallet's: Tron's on a server that lists
// tron; never Ethereum's; Everscale and Venom tokens on a server that lists
// either chain. Sorted by name.
QList<room::GateToken> offeredGateTokens(const QList<WalletToken> &everTokens, const QList<WalletToken> &tronTokens,
                                         const QList<UserWalletBlockchain> &serverChains);

// The gate's side of the cross-chain token list: offers nothing until the
// server's chain list has arrived, then follows the list (the Everscale or
// Venom account's coin and tokens, Tron's; never Ethereum's). The user's NFT
// collections are not offered here.
class WalletGateAssets final : public room::IGroupGateAssets {
    Q_OBJECT
public:
    // Disposes the list with itself.
    explicit WalletGateAssets(std::shared_ptr<WalletTokensProvider> tokens, QObject *parent = nullptr);
    ~WalletGateAssets() override;

    QList<room::GateToken> tokens() const override;
    QMap<QString, NftRoomCollection> nftCollections() const override { return {}; }

private:
    std::shared_ptr<WalletTokensProvider> m_tokens;
};

} // namespace quelt
