#pragma once

#include "UInt256.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <variant>

namespace quelt::chains {

// A 20-byte account or contract address as an ABI value.
struct AbiAddress {
    QByteArray bytes;
    bool operator==(const AbiAddress &) const = default;
};

// The values the contract ABI encoder handles: address, bool, uint<N>,
// string and bytes.
using AbiValue = std::variant<AbiAddress, bool, UInt256, QString, QByteArray>;

struct AbiParam {
    QString name;
    QString type;
};

// One member of a JSON contract ABI. Functions encode calls and decode
// results; the other kinds (fallback, event, ...) are kept so that a binding
// can refer to members by their position in the ABI.
struct AbiFunction {
    QString kind = QStringLiteral("function");
    QString name;
    QList<AbiParam> inputs;
    QList<AbiParam> outputs;
    QString stateMutability;

    // "transfer(address,uint256)"
    QString signature() const;
    // The first four bytes of the Keccak-256 digest of the signature.
    QByteArray selector() const;

    static AbiFunction fromJson(const QJsonObject &entry);
    static QList<AbiFunction> listFromJson(const QJsonArray &abi);
};

// Contract ABI encoding of calls and decoding of results. Every failure
// (a value of the wrong kind, a result that is short, out of bounds or out of
// its type's range) throws ChainError.
class Abi {
public:
    // The selector followed by the encoded arguments.
    static QByteArray encodeCall(const AbiFunction &function, const QList<AbiValue> &arguments);
    static QByteArray encodeArguments(const QList<AbiParam> &params, const QList<AbiValue> &arguments);
    static QList<AbiValue> decode(const QList<AbiParam> &params, QByteArrayView data);
    static QList<AbiValue> decodeResult(const AbiFunction &function, QByteArrayView data)
    {
        return decode(function.outputs, data);
    }
};

} // namespace quelt::chains
