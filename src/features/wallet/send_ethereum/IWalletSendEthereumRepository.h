#pragma once

#include "EthereumSendToken.h"
#include "UInt256.h"

#include <QString>

#include <QCoroTask>

#include <optional>

namespace quelt::sendeth {

// What a transfer will cost: the gas limit and price it is signed with.
struct EthereumFeeQuote {
    chains::UInt256 gasLimit = 0;
    chains::UInt256 gasPrice = 0;

    chains::UInt256 fee() const { return gasLimit * gasPrice; }
    QString toString() const;
    bool operator==(const EthereumFeeQuote &) const = default;
};

// The Ethereum send flow's access to the chain and to the wallet's seed.
// Amount texts are read with parseAmount at 18 decimals for ether and at the
// token's decimals for a token; a text that does not read fails with
// WalletSendEthereumException(invalidFormat) before any request.
class IWalletSendEthereumRepository {
public:
    virtual ~IWalletSendEthereumRepository() = default;

    // The node's gas estimate of the transfer and its current gas price.
    virtual QCoro::Task<EthereumFeeQuote> feeEthereum(QString amount, QString fromAddress,
                                                      QString destinationAddress) = 0;
    virtual QCoro::Task<EthereumFeeQuote> feeToken(QString amount, QString destinationAddress,
                                                   EthereumSendToken token, QString fromAddress) = 0;
    // The ether balance in wei.
    virtual QCoro::Task<chains::UInt256> balance(QString fromAddress) = 0;
    // Unlocks the current account's seed with the password, derives the
    // Ethereum key, checks that it is `ownAddress`'s, and sends ether (no
    // token) or the token, signed with the quote's gas limit and price.
    // Returns the transaction hash. Failures: WalletSendEthereumException
    // (accountNotFound, seedNotFound, invalidPassword, unknownSeed,
    // invalidFormat), else the chain's ChainError.
    virtual QCoro::Task<QString> sendTransaction(QString destinationAddress, QString amount, QString ownAddress,
                                                 QString password, std::optional<EthereumSendToken> token,
                                                 EthereumFeeQuote quote) = 0;
};

} // namespace quelt::sendeth
