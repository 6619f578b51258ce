/*
 * Forwards nonce, network id and broadcast to the typed client, and makes the transaction lookup
 * as a raw JSON-RPC call; both clients share one transport.
 */
#include "EthereumSendNode.h"

namespace quelt::sendeth {

EthereumSendNode::EthereumSendNode(std::shared_ptr<chains::IJsonRpcTransport> transport)
    : m_client(transport), m_rpc(transport)
{
}

QCoro::Task<chains::UInt256> EthereumSendNode::pendingNonce(QByteArray address)
{
    co_return co_await m_client.getTransactionCount(address, QStringLiteral("pending"));
}

// The id comes from the client's netVersion call.
QCoro::Task<quint64> EthereumSendNode::chainId() { co_return co_await m_client.netVersion(); }

QCoro::Task<QString> EthereumSendNode::sendRaw(QByteArray raw) { co_return co_await m_client.sendRawTransaction(raw); }

QCoro::Task<bool> EthereumSendNode::knows(QByteArray hash)
{
    const QJsonArray params{chains::toHexData(hash)};
    const QString method = QStringLiteral("eth_getTransactionByHash");
    const QJsonValue found = co_await m_rpc.call(method, params);
    // A node answers null for a hash it does not know, so only an object counts as found; a failed
    // call throws instead of giving false.
    co_return found.isObject();
}

} // namespace quelt::sendeth
