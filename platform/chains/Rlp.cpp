#include "Rlp.h"

namespace quelt::chains {

namespace {

QByteArray lengthPrefix(qsizetype length, unsigned char shortBase, unsigned char longBase)
{
    if (length <= 55)
        return QByteArray(1, static_cast<char>(shortBase + length));
    const QByteArray lengthBytes = uint256::toMinimalBigEndian(UInt256(static_cast<quint64>(length)));
    return QByteArray(1, static_cast<char>(longBase + lengthBytes.size())) + lengthBytes;
}

} // namespace

QByteArray Rlp::encodeBytes(QByteArrayView bytes)
{
    if (bytes.size() == 1 && static_cast<unsigned char>(bytes.front()) < 0x80)
        return bytes.toByteArray();
    return lengthPrefix(bytes.size(), 0x80, 0xb7) + bytes.toByteArray();
}

QByteArray Rlp::encodeUInt(const UInt256 &value) { return encodeBytes(uint256::toMinimalBigEndian(value)); }

QByteArray Rlp::encodeList(const QList<QByteArray> &encodedItems)
{
    QByteArray payload;
    for (const QByteArray &item : encodedItems)
        payload += item;
    return lengthPrefix(payload.size(), 0xc0, 0xf7) + payload;
}

} // namespace quelt::chains
