#pragma once

#include "TronTransaction.h"
#include "UInt256.h"

#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quelt {

struct TronToken;
struct TronBroadcastResult;

// The wallet's Tron side as the account state and the send flow use it.
// Address texts are base58; a malformed one fails with ChainError
// (InvalidArgument) before any request; node replies with an "Error" member
// fail with TronRpcException; nothing that failed is cached.
class ITronRepository {
public:
    virtual ~ITronRepository() = default;

    virtual QCoro::Task<std::optional<QJsonObject>> accountInfo(QString address) = 0;
    virtual QCoro::Task<QJsonObject> accountResource(QString address) = 0;
    virtual QCoro::Task<QJsonObject> chainParams() = 0;
    virtual QCoro::Task<QJsonObject> block() = 0;
    virtual QCoro::Task<std::optional<chains::UInt256>> getErc20Balance(QString owner, QString contract) = 0;
    virtual QCoro::Task<std::optional<TronToken>> getErc20Details(QString contract) = 0;
    virtual QCoro::Task<std::optional<qint64>> estimateContractEnergy(QString contract, QString data, QString owner) = 0;
    virtual QCoro::Task<TronBroadcastResult> broadcast(chains::TronTransaction transaction) = 0;
    // What the chain recorded for a transaction ("wallet/gettransactioninfobyid"):
    // nothing while it is in no block yet. Never cached.
    virtual QCoro::Task<std::optional<QJsonObject>> transactionInfo(QString transactionId) = 0;
};

} // namespace quelt
