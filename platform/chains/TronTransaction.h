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

// When a new transaction says it was made and until when the network may
// include it, in milliseconds since the epoch.
struct TronTiming {
    qint64 timestamp = 0;
    qint64 expiration = 0;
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
    // The same with the transaction's own time stamp and expiration.
    static TronTransaction transfer(const QByteArray &owner, const QByteArray &to, qint64 amount,
                                    const TronBlockReference &block, const TronTiming &timing);
    static TronTransaction triggerContract(const QByteArray &owner, const QByteArray &contract, const QByteArray &data,
                                           qint64 feeLimit, const TronBlockReference &block, const TronTiming &timing);
    // Raw data as the node returns it ("raw_data_hex"); nothing when it does not parse.
    static std::optional<TronTransaction> fromRawData(QByteArrayView rawData);

    QByteArray rawData() const { return m_raw; }
    // Fields of the raw data (0 or empty when absent).
    qint64 expiration() const;
    qint64 timestamp() const;
    qint64 feeLimit() const;
    QByteArray memo() const;
    int contractCount() const;
    // The call data of the first contract when it is a smart-contract call;
    // nothing for any other transaction.
    std::optional<QByteArray> callData() const;
    // The unsigned raw data with another energy fee limit; everything else
    // is kept as it was.
    TronTransaction withFeeLimit(qint64 feeLimit) const;
    // The size of the whole transaction once it carries `signatures`
    // signatures of 65 bytes, as bandwidth is charged for it.
    qsizetype signedSize(int signatures = 1) const;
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
