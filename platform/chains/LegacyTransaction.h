#pragma once

#include "UInt256.h"

#include <QByteArray>
#include <QByteArrayView>

namespace quelt::chains {

// A legacy (pre-EIP-1559) Ethereum transaction, signed with replay
// protection for one chain as EIP-155 defines: the signed hash covers the
// six fields followed by the chain id and two zeros, and v is
// recovery id + 35 + 2 × chain id.
struct LegacyTransaction {
    UInt256 nonce = 0;
    UInt256 gasPrice = 0;
    UInt256 gasLimit = 0;
    QByteArray to; // 20 bytes; empty for a contract creation
    UInt256 value = 0;
    QByteArray data;

    QByteArray signingPayload(quint64 chainId) const;
    QByteArray signingHash(quint64 chainId) const;
    // The RLP bytes to send with eth_sendRawTransaction. Throws
    // crypto::CryptoError for an invalid key.
    QByteArray sign(QByteArrayView privateKey, quint64 chainId) const;
    // The transaction hash of raw signed bytes.
    static QByteArray hashOf(QByteArrayView raw);
};

} // namespace quelt::chains
