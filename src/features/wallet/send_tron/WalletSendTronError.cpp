#include "WalletSendTronError.h"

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
    try {
        std::rethrow_exception(error);
    } catch (const WalletSendTronException &known) {
        return known.error();
    } catch (const std::exception &other) {
        return WalletSendTronError{Kind::Other, QString::fromUtf8(other.what()), {}};
    } catch (...) {
    }
    return WalletSendTronError{Kind::Other, QStringLiteral("unknown failure"), {}};
}

WalletSendTronException::WalletSendTronException(WalletSendTronError error)
    : m_error(std::move(error)), m_what(m_error.toString().toStdString())
{
}

} // namespace quelt
