#pragma once

#include "TronRepository.h"
#include "TronTransaction.h"
#include "UInt256.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quelt {

// An unsigned transfer as it was prepared. The same object travels from the
// details to the signature: it is compared by identity.
using TronTransactionRaw = std::shared_ptr<const chains::TronTransaction>;

// The fee of a prepared transfer, in sun.
struct TronTransferFee {
    // What the details show and the TRX balance must cover.
    qint64 fee = 0;
    // The energy fee limit the transfer is signed with: for a token transfer
    // the whole energy estimate at the energy price (never below `fee`), so
    // a transfer the estimate covers does not run out of energy; `fee` for
    // TRX.
    qint64 feeLimit = 0;
    bool operator==(const TronTransferFee &) const = default;
};

// The chain's record of an included transaction.
struct TronReceipt {
    QString transactionId;
    QJsonObject info;
};

// What the Tron send flow asks of the chain and the wallet's keys.
// Failures the flow shows are WalletSendTronException; others pass through.
class IWalletSendTronRepository {
public:
    virtual ~IWalletSendTronRepository() = default;

    // Sun for TRX, minor units for a token; nothing when the text does not read.
    virtual std::optional<chains::UInt256> parseAmount(const QString &text, const std::optional<TronToken> &token) const = 0;
    virtual QCoro::Task<TronTransactionRaw> transactionRaw(chains::UInt256 amount, QString destinationAddress,
                                                          QString ownAddress, std::optional<TronToken> token) = 0;
    virtual QCoro::Task<TronTransferFee> transactionFee(QString destinationAddress, QString ownAddress,
                                                        TronTransactionRaw transactionRaw,
                                                        std::optional<TronToken> token) = 0;
    virtual QCoro::Task<chains::UInt256> trxBalance(QString address) = 0;
    virtual QCoro::Task<chains::UInt256> trc20Balance(QString address, QString tokenContract) = 0;
    // Unlocks the wallet's phrase with the password, derives the Tron key,
    // checks it against the own address and signs the raw data, for a token
    // transfer with `feeLimit` as its energy fee limit.
    virtual QCoro::Task<chains::TronTransaction> signTransaction(qint64 feeLimit, QString ownAddress, QString password,
                                                                 TronTransactionRaw transactionRaw) = 0;
    virtual QCoro::Task<TronBroadcastResult> broadcast(chains::TronTransaction transaction) = 0;
    // Waits until the chain includes the transaction. Throws a Transaction
    // error with the receipt's code when it failed on chain, and with
    // "TRANSACTION_EXPIRED" once the chain is past its expiration without it.
    virtual QCoro::Task<TronReceipt> waitForReceipt(QString transactionId, qint64 expiration) = 0;
};

} // namespace quelt
