#pragma once

#include <QList>
#include <QString>

#include <stdexcept>

namespace quelt {

// notSupported: the key was added, but the wallet core carries no code for
// the network's default wallet type, so its account cannot be made.
// networkUnreachable: the wallet's network could not be reached; nothing
// was added (the detail names the network).
// invalidSeed: the words are not a seed phrase. keyNotStored: this
// computer's key store could not be written. unknown: anything else.
enum class WalletAddExceptionType {
    invalidSeed,
    networkUnreachable,
    keyNotStored,
    walletNotConnected,
    matrixCredentialsNotSet,
    passwordCheckLimitExceeded,
    notSupported,
    unknown
};

QString toString(WalletAddExceptionType type);

// The failure of one step of adding a wallet.
class WalletAddException : public std::runtime_error {
public:
    explicit WalletAddException(WalletAddExceptionType type, QString detail = {});
    WalletAddExceptionType type() const { return m_type; }
    // What the user is told besides the type (the network's name).
    const QString &detail() const { return m_detail; }

private:
    WalletAddExceptionType m_type;
    QString m_detail;
};

// What adding needs to know of one stored wallet account.
struct WalletAddAccount {
    QString name;
    QString address;   // the main wallet's address
    QString publicKey; // the main wallet's public key
    bool everWallet = false;

    bool operator==(const WalletAddAccount &) const = default;
};

struct WalletAddResult {
    WalletAddAccount account;
    QList<WalletAddAccount> otherAccounts; // every other stored account, in list order
};

} // namespace quelt
