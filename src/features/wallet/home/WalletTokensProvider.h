#pragma once

#include "EverHoldings.h"
#include "UserWalletBlockchain.h"
#include "WalletToken.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

namespace quelt {

class ISynapseEverRepository;
class EthereumAccountProvider;
class TronAccountProvider;

// The user's tokens over the chains the homeserver supports, as one list:
// the Everscale/Venom coin and enabled tokens of the current account, TRX
// and the followed TRC-20 tokens, ETH and the followed ERC-20 tokens, each
// with its balance. Asks the homeserver for its chains once, when made; each
// chain's list then follows its source until dispose(). Any source may be
// absent: its chain's list stays empty.
class WalletTokensProvider : public QObject {
    Q_OBJECT
public:
    WalletTokensProvider(std::shared_ptr<ISynapseEverRepository> server,
                         std::shared_ptr<EthereumAccountProvider> ethereum, std::shared_ptr<TronAccountProvider> tron,
                         std::shared_ptr<IEverHoldingsSource> ever, QObject *parent = nullptr);
    ~WalletTokensProvider() override;

    // Everscale/Venom, then Tron, then Ethereum, sorted by name in UTF-16
    // code-unit order.
    QList<WalletToken> tokens() const;
    // The chains the homeserver answered; none before its answer.
    const std::optional<QList<UserWalletBlockchain>> &serverChains() const { return m_serverChains; }
    bool isVenom() const { return m_isVenom; }

    // Stops following every source; later answers change nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    void start(QList<UserWalletBlockchain> chains);
    void rebuildEver();
    void rebuildTron();
    void rebuildEthereum();

    std::shared_ptr<ISynapseEverRepository> m_server;
    std::shared_ptr<EthereumAccountProvider> m_ethereum;
    std::shared_ptr<TronAccountProvider> m_tron;
    std::shared_ptr<IEverHoldingsSource> m_ever;
    std::optional<QList<UserWalletBlockchain>> m_serverChains;
    QList<WalletToken> m_everTokens;
    QList<WalletToken> m_tronTokens;
    QList<WalletToken> m_ethereumTokens;
    QList<QMetaObject::Connection> m_listeners;
    bool m_isVenom = false;
    bool m_disposed = false;
};

// The cross-chain entries of an Everscale/Venom account: the native coin
// ("EVER", chain everscale on either network), then one entry per token
// (chain venom on a Venom network). A Venom token without a logo takes the
// one of the program's own list for its root.
QList<WalletToken> everWalletTokens(const EverHoldings &holdings, bool venom);

} // namespace quelt
