#include "LedgerConnection.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWalletLedger, "quelt.wallet.ledger", QtWarningMsg)

namespace quelt::walletcore::transport {

namespace {

const char *const kNoInterface = "Ledger app interface is not set";

QCoro::Task<QByteArray> refuse()
{
    throw LedgerException(kNoInterface);
    co_return QByteArray();
}

QCoro::Task<QByteArray> generic(QCoro::Task<QByteArray> request)
{
    try {
        co_return co_await std::move(request);
    } catch (const std::exception &e) {
        qCInfo(lcWalletLedger) << "Ledger request failed:" << e.what();
    }
    throw BridgeError(BridgeError::Code::generic);
}

QCoro::Task<QByteArray> signWithContext(std::shared_ptr<LedgerConnectionHandler> handler, std::uint16_t account,
                                        std::uint16_t wallet, std::optional<std::int32_t> signatureId,
                                        QByteArray message, QString context)
{
    LedgerSignatureContext parsed;
    try {
        parsed = LedgerSignatureContext::fromJson(parseJsonText(context.toStdString(), 8));
    } catch (const std::exception &e) {
        qCInfo(lcWalletLedger) << "Ledger signing context unreadable:" << e.what();
        throw BridgeError(BridgeError::Code::generic);
    }
    co_return co_await generic(handler->signTransaction(account, wallet, signatureId, std::move(message), parsed));
}

} // namespace

QCoro::Task<QByteArray> LedgerConnectionHandlerImpl::getPublicKey(std::uint16_t) { return refuse(); }
QCoro::Task<QByteArray> LedgerConnectionHandlerImpl::sign(std::uint16_t, std::optional<std::int32_t>, QByteArray)
{
    return refuse();
}
QCoro::Task<QByteArray> LedgerConnectionHandlerImpl::signTransaction(std::uint16_t, std::uint16_t,
                                                                     std::optional<std::int32_t>, QByteArray,
                                                                     LedgerSignatureContext)
{
    return refuse();
}

std::unique_ptr<LedgerConnection> LedgerConnection::create(std::shared_ptr<LedgerConnectionHandler> handler)
{
    return std::unique_ptr<LedgerConnection>(new LedgerConnection(std::move(handler)));
}

QCoro::Task<QByteArray> LedgerConnection::getPublicKey(std::uint16_t account)
{
    return generic(handler_->getPublicKey(account));
}

QCoro::Task<QByteArray> LedgerConnection::sign(std::uint16_t account, std::optional<std::int32_t> signatureId,
                                               QByteArray message)
{
    return generic(handler_->sign(account, signatureId, std::move(message)));
}

QCoro::Task<QByteArray> LedgerConnection::signTransaction(std::uint16_t account, std::uint16_t wallet,
                                                          std::optional<std::int32_t> signatureId,
                                                          QByteArray message, QString context)
{
    return signWithContext(handler_, account, wallet, signatureId, std::move(message), std::move(context));
}

} // namespace quelt::walletcore::transport
