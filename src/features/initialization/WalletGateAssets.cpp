#include "WalletGateAssets.h"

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

WalletGateAssets::WalletGateAssets(std::shared_ptr<WalletTokensProvider> tokens, QObject *parent)
    : IGroupGateAssets(parent), m_tokens(std::move(tokens))
{
    if (m_tokens)
        connect(m_tokens.get(), &WalletTokensProvider::changed, this, &IGroupGateAssets::changed);
}

WalletGateAssets::~WalletGateAssets()
{
    if (m_tokens)
        m_tokens->dispose();
}

QList<room::GateToken> WalletGateAssets::tokens() const
{
    if (!m_tokens || !m_tokens->serverChains())
        return {};
    // The provider has kept only the server's chains and sorted them.
    QList<room::GateToken> out;
    for (const WalletToken &token : m_tokens->tokens())
        if (token.chain != UserWalletBlockchain::ethereum)
            out.append(gateTokenOf(token));
    return out;
}

} // namespace quelt
