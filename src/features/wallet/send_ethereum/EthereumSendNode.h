#pragma once

#include "EthereumClient.h"
#include "JsonRpc.h"
#include "UInt256.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <memory>

namespace quelt::sendeth {

// The node calls that sending a signed transaction takes: the sender's next
// nonce, the chain id, the broadcast of raw bytes and whether the node knows
// a transaction. Failures are the client's ChainError.
class EthereumSendNode {
public:
    explicit EthereumSendNode(std::shared_ptr<chains::IJsonRpcTransport> transport);
    virtual ~EthereumSendNode() = default;

    // Counting the sender's transactions still in the node's pool.
    virtual QCoro::Task<chains::UInt256> pendingNonce(QByteArray address);
    virtual QCoro::Task<quint64> chainId();
    // The hash the node answers.
    virtual QCoro::Task<QString> sendRaw(QByteArray raw);
    // Whether the node has the transaction, pooled or mined.
    virtual QCoro::Task<bool> knows(QByteArray hash);

private:
    chains::EthereumClient m_client;
    chains::JsonRpcClient m_rpc;
};

} // namespace quelt::sendeth
