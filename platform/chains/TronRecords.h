#pragma once

#include "Abi.h"
#include "TronTransaction.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quelt::chains {

// "wallet/getchainparameters": named integers (sun, sun per byte, sun per
// unit of energy, ...). A missing parameter reads as 0.
struct TronChainParameters {
    QHash<QString, qint64> values;

    qint64 value(const QString &key) const { return values.value(key, 0); }
    static TronChainParameters fromReply(const QJsonObject &reply);
};

// "wallet/getaccountresource"; missing keys count as 0.
struct TronAccountResources {
    qint64 freeNetLimit = 0;
    qint64 freeNetUsed = 0;
    qint64 netLimit = 0;
    qint64 netUsed = 0;
    qint64 energyLimit = 0;
    qint64 energyUsed = 0;

    qint64 availableBandwidth() const { return (freeNetLimit + netLimit) - (freeNetUsed + netUsed); }
    // Never below zero.
    qint64 availableEnergy() const { return std::max<qint64>(0, energyLimit - energyUsed); }
    static TronAccountResources fromReply(const QJsonObject &reply);
};

// The reference fields of new transactions from "wallet/getnowblock";
// nothing when the block lacks its number, id or time.
std::optional<TronBlockReference> tronBlockReference(const QJsonObject &block);

// The ABI fragments used with TRC-20 contracts, as JSON ABI entries.
class SolidityContractUtils {
public:
    static const QJsonObject &erc20Transfer();
    static const QJsonObject &erc20Balance();
    static const QJsonObject &erc20Name();
    static const QJsonObject &erc20Symbol();
    static const QJsonObject &erc20Decimal();
};

// A contract call the node simulated ("wallet/triggerconstantcontract").
struct TronSimulation {
    QJsonObject rawData;
    qint64 energyUsed = 0;
    // The call's first result, decoded with the fragment; nothing when the
    // node gave none that decodes.
    std::optional<AbiValue> result;

    // Nothing unless "result"."result" is true, the simulated transaction is
    // there and none of its "ret" entries reports anything.
    static std::optional<TronSimulation> fromReply(const QJsonObject &reply, const AbiFunction &function);
};

} // namespace quelt::chains
