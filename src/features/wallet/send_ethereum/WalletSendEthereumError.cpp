/*
 * Turns whatever a send attempt threw into a SendError value, and that value into text.
 * SendError::of sorts the exception by type: the flow's own failure, then a chain error, then
 * anything else. From the value, toString builds a compact form around the kind's name, while
 * words gives readable text for the kind other alone. The two complement each other, since an
 * empty result from words means that the kind itself has to be named.
 */
#include "WalletSendEthereumError.h"

#include "ChainError.h"
#include "S.h"

#include <QRegularExpression>

namespace quelt::sendeth {

namespace {

// Counts UTF-16 units with the ellipsis included: a reason of 250 units is cut to its first 199
// plus the ellipsis, one of exactly 200 stays whole.
constexpr qsizetype kShownReasonChars = 200;

} // namespace

QString toString(SendErrorKind kind)
{
    switch (kind) {
    case SendErrorKind::invalidFormat:
        return QStringLiteral("invalidFormat");
    case SendErrorKind::insufficientFunds:
        return QStringLiteral("insufficientFunds");
    case SendErrorKind::unknownSeed:
        return QStringLiteral("unknownSeed");
    case SendErrorKind::invalidPassword:
        return QStringLiteral("invalidPassword");
    case SendErrorKind::seedNotFound:
        return QStringLiteral("seedNotFound");
    case SendErrorKind::accountNotFound:
        return QStringLiteral("accountNotFound");
    case SendErrorKind::other:
        break;
    }
    return QStringLiteral("other");
}

WalletSendEthereumException::WalletSendEthereumException(SendErrorKind kind)
    : std::runtime_error(("WalletSendEthereumException: " + toString(kind)).toStdString()), m_kind(kind)
{
}

SendError SendError::of(const std::exception_ptr &failure)
{
    // Rethrowing gives access to the type behind the pointer, which must not be null. The order of
    // the handlers matters: WalletSendEthereumException is also a std::exception, so the general
    // handler placed first would lose its kind.
    try {
        std::rethrow_exception(failure);
    } catch (const WalletSendEthereumException &error) {
        return {error.kind(), QString(), std::nullopt};
    } catch (const chains::ChainError &error) {
        return {SendErrorKind::other, error.message(), error.kind()};
    } catch (const std::exception &error) {
        return {SendErrorKind::other, QString::fromUtf8(error.what()), std::nullopt};
    } catch (...) {
        return {SendErrorKind::other, QStringLiteral("unknown failure"), std::nullopt};
    }
}

QString SendError::toString() const
{
    const QString kindText = sendeth::toString(kind);
    return message.isEmpty() ? QStringLiteral("SendError(%1)").arg(kindText)
                             : QStringLiteral("SendError(%1: %2)").arg(kindText, message);
}

QString SendError::words() const
{
    if (kind != SendErrorKind::other)
        return QString();
    const S s;
    const QString network = QStringLiteral("Ethereum");
    if (chainKind) {
        switch (*chainKind) {
        case chains::ChainError::Kind::Network:
        case chains::ChainError::Kind::Timeout:
            return s.wallet_send_error_network_unreachable(network);
        case chains::ChainError::Kind::BadReply:
            return s.wallet_send_error_unreadable_answer(network);
        case chains::ChainError::Kind::Rpc: {
            // The node's own reason, as the JSON-RPC client quoted it; a
            // node is outside text, so only a line of it is shown.
            QString reason = message;
            // The prefix goes first, then simplified folds line breaks and runs of spaces into
            // single spaces, and only then is the length measured: "node error:  nonce\n too low"
            // becomes "nonce too low".
            reason.remove(QRegularExpression(QStringLiteral("^node error:\\s*")));
            reason = reason.simplified();
            if (reason.size() > kShownReasonChars)
                reason = reason.left(kShownReasonChars - 1) + QChar(0x2026);
            return s.wallet_send_error_refused(network, reason);
        }
        case chains::ChainError::Kind::InvalidArgument:
            break;
        }
    }
    // Reached without a chain kind and for InvalidArgument; the general title stands in when the
    // failure brought no text.
    return message.isEmpty() ? s.common_error_title() : message;
}

} // namespace quelt::sendeth
