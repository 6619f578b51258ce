#include "WalletGateAssets.h"

#include "ISynapseEverRepository.h"
#include "TronAccountProvider.h"

#include <QCoroTask>

namespace quelt {

namespace {

room::GateToken gateTokenOf(const WalletToken &token)
{
    room::GateToken out;
    out.chain = token.chain;
    out.address = token.address;
    out.name = token.name;
    out.symbol = token.symbol;
    out.decimals = token.decimals;
    out.balanceText = token.balanceText;
    out.balance = MinorUnits(token.balance.str());
    out.iconUrl = token.iconUrl;
    return out;
}

QCoro::Task<> loadServerChains(std::shared_ptr<ISynapseEverRepository> server, QPointer<WalletGateAssets> assets,
                               std::function<void(QList<UserWalletBlockchain>)> apply)
{
    // Never throws: a failure reads as an empty list.
    QList<UserWalletBlockchain> chains = co_await server->currentServerBlockchains();
    if (assets)
        apply(std::move(chains));
}

} // namespace

QList<room::GateToken> offeredGateTokens(const QList<WalletToken> &everTokens, const QList<WalletToken> &tronTokens,
                                         const QList<UserWalletBlockchain> &serverChains)
{
    const bool ever = serverChains.contains(UserWalletBlockchain::everscale)
        || serverChains.contains(UserWalletBlockchain::venom);
    const bool tron = serverChains.contains(UserWalletBlockchain::tron);
    QList<room::GateToken> out;
    for (const WalletToken &token : mergedWalletTokens(ever ? everTokens : QList<WalletToken>(),
                                                       tron ? tronTokens : QList<WalletToken>(), {}))
        out.append(gateTokenOf(token));
    return out;
}

WalletGateAssets::WalletGateAssets(std::shared_ptr<ISynapseEverRepository> server,
                                   std::shared_ptr<TronAccountProvider> tron, QObject *parent)
    : IGroupGateAssets(parent), m_tron(std::move(tron))
{
    if (m_tron)
        connect(m_tron.get(), &ChainAccountProvider::changed, this, &IGroupGateAssets::changed);
    if (server) {
        QPointer<WalletGateAssets> self(this);
        auto loading = loadServerChains(server, self, [self](QList<UserWalletBlockchain> chains) {
            if (self)
                self->setServerChains(std::move(chains));
        });
        Q_UNUSED(loading);
    }
}

void WalletGateAssets::setServerChains(QList<UserWalletBlockchain> chains)
{
    m_serverChains = std::move(chains);
    emit changed();
}

QList<room::GateToken> WalletGateAssets::tokens() const
{
    if (!m_serverChains)
        return {};
    return offeredGateTokens({}, m_tron ? walletTokensOf(*m_tron) : QList<WalletToken>(), *m_serverChains);
}

} // namespace quelt
