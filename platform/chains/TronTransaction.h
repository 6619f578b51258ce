#pragma once

#include "SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

namespace quelt::chains {

// The block a new transaction refers to (from the node's current block).
struct TronBlockReference {
    qint64 number = 0;
    QByteArray hash;     // 32 bytes
    qint64 timestamp = 0; // milliseconds
};

// Tron transactions built over the protocol's protobuf messages. The id is
// SHA-256 of the serialised raw data; a signature is r, s and v = 27 +
// recovery id over that id. Addresses are the 21-byte form (0x41 first).
class TronTransaction {
public:
    // A TRX transfer of `amount` sun.
    static TronTransaction transfer(const QByteArray &owner, const QByteArray &to, qint64 amount,
                                    const TronBlockReference &block);
    // A smart-contract call (a TRC-20 transfer, say) with an energy fee limit in sun.
    static TronTransaction triggerContract(const QByteArray &owner, const QByteArray &contract, const QByteArray &data,
                                           qint64 feeLimit, const TronBlockReference &block);
    // Raw data as the node returns it ("raw_data_hex"); nothing when it does not parse.
    static std::optional<TronTransaction> fromRawData(QByteArrayView rawData);

    QByteArray rawData() const { return m_raw; }
    QByteArray id() const;
    // Adds a signature with the key. Throws crypto::CryptoError for an invalid key.
    void sign(QByteArrayView privateKey);
    QList<QByteArray> signatures() const { return m_signatures; }
    // The whole signed transaction, as "wallet/broadcasthex" takes it (in hex).
    QByteArray serialized() const;

    // Transactions expire this long after the reference block's time.
    static constexpr qint64 ExpirationMs = 60'000;

private:
    QByteArray m_raw;
    QList<QByteArray> m_signatures;
};

} // namespace quelt::chains
