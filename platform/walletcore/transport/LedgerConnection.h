#pragma once

#include "TransportRecords.h"

#include <QByteArray>
#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

namespace quelt::walletcore::transport {

// The device side of a Ledger hardware wallet.
class LedgerConnectionHandler {
public:
    virtual ~LedgerConnectionHandler() = default;
    virtual QCoro::Task<QByteArray> getPublicKey(std::uint16_t account) = 0;
    virtual QCoro::Task<QByteArray> sign(std::uint16_t account, std::optional<std::int32_t> signatureId,
                                         QByteArray message) = 0;
    virtual QCoro::Task<QByteArray> signTransaction(std::uint16_t account, std::uint16_t wallet,
                                                    std::optional<std::int32_t> signatureId, QByteArray message,
                                                    LedgerSignatureContext context) = 0;
};

// The program's handler: it has no device interface and refuses every
// request with LedgerException "Ledger app interface is not set".
class LedgerConnectionHandlerImpl final : public LedgerConnectionHandler {
public:
    QCoro::Task<QByteArray> getPublicKey(std::uint16_t account) override;
    QCoro::Task<QByteArray> sign(std::uint16_t account, std::optional<std::int32_t> signatureId,
                                 QByteArray message) override;
    QCoro::Task<QByteArray> signTransaction(std::uint16_t account, std::uint16_t wallet,
                                            std::optional<std::int32_t> signatureId, QByteArray message,
                                            LedgerSignatureContext context) override;
};

// The bridge the core asks a hardware wallet through. Every failure of the
// handler (and a signing context that does not read) reaches the core as
// BridgeError with the generic code.
class LedgerConnection {
public:
    static std::unique_ptr<LedgerConnection> create(std::shared_ptr<LedgerConnectionHandler> handler);

    QCoro::Task<QByteArray> getPublicKey(std::uint16_t account);
    QCoro::Task<QByteArray> sign(std::uint16_t account, std::optional<std::int32_t> signatureId, QByteArray message);
    // `context` is the JSON text of a LedgerSignatureContext.
    QCoro::Task<QByteArray> signTransaction(std::uint16_t account, std::uint16_t wallet,
                                            std::optional<std::int32_t> signatureId, QByteArray message,
                                            QString context);

private:
    explicit LedgerConnection(std::shared_ptr<LedgerConnectionHandler> handler) : handler_(std::move(handler)) {}
    std::shared_ptr<LedgerConnectionHandler> handler_;
};

} // namespace quelt::walletcore::transport
