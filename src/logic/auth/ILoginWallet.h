#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace quelt {

// A chat account's user id and password, as the server keeps them under a
// key derived from the wallet's seed phrase.
struct MatrixCredentials {
    QString userId;
    QString userPassword;
    bool operator==(const MatrixCredentials &) const = default;
};

// Why the chat credentials of a seed phrase could not be had.
class MatrixCredentialsException : public std::runtime_error {
public:
    enum class Type { invalidSeed, unknown, seedNotFound };
    MatrixCredentialsException(Type type, const std::string &what) : std::runtime_error(what), m_type(type) {}
    Type type() const { return m_type; }

private:
    Type m_type;
};

// A wallet account: its wallet address and the public key that owns it.
struct WalletAccountRef {
    QString address;
    QString publicKey;
};

// The wallet services the sign-in flows call once the wallet layer runs:
// the wallet core's seeds and accounts, the wallet's add flow, and the
// server copies of the seed phrase, the chat credentials and the recovery
// key. Registered by the wallet layer when it starts; the sign-in flows go
// without their wallet steps while it is missing.
class ILoginWallet {
public:
    virtual ~ILoginWallet() = default;

    // The Everscale wallet address the server binds to the user, or none.
    virtual QCoro::Task<std::optional<QString>> userWalletAddress(QString userId) = 0;
    // Whether an account of any seed the wallet core holds has this wallet address.
    virtual bool holdsAccount(const QString &address) const = 0;
    // The seed phrase the server keeps for the signed-in user, decrypted
    // with the login password. Throws when there is none or it does not
    // decrypt.
    virtual QCoro::Task<QStringList> serverSeedPhrase(QString password) = 0;
    // The words of the seed this device holds for the account of that
    // address, exported with the password. Throws when that fails.
    virtual QCoro::Task<QStringList> exportSeedPhrase(QString address, QString password) = 0;
    // Adds the seed with the password as wallet password and selects its
    // account; answers that account's wallet address.
    virtual QCoro::Task<WalletAccountRef> addAccountWallet(QString password, QStringList words) = 0;
    virtual QCoro::Task<> addDefaultEverTokens(QString address) = 0;
    // Stores the user id and the password on the server under the seed's
    // key, for signing in with the seed phrase.
    virtual QCoro::Task<> saveCredentials(QString password, QStringList words) = 0;
    // Unlocks the key backup with the recovery key kept on this device, else
    // the one kept on the server under the password.
    virtual QCoro::Task<> unlock(QString password) = 0;
    // Hides the selected wallet account.
    virtual void cleanCurrentAccount() = 0;

    // Seed-phrase sign-in.
    // Whether the words form a phrase the wallet accepts.
    virtual bool isValidPhrase(const QStringList &words) const = 0;
    // The chat credentials the server keeps for the phrase. Throws
    // MatrixCredentialsException.
    virtual QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList words, QString server) = 0;
    // Stores the credentials on the server under the phrase's key.
    virtual QCoro::Task<> setMatrixCredentials(QString password, QStringList words, QString userId) = 0;
    // When the wallet core already holds the phrase's seed: the first stored
    // account whose wallet public key is the seed's master key (throws when
    // there is none); none when the seed is not held.
    virtual QCoro::Task<std::optional<WalletAccountRef>> heldSeedAccount(QStringList words) = 0;
    // Binds the wallet address to the signed-in chat account. Throws when
    // the server refuses.
    virtual QCoro::Task<> connectEverWallet(QString address, QString password, QString publicKey) = 0;
};

} // namespace quelt
