#include "WalletSendEthereumError.h"

#include "ChainError.h"

namespace quelt::sendeth {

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
    try {
        std::rethrow_exception(failure);
    } catch (const WalletSendEthereumException &error) {
        return {error.kind(), QString()};
    } catch (const chains::ChainError &error) {
        return {SendErrorKind::other, error.message()};
    } catch (const std::exception &error) {
        return {SendErrorKind::other, QString::fromUtf8(error.what())};
    } catch (...) {
        return {SendErrorKind::other, QStringLiteral("unknown failure")};
    }
}

QString SendError::toString() const
{
    const QString kindText = sendeth::toString(kind);
    return message.isEmpty() ? QStringLiteral("SendError(%1)").arg(kindText)
                             : QStringLiteral("SendError(%1: %2)").arg(kindText, message);
}

} // namespace quelt::sendeth
