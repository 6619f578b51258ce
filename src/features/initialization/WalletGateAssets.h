#pragma once

// The wallet's side of a new group's gate: the tokens the user holds on the
// chains the homeserver supports, as the group wizard offers them.

#include "GroupGateAssets.h"
#include "UserWalletBlockchain.h"
#include "WalletToken.h"

#include <QPointer>

#include <memory>

namespace quelt {

class ISynapseEverRepository;
class TronAccountProvider;

// The offered tokens among the wallet's: Tron's on a server that lists
// tron; never Ethereum's; Everscale and Venom tokens on a server that lists
// either chain. Sorted by name.
QList<room::GateToken> offeredGateTokens(const QList<WalletToken> &everTokens, const QList<WalletToken> &tronTokens,
                                         const QList<UserWalletBlockchain> &serverChains);

// Offers nothing until the server's chain list has arrived, then follows
// the Tron account's changes. The Everscale and Venom wallet accounts and
// the user's NFT collections have no provider in the wallet layer yet: none
// are offered.
class WalletGateAssets final : public room::IGroupGateAssets {
    Q_OBJECT
public:
    WalletGateAssets(std::shared_ptr<ISynapseEverRepository> server, std::shared_ptr<TronAccountProvider> tron,
                     QObject *parent = nullptr);

    QList<room::GateToken> tokens() const override;
    QMap<QString, NftRoomCollection> nftCollections() const override { return {}; }

private:
    void setServerChains(QList<UserWalletBlockchain> chains);

    std::shared_ptr<TronAccountProvider> m_tron;
    std::optional<QList<UserWalletBlockchain>> m_serverChains;
};

} // namespace quelt
