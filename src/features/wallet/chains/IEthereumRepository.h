#pragma once

#include "EthereumClient.h"
#include "SecureBytes.h"
#include "UInt256.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>

namespace quelt::chains {
class Erc20;
}

namespace quelt {

// The wallet's Ethereum side: balances, token contracts, gas, keys and
// sending. Address texts are 40 hex digits with an optional "0x" (mixed case
// only with a valid EIP-55 checksum) and are refused with ChainError
// (InvalidArgument) before any request; node and transport failures are the
// client's ChainError.
class IEthereumRepository {
public:
    virtual ~IEthereumRepository() = default;

    // Native balance in wei at the latest block.
    virtual QCoro::Task<chains::UInt256> getEthBalance(QString address) = 0;
    // The key at m/44'/60'/0'/0/0 of the phrase (empty passphrase), derived
    // off the calling thread. The words are wiped once used.
    virtual QCoro::Task<crypto::SecureBytes> getPrivateKeyBySeed(QStringList words) = 0;
    // The binding of a token contract; nothing is asked of the network.
    virtual std::shared_ptr<chains::Erc20> getErc20Contract(QString address) = 0;

    virtual QCoro::Task<chains::UInt256> gasPrice() = 0;
    virtual QCoro::Task<chains::UInt256> getEstimateGasEthereum(QString fromAddress, QString toAddress,
                                                                chains::UInt256 value) = 0;
    virtual QCoro::Task<chains::UInt256> getEstimateGasToken(chains::UInt256 amount, std::shared_ptr<chains::Erc20> token,
                                                             QString destinationAddress, QString fromAddress) = 0;
    // Completes, signs and sends; returns the transaction hash.
    virtual QCoro::Task<QString> sendTransaction(chains::EthereumTransaction transaction,
                                                 crypto::SecureBytes privateKey) = 0;
};

} // namespace quelt
