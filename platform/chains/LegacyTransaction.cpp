#include "LegacyTransaction.h"

#include "Hashes.h"
#include "Rlp.h"
#include "Secp256k1.h"

namespace quelt::chains {

namespace {

QList<QByteArray> fields(const LegacyTransaction &tx)
{
    return {Rlp::encodeUInt(tx.nonce), Rlp::encodeUInt(tx.gasPrice), Rlp::encodeUInt(tx.gasLimit),
            Rlp::encodeBytes(tx.to),   Rlp::encodeUInt(tx.value),    Rlp::encodeBytes(tx.data)};
}

} // namespace

QByteArray LegacyTransaction::signingPayload(quint64 chainId) const
{
    QList<QByteArray> items = fields(*this);
    items << Rlp::encodeUInt(chainId) << Rlp::encodeUInt(0) << Rlp::encodeUInt(0);
    return Rlp::encodeList(items);
}

QByteArray LegacyTransaction::signingHash(quint64 chainId) const
{
    return crypto::Hashes::keccak256(signingPayload(chainId));
}

QByteArray LegacyTransaction::sign(QByteArrayView privateKey, quint64 chainId) const
{
    const auto signature = crypto::Secp256k1::sign(privateKey, signingHash(chainId));
    const UInt256 v = UInt256(chainId) * 2 + 35 + UInt256(signature.recoveryId);
    // r and s are integers in the encoding: their leading zero bytes go.
    const UInt256 r = *uint256::fromBigEndian(QByteArrayView(signature.compact).first(32));
    const UInt256 s = *uint256::fromBigEndian(QByteArrayView(signature.compact).sliced(32, 32));
    QList<QByteArray> items = fields(*this);
    items << Rlp::encodeUInt(v) << Rlp::encodeUInt(r) << Rlp::encodeUInt(s);
    return Rlp::encodeList(items);
}

QByteArray LegacyTransaction::hashOf(QByteArrayView raw) { return crypto::Hashes::keccak256(raw); }

} // namespace quelt::chains
