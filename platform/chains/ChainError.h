#pragma once

#include <QString>

#include <stdexcept>

namespace quelt::chains {

// A failed chain request. The kind tells callers what went wrong without
// parsing the text; the text never carries keys or access tokens.
class ChainError : public std::runtime_error {
public:
    enum class Kind {
        InvalidArgument, // refused before any request (a malformed address, say)
        Network,         // no HTTP answer, or an HTTP error without a usable body
        Timeout,         // no answer within the transport's time limit
        BadReply,        // an answer that is not what the protocol promises
        Rpc,             // the node answered with an error
    };

    ChainError(Kind kind, const QString &message, qint64 rpcCode = 0)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_rpcCode(rpcCode)
    {
    }

    Kind kind() const { return m_kind; }
    // The JSON-RPC error code of an Rpc error.
    qint64 rpcCode() const { return m_rpcCode; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
    qint64 m_rpcCode;
};

} // namespace quelt::chains
