#pragma once

#include "IMatrixCredentialsRepository.h"
#include "ISynapseEverRepository.h"
#include "ValueStream.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace quelt {

enum class WalletAddExceptionType { invalidSeed, walletNotConnected, matrixCredentialsNotSet, passwordCheckLimitExceeded, unknown };

QString toString(WalletAddExceptionType type);

// The failure of one step of adding a wallet.
class WalletAddException : public std::runtime_error {
public:
    explicit WalletAddException(WalletAddExceptionType type);
    WalletAddExceptionType type() const { return m_type; }

private:
    WalletAddExceptionType m_type;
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

// Turns a seed phrase and the chat password into a working wallet: the seed
// added and its account current, the address bound on the homeserver, the
// chat login backed up under the seed. The wallet layer is reached through
// the narrow services below, so that each step can be checked on its own.
class WalletAddRepository {
public:
    struct Services {
        std::function<std::optional<QString>()> userId;
        // The current network's name and its default account name.
        std::function<QString()> networkName;
        std::function<QString()> defaultAccountName;
        // Stores the seed under the password with its default account;
        // answers the new public key.
        std::function<QCoro::Task<QString>(QString name, QString password, QStringList phrase)> addSeed;
        std::function<void(QString publicKey)> changeCurrentKey;
        std::function<bool()> biometryEnabled;
        std::function<QCoro::Task<>(QString password, QString publicKey)> storeBiometryPassword;
        // The stored accounts now, and the stream that tells of each newly
        // published list.
        std::function<QList<WalletAddAccount>()> accounts;
        ValueStreamBase *accountsChanged = nullptr;
        // Asks for an account of the default wallet type for the key; not awaited.
        std::function<void(QString name, QString publicKey)> requestAccount;
        std::function<QCoro::Task<>(QString address)> setCurrentActiveAccount;
        ISynapseEverRepository *registry = nullptr;
        IMatrixCredentialsRepository *credentials = nullptr;
    };

    explicit WalletAddRepository(Services services,
                                 std::chrono::milliseconds accountWait = std::chrono::seconds(30));

    // Fails with invalidSeed.
    QCoro::Task<WalletAddResult> addAccountWallet(QString password, QStringList phrase);
    // Fails with walletNotConnected.
    QCoro::Task<> connectEverWallet(QString address, QString password, QString publicKey);
    // A hook after adding; changes nothing.
    QCoro::Task<> addDefaultEverTokens(QString address);
    // Fails with matrixCredentialsNotSet.
    QCoro::Task<> saveCredentials(QString password, QStringList phrase);

    // "<user id> <network> <default account name>", the user id left out
    // when there is none.
    QString seedName() const;

private:
    QCoro::Task<WalletAddResult> addAndWait(QString password, QStringList phrase);

    Services m_services;
    std::chrono::milliseconds m_accountWait;
};

} // namespace quelt
