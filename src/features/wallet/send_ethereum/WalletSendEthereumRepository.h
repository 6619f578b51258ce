#pragma once

#include "EthereumSendNode.h"
#include "IWalletSendEthereumRepository.h"

#include <QByteArray>
#include <QHash>

#include <memory>

namespace quelt {
class IEthereumRepository;
class IWalletCurrentAccount;
class IWalletSeedSource;
} // namespace quelt

namespace quelt::sendeth {

// Signed transfers whose broadcast ended without a clear answer (the
// connection dropped, the node timed out, the answer was garbled): the node
// may have taken them. One per sending address, shared by every send page
// so that closing and reopening the page does not forget it.
class UnsettledTransfers {
public:
    struct Transfer {
        QString what; // sender, recipient, token and amount in minor units
        QByteArray raw;
        QByteArray hash;
        chains::UInt256 nonce = 0;
    };

    std::optional<Transfer> of(const QByteArray &sender) const;
    void keep(const QByteArray &sender, Transfer transfer) { m_transfers.insert(sender, std::move(transfer)); }
    void settle(const QByteArray &sender) { m_transfers.remove(sender); }

private:
    QHash<QByteArray, Transfer> m_transfers;
};

// Sends through the node with the quote the user confirmed. After a
// broadcast without a clear answer, confirming the same transfer again sends
// the very same signed bytes (same nonce, same hash), so the transfer can
// land at most once. A different transfer first asks the node for the
// unsettled one: when the node has it, that one went out, is settled, and
// the new transfer takes the node's next nonce; when the node does not have
// it, the new transfer takes its nonce, so that only one of the two can
// land; when the node does not answer, nothing new is signed and the
// transfer stays unsettled.
class WalletSendEthereumRepository final : public IWalletSendEthereumRepository {
public:
    WalletSendEthereumRepository(std::shared_ptr<IEthereumRepository> ethereum, std::shared_ptr<EthereumSendNode> node,
                                 std::shared_ptr<IWalletCurrentAccount> account,
                                 std::shared_ptr<IWalletSeedSource> seeds,
                                 std::shared_ptr<UnsettledTransfers> unsettled);

    QCoro::Task<EthereumFeeQuote> feeEthereum(QString amount, QString fromAddress, QString destinationAddress) override;
    QCoro::Task<EthereumFeeQuote> feeToken(QString amount, QString destinationAddress, EthereumSendToken token,
                                           QString fromAddress) override;
    QCoro::Task<chains::UInt256> balance(QString fromAddress) override;
    QCoro::Task<QString> sendTransaction(QString destinationAddress, QString amount, QString ownAddress,
                                         QString password, std::optional<EthereumSendToken> token,
                                         EthereumFeeQuote quote) override;

private:
    // Whether the node has the unsettled transfer, pooled or mined. Its
    // ChainError goes to the caller.
    QCoro::Task<bool> nodeTookIt(UnsettledTransfers::Transfer transfer);
    QCoro::Task<QString> broadcast(QByteArray sender, UnsettledTransfers::Transfer transfer,
                                   std::optional<UnsettledTransfers::Transfer> replaced);

    std::shared_ptr<IEthereumRepository> m_ethereum;
    std::shared_ptr<EthereumSendNode> m_node;
    std::shared_ptr<IWalletCurrentAccount> m_account;
    std::shared_ptr<IWalletSeedSource> m_seeds;
    std::shared_ptr<UnsettledTransfers> m_unsettled;
};

} // namespace quelt::sendeth
