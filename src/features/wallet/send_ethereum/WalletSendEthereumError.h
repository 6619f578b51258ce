#pragma once

#include "ChainError.h"

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace quelt::sendeth {

// Why a preparation or a confirmation failed, as the send screens tell it.
enum class SendErrorKind {
    invalidFormat,     // the amount text does not read as an amount
    insufficientFunds, // the balance cannot pay amount and fee
    unknownSeed,       // the seed's Ethereum address is not the sending address
    invalidPassword,   // the wallet password did not unlock the seed
    seedNotFound,      // the current account's key is not the master key of a stored seed
    accountNotFound,   // the wallet has no current account
    other,             // anything else: node, transport, address texts
};

QString toString(SendErrorKind kind);

// The send flow's own failures.
class WalletSendEthereumException : public std::runtime_error {
public:
    explicit WalletSendEthereumException(SendErrorKind kind);
    SendErrorKind kind() const { return m_kind; }

private:
    SendErrorKind m_kind;
};

// A failure as a value that states carry and compare: its kind and, for
// other failures, the failure's own text (never a password or a key).
struct SendError {
    SendErrorKind kind = SendErrorKind::other;
    QString message;
    // How a chain request failed (no answer, a refusal, an unreadable
    // answer), for an other failure that came from the node or its transport.
    std::optional<chains::ChainError::Kind> chainKind;

    static SendError of(const std::exception_ptr &failure);
    // "SendError(kind: message)".
    QString toString() const;
    // What the user reads: empty for the flow's own kinds (the screens name
    // those), else the failure in words, naming the network for a node or
    // transport failure.
    QString words() const;
    bool operator==(const SendError &) const = default;
};

} // namespace quelt::sendeth
