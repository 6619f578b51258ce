#pragma once

#include "UInt256.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace quelt::chains {

// Ethereum's recursive length prefix encoding: byte strings and lists of
// already encoded items. Integers are written as their big-endian bytes with
// no leading zeros (zero is the empty string).
class Rlp {
public:
    static QByteArray encodeBytes(QByteArrayView bytes);
    static QByteArray encodeUInt(const UInt256 &value);
    static QByteArray encodeList(const QList<QByteArray> &encodedItems);
};

} // namespace quelt::chains
