/*
 * Folds the failures of a Tron transfer into one comparable value and gives that value a text.
 * fromException takes a caught exception, keeps an error the repository raised whole, and reduces
 * anything else to kind Other with a message to show. toString serves both the screens and
 * WalletSendTronException, which stores its result for what().
 */
#include "WalletSendTronError.h"

#include "ChainError.h"
#include "S.h"

#include <QJsonDocument>

namespace quelt {

QString WalletSendTronError::toString() const
{
    switch (kind) {
    case Kind::InvalidFormat:
        return QStringLiteral("WalletSendInvalidFormatException");
    case Kind::InsufficientFunds:
        return QStringLiteral("WalletSendInsufficientFundsException");
    case Kind::UnknownSeed:
        return QStringLiteral("WalletSendUnknownSeedException");
    case Kind::InvalidPassword:
        return QStringLiteral("WalletSendInvalidPasswordException");
    case Kind::SeedNotFound:
        return QStringLiteral("WalletSendSeedNotFoundException");
    case Kind::AccountNotFound:
        return QStringLiteral("WalletSendEverAccountNotFoundException");
    case Kind::Transaction:
        if (!text.isEmpty())
            return text;
        // The reply is written with its own braces inside the outer pair: a reply of {"code":"X"}
        // with no text reads ParsedTransactionResult{{"code":"X"}}.
        return QStringLiteral("ParsedTransactionResult{")
            + QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)) + u'}';
    case Kind::Other:
        break;
    }
    return text;
}

WalletSendTronError WalletSendTronError::transaction(QString text, QJsonObject reply)
{
    return WalletSendTronError{Kind::Transaction, std::move(text), std::move(reply)};
}

WalletSendTronError WalletSendTronError::fromException(const std::exception_ptr &error)
{
    // The pointer must not be null, since rethrowing a null one is undefined.
    // WalletSendTronException has to be caught before std::exception, its base: in the other order
    // its kind and the node's reply would be lost and only what() would remain.
    try {
        std::rethrow_exception(error);
    } catch (const WalletSendTronException &known) {
        return known.error();
    } catch (const chains::ChainError &chain) {
        // A node or transport failure in the words the screens show.
        const S s;
        const QString network = QStringLiteral("Tron");
        switch (chain.kind()) {
        case chains::ChainError::Kind::Network:
        case chains::ChainError::Kind::Timeout:
            return WalletSendTronError{Kind::Other, s.wallet_send_error_network_unreachable(network), {}};
        case chains::ChainError::Kind::BadReply:
            return WalletSendTronError{Kind::Other, s.wallet_send_error_unreadable_answer(network), {}};
        case chains::ChainError::Kind::Rpc:
        case chains::ChainError::Kind::InvalidArgument:
            break;
        }
        return WalletSendTronError{Kind::Other, chain.message(), {}};
    } catch (const std::exception &other) {
        return WalletSendTronError{Kind::Other, QString::fromUtf8(other.what()), {}};
    } catch (...) {
    }
    return WalletSendTronError{Kind::Other, QStringLiteral("unknown failure"), {}};
}

// m_error is declared before m_what, so it is set first; the text is built from the member because
// the parameter has been moved from by then.
WalletSendTronException::WalletSendTronException(WalletSendTronError error)
    : m_error(std::move(error)), m_what(m_error.toString().toStdString())
{
}

} // namespace quelt
