#pragma once

// Prepares a page's outgoing message for its confirmation sheet: builds it
// as it will be sent (the transfer with the program's service fee), runs it
// on the local executor against the sender's current state to estimate the
// blockchain fee, checks the sender's balance and reports the blockchain
// fee and the service fee, or why they cannot be paid. Signing and sending
// are the browser's.

#include "WalletFeeService.h"

#include <Bloc.h>
#include <UnionText.h>

#include <Money.h>
#include <PayloadRecords.h>

#include <QPointer>

#include <memory>

#include <optional>
#include <variant>

namespace quelt::kestrom {

struct TonWalletSendPrepareEvent {
    static constexpr const char *unionName = "TonWalletSendEvent";
    static constexpr const char *memberName = "prepare";
    bool operator==(const TonWalletSendPrepareEvent &) const = default;
};
using TonWalletSendEvent = std::variant<TonWalletSendPrepareEvent>;

struct TonWalletSendLoading {
    static constexpr const char *unionName = "TonWalletSendState";
    static constexpr const char *memberName = "loading";
    bool operator==(const TonWalletSendLoading &) const = default;
};
// The preparation failed, or the balance does not cover the transfer.
struct TonWalletSendCalculatingError {
    static constexpr const char *unionName = "TonWalletSendState";
    static constexpr const char *memberName = "calculatingError";
    QString error;
    std::optional<walletcore::BigInt> fee;
    std::optional<Money> queltFee;
    bool operator==(const TonWalletSendCalculatingError &) const = default;
    QString fields() const;
};
// The executor could not run the message against the sender's state (it
// aborted, was refused or exceeded its limits): there is no blockchain fee
// to show, only the failure and the service fee.
struct TonWalletSendEstimateFailed {
    static constexpr const char *unionName = "TonWalletSendState";
    static constexpr const char *memberName = "estimateFailed";
    QString error;
    std::optional<Money> queltFee;
    bool operator==(const TonWalletSendEstimateFailed &) const = default;
    QString fields() const;
};
struct TonWalletSendReadyToSend {
    static constexpr const char *unionName = "TonWalletSendState";
    static constexpr const char *memberName = "readyToSend";
    walletcore::BigInt fee;
    Money queltFee;
    bool operator==(const TonWalletSendReadyToSend &) const = default;
    QString fields() const;
};
using TonWalletSendState = std::variant<TonWalletSendLoading, TonWalletSendCalculatingError,
                                        TonWalletSendEstimateFailed, TonWalletSendReadyToSend>;

class TonWalletSendBloc final : public Bloc<TonWalletSendEvent, TonWalletSendState> {
public:
    struct Request {
        walletcore::Address sender;
        // Native coins attached to the message (minor units).
        walletcore::BigInt amount;
        std::optional<QString> comment;
        // Where the page's message goes; for a token transfer, the sender's
        // token wallet.
        walletcore::Address destination;
        // The page's body as the core recognised it, and the body itself
        // (base64 bag of cells), which the transfer carries unchanged.
        std::optional<walletcore::KnownPayload> payload;
        std::optional<std::string> body;
    };

    TonWalletSendBloc(Request request, TransferHub hub, WalletFeeService &fees, QObject *parent = nullptr);
    ~TonWalletSendBloc() override;

    // The destination in canonical form; set by the creator before the
    // first event. The destination itself until then.
    walletcore::Address repackedDestination;

    // Disposes the prepared message, then closes.
    void closeBloc();

    // The prepared message; none before prepare built it.
    UnsignedMessage *message() { return m_message.get(); }

protected:
    QCoro::Task<> onEvent(TonWalletSendEvent event) override;

private:
    QCoro::Task<> prepare();

    Request m_request;
    TransferHub m_hub;
    WalletFeeService &m_fees;
    // Shared with a running estimate, which may outlive the component.
    std::shared_ptr<UnsignedMessage> m_message;
    std::optional<walletcore::BigInt> m_fee;
    std::optional<Money> m_queltFee;
};

} // namespace quelt::kestrom
