#pragma once

// The program's service fee on the wallet core's networks. Every native
// coin or token transfer is one external "sendTransactionRaw" call to the
// sender's wallet carrying two internal messages with send flags 3: the
// transfer as "message0" and the fee as "message1" (on a network whose fee
// recipient is unset no fee is taken: the fee messages are empty and the
// call carries the transfer alone). The service computes
// the fee (a thousandth of a native amount, clamped; a token fee held
// between what 0.01 and 1 US dollar buy), builds the fee and transfer
// messages and the external message, and tells whether a token is on the
// current network's system list.
//
// It keeps no state: the current transport, the active account and the
// token lists are read when a call needs them. One instance per process;
// every call runs on the user-interface thread and calls may overlap.

#include "FeeRecipients.h"
#include "TransferSources.h"

#include <UnsignedMessage.h>

#include <AmountParser.h>

#include <QCoroTask>

#include <optional>
#include <stdexcept>
#include <string>

namespace quelt::kestrom {

// A fee or a message that cannot be made: "Error receive token currency"
// (no price for the token) or "Unknown sender" (no active account and an
// incomplete sender).
class WalletFeeException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A token whose currency the wallet layer has not registered.
class UnknownTokenCurrency : public std::runtime_error {
public:
    explicit UnknownTokenCurrency(const walletcore::Address &root);
};

class WalletFeeService {
public:
    // The interface of the wallet's "sendTransactionRaw" call with two
    // messages, and of a native transfer's comment body.
    static const std::string &sendTransactionRawAbi();
    static const std::string &commentAbi();
    static constexpr int kSendFlags = 3;

    WalletFeeService(TransferHub hub, ActiveAccountReader activeAccount, ITransferTokens &tokens,
                     FeeRecipients recipients);

    // Native fee of an amount in minor units, synchronous.
    static walletcore::BigInt queltFeeEver(const walletcore::BigInt &amount);
    // Token fee in the token's minor units, at its current US dollar price
    // and the decimals of its registered currency (found by root address).
    QCoro::Task<walletcore::BigInt> queltFeeToken(TransferToken token, walletcore::BigInt amount);
    // The fee recipient of the current network; nothing while it is unset.
    std::optional<walletcore::Address> queltAddress() const;
    // Whether transfers on the current network pay the service fee.
    bool chargesFee() const { return queltAddress().has_value(); }

    // Internal messages, each its bag of cells as base64 text; empty where
    // no fee is taken.
    std::string queltFeeEverMessage(const walletcore::BigInt &amount);
    QCoro::Task<std::string> queltFeeTokenMessage(TransferToken token, walletcore::BigInt amount,
                                                  walletcore::Address tokenWallet,
                                                  std::optional<walletcore::Address> senderAddress = std::nullopt,
                                                  std::optional<walletcore::PublicKey> senderPublicKey = std::nullopt);
    // The same, with the token fee it carries (none when a token off the
    // list pays the native fee), so a caller shows the very fee it sends.
    struct TokenFeeMessage {
        std::string message;
        std::optional<walletcore::BigInt> tokenFee;
    };
    QCoro::Task<TokenFeeMessage> tokenFeeMessage(TransferToken token, walletcore::BigInt amount,
                                                 walletcore::Address tokenWallet,
                                                 std::optional<walletcore::Address> senderAddress = std::nullopt,
                                                 std::optional<walletcore::PublicKey> senderPublicKey = std::nullopt);
    // The user's transfer, bounce off. Its body is `body` (a bag of cells a
    // page asked to send) when given, else the comment's "transfer" call,
    // else none.
    std::string tonMessage(const walletcore::BigInt &amount, const std::optional<QString> &comment,
                           const walletcore::Address &destination,
                           const std::optional<std::string> &body = std::nullopt);

    // The external call of the sender's wallet with both messages (the
    // transfer alone when the fee message is empty); the
    // active account stands for a missing sender address or key. An
    // EverWallet gets the "sendTransactionRaw" call (with its state init
    // while it is not deployed); another kind of wallet its own transfer
    // of the same two messages. The caller owns the message.
    QCoro::Task<UnsignedMessage> createMessage(std::string feeMessage, std::string transferMessage,
                                               std::optional<walletcore::Address> senderAddress = std::nullopt,
                                               std::optional<walletcore::PublicKey> senderPublicKey = std::nullopt);
    // A native transfer with its fee, from the active account.
    QCoro::Task<UnsignedMessage> prepareTon(walletcore::BigInt amount, std::optional<QString> comment,
                                            walletcore::Address destination);

    bool isWhiteListToken(const walletcore::Address &root) const;
    // The system-list token of a token wallet; none for anything else, and
    // on any failure.
    QCoro::Task<std::optional<TransferToken>> tokenContractAssetByTokenWalletAddress(walletcore::Address tokenWallet);

    // The state init of the EverWallet of a key (base64), as a first
    // transfer deploys it.
    static std::string initContractState(const walletcore::PublicKey &publicKey);

    TransferHub &hub() { return m_hub; }

private:
    struct Sender {
        walletcore::Address address;
        walletcore::PublicKey publicKey;
    };
    Sender senderOf(const std::optional<walletcore::Address> &address,
                    const std::optional<walletcore::PublicKey> &publicKey);
    SharedStrategy strategy() const;

    TransferHub m_hub;
    ActiveAccountReader m_activeAccount;
    ITransferTokens &m_tokens;
    FeeRecipients m_recipients;
};

// Minor units between the money library and the core's amounts.
MinorUnits toMinorUnits(const walletcore::BigInt &value);
walletcore::BigInt toBigInt(const MinorUnits &value);

} // namespace quelt::kestrom
