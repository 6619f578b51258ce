#pragma once

// The values of a native-coin, token or NFT transfer on the wallet's own
// networks (Everscale, Venom): what a preparation hands the confirmation
// screen, why a preparation or a send failed, and the tab the send form
// opens on.

#include <records/TokenRecords.h>
#include <nft/NftProvider.h>

#include <Address.h>
#include <ChainRecords.h>
#include <SimulationRecords.h>
#include <UnsignedMessage.h>

#include <CurrencyRegistry.h>
#include <Money.h>

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

namespace quelt::walletsend {

using walletcore::Address;
using walletcore::BigInt;
using walletcore::Transaction;
using executor::TxTreeSimulationErrorItem;
using kestrom::Nft;
using kestrom::NftCollection;
using kestrom::TokenContractAsset;

// The prepared external message, shared by the details state, the confirm
// event and the running send; compared by identity.
using SharedUnsignedMessage = std::shared_ptr<kestrom::UnsignedMessage>;

// The two tabs of the send form.
enum class WalletTabItem { coins = 0, nft = 1 };
QString toString(WalletTabItem tab); // "coins", "nft"

enum class WalletSendExceptionType {
    invalidDestinationAddress = 0,
    invalidAmountFormat = 1,
    insufficientFunds = 2,
    simulateTransactionError = 3,
};
// "WalletSendExceptionType." and the member's name.
QString toString(WalletSendExceptionType type);

// Payload of a token transfer's shortfall in native coins: the estimated
// fees and the token's currency.
struct TokenFeesShortfall {
    BigInt fees;
    Currency currency;
    bool operator==(const TokenFeesShortfall &) const = default;
};

// What a failed preparation carries beside its type: the destination, the
// amount text, the native sum that was not covered, the token shortfall
// (native fees), the token amount the token balance does not cover, or the
// failing transactions of a simulation.
using WalletSendPayload = std::variant<std::monostate, Address, QString, BigInt, TokenFeesShortfall, Money,
                                       std::vector<TxTreeSimulationErrorItem>>;

// A preparation refused: the form shows its text and stays usable.
class WalletSendException : public std::runtime_error {
public:
    WalletSendException(WalletSendExceptionType type, WalletSendPayload payload = {});

    WalletSendExceptionType type() const { return m_type; }
    const WalletSendPayload &payload() const { return m_payload; }
    // The failing transactions of a simulation; empty for other types.
    std::vector<TxTreeSimulationErrorItem> simulationErrors() const;

    bool operator==(const WalletSendException &other) const
    {
        return m_type == other.m_type && m_payload == other.m_payload;
    }

private:
    WalletSendExceptionType m_type;
    WalletSendPayload m_payload;
};

// A check that could not run at all: the blockchain fee estimate, the
// transaction-tree simulation or the token wallet's attached-amount
// estimate. Nothing is known about the transfer then, so it cannot be
// confirmed; the text names the check and its reason.
class WalletSendCheckFailed : public std::runtime_error {
public:
    enum class Check { feeEstimate, simulation, attachedAmount };
    WalletSendCheckFailed(Check check, QString reason);

    Check check() const { return m_check; }
    const QString &reason() const { return m_reason; }
    // "Blockchain fee estimate failed", "Transaction simulation failed",
    // "Attached amount estimate failed", then ": " and the reason.
    QString text() const;

private:
    Check m_check;
    QString m_reason;
};

// A coin or token transfer refused before anything is built: the wallet
// carries one message per call, and the network's service fee would need a
// second. `walletName` is the wallet kind as the account list names it.
class WalletSendFeeNeedsSecondMessage : public std::runtime_error {
public:
    explicit WalletSendFeeNeedsSecondMessage(QString walletName);
    const QString &walletName() const { return m_walletName; }

private:
    QString m_walletName;
};

// The account's network stood in the way: it could not be reached, or it
// answered and refused what it was sent (`reason`, its own text).
// `network` is the network's name as its presets give it ("Everscale").
class WalletSendNetworkFailed : public std::runtime_error {
public:
    enum class Kind { unreachable, refused };
    WalletSendNetworkFailed(Kind kind, QString network, QString reason = {});

    Kind kind() const { return m_kind; }
    const QString &network() const { return m_network; }
    const QString &reason() const { return m_reason; }
    // "The Everscale network cannot be reached. …" or "The Everscale
    // network refused the transaction: " and the reason.
    QString text() const;

private:
    Kind m_kind;
    QString m_network;
    QString m_reason;
};

// Field-less failures of the Ethereum and Tron send flows.
class WalletSendInvalidFormatException : public std::runtime_error {
public:
    WalletSendInvalidFormatException() : std::runtime_error("WalletSendInvalidFormatException") {}
};
class WalletSendInsufficientFundsException : public std::runtime_error {
public:
    WalletSendInsufficientFundsException() : std::runtime_error("WalletSendInsufficientFundsException") {}
};
class WalletSendUnknownSeedException : public std::runtime_error {
public:
    WalletSendUnknownSeedException() : std::runtime_error("WalletSendUnknownSeedException") {}
};
class WalletSendInvalidPasswordException : public std::runtime_error {
public:
    WalletSendInvalidPasswordException() : std::runtime_error("WalletSendInvalidPasswordException") {}
};
class WalletSendSeedNotFoundException : public std::runtime_error {
public:
    WalletSendSeedNotFoundException() : std::runtime_error("WalletSendSeedNotFoundException") {}
};
class WalletSendEverAccountNotFoundException : public std::runtime_error {
public:
    WalletSendEverAccountNotFoundException() : std::runtime_error("WalletSendEverAccountNotFoundException") {}
};

// A failure as the states carry it: the caught exception (none for the
// flow's own texts "Transaction aborted" and "Error") and its text. Two
// failures are equal when their texts are and, for preparation refusals,
// their types and payloads are.
class WalletSendFailure {
public:
    WalletSendFailure() = default;
    static WalletSendFailure of(std::exception_ptr error);
    static WalletSendFailure ofText(QString text);

    const std::exception_ptr &exception() const { return m_exception; }
    // The exception's own text, or the flow's text.
    const QString &message() const { return m_message; }
    // The refusal of a preparation, when it is one.
    const WalletSendException *sendException() const { return m_sendException.get(); }
    // The check that could not run, when that is the failure.
    const WalletSendCheckFailed *checkFailed() const { return m_checkFailed.get(); }

    // What the send form shows: the refusal's text ("Invalid destination
    // address", "Invalid amount format", "Insufficient funds",
    // "Transaction simulation error: " and the codes joined by ", "), the
    // failed check's text, the network that could not be reached or
    // refused, a wrong password ("Invalid password"), what the wallet core
    // does not support ("… is not supported by this wallet core"), else
    // "Unknown error".
    QString formText() const;
    // What the screen of a failed send says: the same words where the
    // failure has them, else the failure's own text.
    QString errorText() const;

    QString toString() const { return m_message; }
    bool operator==(const WalletSendFailure &other) const;

private:
    std::exception_ptr m_exception;
    QString m_message;
    std::shared_ptr<const WalletSendException> m_sendException;
    std::shared_ptr<const WalletSendCheckFailed> m_checkFailed;
    bool m_notSupported = false;
    std::optional<QString> m_oneMessageWallet;
    // The words of a network failure or a wrong password.
    std::optional<QString> m_words;
};

// A prepared native-coin or token transfer.
struct WalletSendPrepareResult {
    // Native minor units: the amount sent, or the amount attached to the
    // token transfer.
    BigInt amount;
    BigInt fees;
    // The native amount, or the token amount in the token's currency.
    Money amountMoney;
    Money feesMoney;
    SharedUnsignedMessage unsignedMessage;
    // The canonical destination, or the sender's own token wallet.
    Address repackedDestination;
    // The native currency, or the token's.
    Currency currency;
    // The popup's destination, unchanged.
    Address destination;
    // In the token's currency for a token on the network's system list,
    // else native.
    Money queltFeeMoney;
};

// A prepared NFT transfer.
struct WalletSendNftPrepareResult {
    Money feesMoney;
    Address destination;
    Address repackedDestination;
    SharedUnsignedMessage unsignedMessage;
    // Native minor units attached to the NFT transfer.
    BigInt amount;
    Money amountMoney;
};

} // namespace quelt::walletsend
