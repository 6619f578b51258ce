#pragma once

#include "IWalletSendTronRepository.h"
#include "SendFormFields.h"
#include "WalletSendTronError.h"

#include <Bloc.h>
#include <UnionText.h>

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace quelt {

// Events of the Tron send flow. Token none = TRX; amount and comment are the
// texts of the form as typed.
struct TronFormTag {
    // The symbol and the contract; "null" for TRX.
    static QString tokenText(const std::optional<TronToken> &token);
};
struct TronEventTag : TronFormTag {
    static constexpr const char *unionName = "WalletSendTronEvent";
};
struct StartSelectTronEventTag : TronEventTag { static constexpr const char *memberName = "startSelect"; };
using StartSelectWalletSendTronEvent = SendFormFields<TronToken, StartSelectTronEventTag>;
struct EndSelectTronEventTag : TronEventTag { static constexpr const char *memberName = "endSelect"; };
using EndSelectWalletSendTronEvent = SendFormFields<TronToken, EndSelectTronEventTag>;
struct SendTronEventTag : TronEventTag { static constexpr const char *memberName = "send"; };
using SendWalletSendTronEvent = SendFormSubmit<TronToken, SendTronEventTag>;
// `feeLimit` is the limit the details settled on; the password never
// appears in the text form.
struct ConfirmWalletSendTronEvent {
    static constexpr const char *unionName = "WalletSendTronEvent";
    static constexpr const char *memberName = "confirm";
    QString ownAddress;
    QString password;
    QString amount;
    QString destinationAddress;
    TronTransactionRaw transactionRaw;
    qint64 feeLimit = 0;
    std::optional<TronToken> token;
    std::optional<QString> comment;
    bool operator==(const ConfirmWalletSendTronEvent &) const = default;
    QString fields() const;
};
struct CancelConfirmWalletSendTronEvent {
    static constexpr const char *unionName = "WalletSendTronEvent";
    static constexpr const char *memberName = "cancelConfirm";
    QString amount;
    QString destinationAddress;
    TronTransactionRaw transactionRaw;
    qint64 feeLimit = 0;
    std::optional<TronToken> token;
    std::optional<QString> comment;
    bool operator==(const CancelConfirmWalletSendTronEvent &) const = default;
    QString fields() const;
};
using WalletSendTronEvent = std::variant<StartSelectWalletSendTronEvent, EndSelectWalletSendTronEvent,
                                         SendWalletSendTronEvent, ConfirmWalletSendTronEvent,
                                         CancelConfirmWalletSendTronEvent>;

// States of the Tron send flow.
struct TronStateTag : TronFormTag {
    static constexpr const char *unionName = "WalletSendTronState";
};
struct InitialTronStateTag : TronStateTag { static constexpr const char *memberName = "initial"; };
using InitialWalletSendTronState = SendFormFields<TronToken, InitialTronStateTag>;
struct SelectTronStateTag : TronStateTag { static constexpr const char *memberName = "select"; };
using SelectWalletSendTronState = SendFormFields<TronToken, SelectTronStateTag>;
struct PreparingTronStateTag : TronStateTag { static constexpr const char *memberName = "preparing"; };
using PreparingWalletSendTronState = SendFormFields<TronToken, PreparingTronStateTag>;
struct PreparingErrorTronStateTag : TronStateTag { static constexpr const char *memberName = "preparingError"; };
struct PreparingErrorWalletSendTronState : SendFormFields<TronToken, PreparingErrorTronStateTag> {
    WalletSendTronError error;
    bool operator==(const PreparingErrorWalletSendTronState &) const = default;
    QString fields() const;
};
// `fee` is shown; `feeLimit` (never below it) goes with the confirmation.
struct DetailsWalletSendTronState {
    static constexpr const char *unionName = "WalletSendTronState";
    static constexpr const char *memberName = "details";
    QString amount;
    qint64 fee = 0;
    TronTransactionRaw transactionRaw;
    QString destinationAddress;
    QString ownAddress;
    std::optional<TronToken> token;
    std::optional<QString> comment;
    std::optional<WalletSendTronError> error;
    qint64 feeLimit = 0;
    bool operator==(const DetailsWalletSendTronState &) const = default;
    QString fields() const;
};
struct ProcessWalletSendTronState {
    static constexpr const char *unionName = "WalletSendTronState";
    static constexpr const char *memberName = "process";
    bool operator==(const ProcessWalletSendTronState &) const = default;
};
struct SuccessWalletSendTronState {
    static constexpr const char *unionName = "WalletSendTronState";
    static constexpr const char *memberName = "success";
    QString amount;
    QString result; // the transaction id, hex
    std::optional<TronToken> token;
    std::optional<QString> comment;
    bool operator==(const SuccessWalletSendTronState &) const = default;
    QString fields() const;
};
using WalletSendTronState =
    std::variant<InitialWalletSendTronState, SelectWalletSendTronState, PreparingWalletSendTronState,
                 PreparingErrorWalletSendTronState, DetailsWalletSendTronState, ProcessWalletSendTronState,
                 SuccessWalletSendTronState>;

// The Tron send flow: form, token list, preparation, details, signature,
// broadcast and the wait for the chain's receipt.
//
// One preparation or confirmation runs at a time: a `send` or `confirm`
// that comes while one runs is ignored. Every confirmation checks the
// password and the key; the first one of a raw transaction signs it, and
// every later one (after a refusal, a lost answer or a time-out) broadcasts
// those same signed bytes again, so the transfer can land once at most. A transfer counts as sent only when the chain's receipt
// says it succeeded.
class WalletSendTronBLoC final : public Bloc<WalletSendTronEvent, WalletSendTronState> {
public:
    explicit WalletSendTronBLoC(std::shared_ptr<IWalletSendTronRepository> repository, QObject *parent = nullptr);
    ~WalletSendTronBLoC() override;

    bool isBusy() const { return m_busy; }

protected:
    QCoro::Task<> onEvent(WalletSendTronEvent event) override;

private:
    struct Signed {
        TronTransactionRaw raw;
        qint64 feeLimit = 0;
        chains::TronTransaction transaction;
    };

    static QCoro::Task<> send(QPointer<WalletSendTronBLoC> self, std::shared_ptr<IWalletSendTronRepository> repository,
                              SendWalletSendTronEvent event);
    static QCoro::Task<> confirm(QPointer<WalletSendTronBLoC> self,
                                 std::shared_ptr<IWalletSendTronRepository> repository,
                                 ConfirmWalletSendTronEvent event);

    std::shared_ptr<IWalletSendTronRepository> m_repository;
    bool m_busy = false;
    std::optional<Signed> m_signed;
};

} // namespace quelt
