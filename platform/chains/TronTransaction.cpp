#include "TronTransaction.h"

#include "Hashes.h"
#include "Secp256k1.h"
#include "TronMessages.pb.h"

#include <string_view>

namespace quelt::chains {

namespace {

std::string bytes(QByteArrayView view) { return std::string(view.data(), static_cast<std::size_t>(view.size())); }
QByteArray qbytes(const std::string &text) { return QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// A contract's parameter names its message the way google.protobuf.Any does.
constexpr std::string_view kTypeUrlPrefix = "type.googleapis.com/";

void pack(protocol::Any &any, const google::protobuf::MessageLite &message)
{
    any.set_type_url(std::string(kTypeUrlPrefix) + message.GetTypeName());
    any.set_value(message.SerializeAsString());
}

// As Any's own unpacking: the type is the URL's last path part.
bool unpack(const protocol::Any &any, google::protobuf::MessageLite &message)
{
    const std::string &url = any.type_url();
    const std::size_t slash = url.rfind('/');
    if (slash == std::string::npos || url.compare(slash + 1, std::string::npos, message.GetTypeName()) != 0)
        return false;
    return message.ParseFromString(any.value());
}

protocol::Transaction::raw header(const TronBlockReference &block, const TronTiming &timing)
{
    protocol::Transaction::raw raw;
    // The reference is bytes 6..7 of the block number and bytes 8..15 of its hash.
    QByteArray number(8, '\0');
    for (int i = 0; i < 8; ++i)
        number[7 - i] = static_cast<char>((static_cast<quint64>(block.number) >> (8 * i)) & 0xff);
    raw.set_ref_block_bytes(bytes(number.mid(6, 2)));
    raw.set_ref_block_hash(bytes(block.hash.mid(8, 8)));
    raw.set_timestamp(timing.timestamp);
    raw.set_expiration(timing.expiration);
    return raw;
}

TronTiming defaultTiming(const TronBlockReference &block)
{
    return {block.timestamp, block.timestamp + TronTransaction::ExpirationMs};
}

protocol::Transaction::raw parsed(const QByteArray &rawData)
{
    protocol::Transaction::raw raw;
    raw.ParseFromString(bytes(rawData));
    return raw;
}

qsizetype varintSize(quint64 value)
{
    qsizetype size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

} // namespace

TronTransaction TronTransaction::transfer(const QByteArray &owner, const QByteArray &to, qint64 amount,
                                          const TronBlockReference &block)
{
    return transfer(owner, to, amount, block, defaultTiming(block));
}

TronTransaction TronTransaction::triggerContract(const QByteArray &owner, const QByteArray &contractAddress,
                                                 const QByteArray &data, qint64 feeLimit,
                                                 const TronBlockReference &block)
{
    return triggerContract(owner, contractAddress, data, feeLimit, block, defaultTiming(block));
}

TronTransaction TronTransaction::transfer(const QByteArray &owner, const QByteArray &to, qint64 amount,
                                          const TronBlockReference &block, const TronTiming &timing)
{
    protocol::TransferContract transfer;
    transfer.set_owner_address(bytes(owner));
    transfer.set_to_address(bytes(to));
    transfer.set_amount(amount);
    protocol::Transaction::raw raw = header(block, timing);
    auto *contract = raw.add_contract();
    contract->set_type(protocol::Transaction::Contract::TransferContract);
    pack(*contract->mutable_parameter(), transfer);
    TronTransaction tx;
    tx.m_raw = qbytes(raw.SerializeAsString());
    return tx;
}

TronTransaction TronTransaction::triggerContract(const QByteArray &owner, const QByteArray &contractAddress,
                                                 const QByteArray &data, qint64 feeLimit,
                                                 const TronBlockReference &block, const TronTiming &timing)
{
    protocol::TriggerSmartContract trigger;
    trigger.set_owner_address(bytes(owner));
    trigger.set_contract_address(bytes(contractAddress));
    trigger.set_data(bytes(data));
    protocol::Transaction::raw raw = header(block, timing);
    raw.set_fee_limit(feeLimit);
    auto *contract = raw.add_contract();
    contract->set_type(protocol::Transaction::Contract::TriggerSmartContract);
    pack(*contract->mutable_parameter(), trigger);
    TronTransaction tx;
    tx.m_raw = qbytes(raw.SerializeAsString());
    return tx;
}

std::optional<TronTransaction> TronTransaction::fromRawData(QByteArrayView rawData)
{
    protocol::Transaction::raw raw;
    if (!raw.ParseFromString(bytes(rawData)))
        return std::nullopt;
    TronTransaction tx;
    tx.m_raw = rawData.toByteArray();
    return tx;
}

qint64 TronTransaction::expiration() const { return parsed(m_raw).expiration(); }
qint64 TronTransaction::timestamp() const { return parsed(m_raw).timestamp(); }
qint64 TronTransaction::feeLimit() const { return parsed(m_raw).fee_limit(); }
QByteArray TronTransaction::memo() const { return qbytes(parsed(m_raw).data()); }
int TronTransaction::contractCount() const { return parsed(m_raw).contract_size(); }

std::optional<QByteArray> TronTransaction::callData() const
{
    const protocol::Transaction::raw raw = parsed(m_raw);
    if (raw.contract_size() == 0
        || raw.contract(0).type() != protocol::Transaction::Contract::TriggerSmartContract)
        return std::nullopt;
    protocol::TriggerSmartContract trigger;
    if (!unpack(raw.contract(0).parameter(), trigger))
        return std::nullopt;
    return qbytes(trigger.data());
}

TronTransaction TronTransaction::withFeeLimit(qint64 feeLimit) const
{
    protocol::Transaction::raw raw = parsed(m_raw);
    raw.set_fee_limit(feeLimit);
    TronTransaction tx;
    tx.m_raw = qbytes(raw.SerializeAsString());
    return tx;
}

qsizetype TronTransaction::signedSize(int signatures) const
{
    // Field 1 (raw data) and each field 2 (a 65-byte signature), each with
    // its one-byte tag and its length.
    const qsizetype rawField = 1 + varintSize(static_cast<quint64>(m_raw.size())) + m_raw.size();
    return rawField + qsizetype(signatures) * (1 + varintSize(65) + 65);
}

QByteArray TronTransaction::id() const { return crypto::Hashes::sha256(m_raw); }

void TronTransaction::sign(QByteArrayView privateKey)
{
    const auto signature = crypto::Secp256k1::sign(privateKey, id());
    m_signatures.append(signature.compact + char(27 + signature.recoveryId));
}

QByteArray TronTransaction::serialized() const
{
    // Written field by field so that the raw data goes out byte for byte as
    // it was signed, whatever a parser would make of it.
    const auto lengthDelimited = [](int field, const QByteArray &value) {
        QByteArray out(1, static_cast<char>((field << 3) | 2));
        quint64 length = static_cast<quint64>(value.size());
        do {
            char byte = static_cast<char>(length & 0x7f);
            length >>= 7;
            if (length)
                byte = static_cast<char>(byte | 0x80);
            out.append(byte);
        } while (length);
        return out + value;
    };
    QByteArray out = lengthDelimited(1, m_raw);
    for (const QByteArray &signature : m_signatures)
        out += lengthDelimited(2, signature);
    return out;
}

} // namespace quelt::chains
