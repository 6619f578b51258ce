#pragma once

#include "JsonRpc.h"
#include "SecureBytes.h"
#include "UInt256.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quelt::chains {

// What a caller asks to send; the client fills in what is missing.
struct EthereumTransaction {
    QByteArray to; // 20 bytes
    std::optional<UInt256> value;
    QByteArray data;
    std::optional<UInt256> gasPrice;
    std::optional<UInt256> gasLimit;
};

// An Ethereum node's JSON-RPC interface, typed. Addresses are 20-byte arrays
// and go to the node as "0x" and 40 lower-case digits. Every failure throws
// ChainError: a malformed address before any request (InvalidArgument),
// node errors (Rpc), answers that are not well-formed quantities or data,
// or beyond 256 bits (BadReply), and the transport's failures.
class EthereumClient {
public:
    explicit EthereumClient(std::shared_ptr<IJsonRpcTransport> transport);

    // 40 hex digits with an optional "0x"; all-lower and all-upper texts as
    // they are, mixed case only with a valid EIP-55 checksum. Throws
    // ChainError (InvalidArgument) for anything else.
    static QByteArray parseAddress(QStringView text);

    // An empty block tag means "latest" ("pending" for the transaction count).
    QCoro::Task<UInt256> getBalance(QByteArray address, QString block = {});
    QCoro::Task<QByteArray> call(QByteArray to, QByteArray data, QString block = {});
    QCoro::Task<UInt256> gasPrice();
    QCoro::Task<UInt256> estimateGas(QJsonObject callObject);
    QCoro::Task<UInt256> getTransactionCount(QByteArray address, QString block = {});
    QCoro::Task<quint64> netVersion();
    QCoro::Task<QString> sendRawTransaction(QByteArray raw);

    // Completes, signs and sends: the sender is the key's address; a missing
    // gas price is asked of the node, the nonce is the sender's pending count,
    // a missing gas limit is the node's estimate, the chain id is the node's
    // network version. Returns the hash the node gives back. The key is wiped
    // when the call ends.
    QCoro::Task<QString> sendTransaction(EthereumTransaction transaction, crypto::SecureBytes privateKey);

    // The address of a private key (20 bytes).
    static QByteArray addressOf(QByteArrayView privateKey);

private:
    JsonRpcClient m_rpc;
};

} // namespace quelt::chains
