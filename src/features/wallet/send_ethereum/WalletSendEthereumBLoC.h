#pragma once

#include "Bloc.h"
#include "EthereumSendToken.h"
#include "IWalletSendEthereumRepository.h"
#include "SendFormFields.h"
#include "UnionText.h"
#include "WalletSendEthereumError.h"

#include <memory>
#include <optional>
#include <variant>

namespace quelt::sendeth {

// Events. No token means ether; amount and comment are the form's texts.
struct EventTag {
    static constexpr const char *unionName = "WalletSendEthereumEvent";
};
struct StartSelectTag : EventTag { static constexpr const char *memberName = "startSelect"; };
using StartSelect = SendFormFields<EthereumSendToken, StartSelectTag>;
struct EndSelectTag : EventTag { static constexpr const char *memberName = "endSelect"; };
using EndSelect = SendFormFields<EthereumSendToken, EndSelectTag>;
struct SendTag : EventTag { static constexpr const char *memberName = "send"; };
using Send = SendFormSubmit<EthereumSendToken, SendTag>;
// Carries what the details showed, the quote included: the transaction is
// signed with exactly that gas limit and price.
struct Confirm {
    static constexpr const char *unionName = "WalletSendEthereumEvent";
    static constexpr const char *memberName = "confirm";
    QString password;
    QString address;
    QString amount;
    QString destinationAddress;
    EthereumFeeQuote quote;
    QString gasPrice;
    chains::UInt256 ethBalance = 0;
    std::optional<EthereumSendToken> token;
    std::optional<QString> comment;
    chains::UInt256 fee() const { return quote.fee(); }
    // The password is never printed.
    QString fields() const
    {
        return FieldList()
            .add("address", address)
            .add("amount", amount)
            .add("destinationAddress", destinationAddress)
            .add("fee", chains::uint256::toDecimal(fee()))
            .add("gasPrice", gasPrice)
            .add("ethBalance", chains::uint256::toDecimal(ethBalance))
            .add("token", token)
            .add("comment", comment);
    }
    bool operator==(const Confirm &) const = default;
};
struct CancelConfirm {
    static constexpr const char *unionName = "WalletSendEthereumEvent";
    static constexpr const char *memberName = "cancelConfirm";
    QString amount;
    std::optional<EthereumSendToken> token;
    std::optional<QString> comment;
    QString fields() const { return FieldList().add("amount", amount).add("token", token).add("comment", comment); }
    bool operator==(const CancelConfirm &) const = default;
};
using Event = std::variant<StartSelect, EndSelect, Send, Confirm, CancelConfirm>;

// States; the first is Initial.
struct StateTag {
    static constexpr const char *unionName = "WalletSendEthereumState";
};
struct InitialTag : StateTag { static constexpr const char *memberName = "initial"; };
using Initial = SendFormFields<EthereumSendToken, InitialTag>;
struct SelectTag : StateTag { static constexpr const char *memberName = "select"; };
using Select = SendFormFields<EthereumSendToken, SelectTag>;
struct PreparingTag : StateTag { static constexpr const char *memberName = "preparing"; };
using Preparing = SendFormFields<EthereumSendToken, PreparingTag>;
struct PreparingErrorTag : StateTag { static constexpr const char *memberName = "preparingError"; };
struct PreparingError : SendFormFields<EthereumSendToken, PreparingErrorTag> {
    SendError error;
    QString fields() const { return formFieldList().add("error", error); }
    bool operator==(const PreparingError &) const = default;
};
struct Details {
    static constexpr const char *unionName = "WalletSendEthereumState";
    static constexpr const char *memberName = "details";
    QString amount;
    EthereumFeeQuote quote;
    QString gasPrice; // the quote's price in ether, as shown
    chains::UInt256 ethBalance = 0;
    std::optional<EthereumSendToken> token;
    std::optional<QString> comment;
    std::optional<SendError> error;
    chains::UInt256 fee() const { return quote.fee(); }
    // Whether the ether balance cannot pay the fee (and, for ether, the amount).
    bool insufficientFunds() const;
    QString fields() const
    {
        return FieldList()
            .add("amount", amount)
            .add("fee", chains::uint256::toDecimal(fee()))
            .add("gasPrice", gasPrice)
            .add("ethBalance", chains::uint256::toDecimal(ethBalance))
            .add("token", token)
            .add("comment", comment)
            .add("error", error);
    }
    bool operator==(const Details &) const = default;
};
struct Process {
    static constexpr const char *unionName = "WalletSendEthereumState";
    static constexpr const char *memberName = "process";
    bool operator==(const Process &) const = default;
};
struct Success {
    static constexpr const char *unionName = "WalletSendEthereumState";
    static constexpr const char *memberName = "success";
    QString amount;
    QString result; // the transaction hash
    std::optional<EthereumSendToken> token;
    std::optional<QString> comment;
    QString fields() const
    {
        return FieldList().add("amount", amount).add("result", result).add("token", token).add("comment", comment);
    }
    bool operator==(const Success &) const = default;
};
using State = std::variant<Initial, Select, Preparing, PreparingError, Details, Process, Success>;

// The Ethereum send flow: the form, the token list, the preparation of the
// details (gas estimate, gas price, ether balance), the confirmation with
// the wallet password and the success. One preparation or confirmation runs
// at a time: every event that arrives meanwhile is ignored, so a second
// Confirm cannot send a second transaction. Send counts only on the form
// (initial or preparing error), Confirm only on the details.
class WalletSendEthereumBLoC final : public Bloc<Event, State> {
public:
    explicit WalletSendEthereumBLoC(std::shared_ptr<IWalletSendEthereumRepository> repository,
                                    QObject *parent = nullptr);

    bool busy() const { return m_busy; }

protected:
    QCoro::Task<> onEvent(Event event) override;

private:
    static QCoro::Task<> prepare(QPointer<WalletSendEthereumBLoC> self,
                                 std::shared_ptr<IWalletSendEthereumRepository> repository, Send send);
    static QCoro::Task<> confirm(QPointer<WalletSendEthereumBLoC> self,
                                 std::shared_ptr<IWalletSendEthereumRepository> repository, Confirm confirm);

    std::shared_ptr<IWalletSendEthereumRepository> m_repository;
    bool m_busy = false;
};

} // namespace quelt::sendeth
