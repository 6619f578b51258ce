#pragma once

#include <QJsonObject>
#include <QString>

#include <exception>
#include <string>

namespace quelt {

// Why a Tron transfer could not be prepared or sent. Values compare by all
// their fields, so two states carrying the same failure are equal.
struct WalletSendTronError {
    enum class Kind {
        InvalidFormat,     // the amount text does not read as an amount
        InsufficientFunds, // too little TRX for amount and fee, or too little token
        UnknownSeed,       // the phrase's Tron key is not the own address's
        InvalidPassword,   // the phrase could not be unlocked with the password
        SeedNotFound,      // the current account's key is no seed's master key
        AccountNotFound,   // the wallet has no current account
        Transaction,       // the node refused the transaction, or it failed on chain
        Other,             // anything else, with its own text
    };

    Kind kind = Kind::Other;
    // Transaction: the node's error text or the failed receipt's code;
    // Other: the failure's text.
    QString text;
    // Transaction: the node's reply as it came.
    QJsonObject reply;

    bool operator==(const WalletSendTronError &) const = default;

    // The text the details screen shows for a refused or failed transaction,
    // and a plain form for the others.
    QString toString() const;

    static WalletSendTronError of(Kind kind) { return WalletSendTronError{kind, {}, {}}; }
    // A node refusal or failed receipt: its text, else the reply written out.
    static WalletSendTronError transaction(QString text, QJsonObject reply);
    // Reads a failure caught while preparing or sending.
    static WalletSendTronError fromException(const std::exception_ptr &error);
};

// Thrown by the send repository; carries the error the flow shows.
class WalletSendTronException : public std::exception {
public:
    explicit WalletSendTronException(WalletSendTronError error);
    const WalletSendTronError &error() const { return m_error; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    WalletSendTronError m_error;
    std::string m_what;
};

} // namespace quelt
