#pragma once

#include "IMatrixCredentialsRepository.h"
#include "IWalletAddRepository.h"
#include "ISynapseEverRepository.h"
#include "ValueStream.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace quelt {

// Turns a seed phrase and the chat password into a working wallet: the seed
// added and its account current, the address bound on the homeserver, the
// chat login backed up under the seed. The wallet layer is reached through
// the narrow services below, so that each step can be checked on its own.
class WalletAddRepository final : public IWalletAddRepository {
public:
    struct Services {
        std::function<std::optional<QString>()> userId;
        // The current network's name and its default account name.
        std::function<QString()> networkName;
        std::function<QString()> defaultAccountName;
        // Until the wallet's network answers, within a bounded wait (its
        // transport set up again when there was none): none when it does,
        // else the network's name. Unset: the network is taken as up.
        std::function<QCoro::Task<std::optional<QString>>()> unreachableNetwork;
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
        // A password login of the signed-in user whose session is dropped at
        // once; throws matrix::MatrixException when refused.
        std::function<QCoro::Task<>(QString password)> checkPassword;
        std::function<bool()> biometryAvailable;
        std::function<QCoro::Task<bool>()> useFaceBiometry;
        std::function<QCoro::Task<>()> enableBiometry;
        // Opens the chat's key backup with the password; empty: nothing to do.
        std::function<QCoro::Task<>(QString password)> unlock;
    };

    explicit WalletAddRepository(Services services,
                                 std::chrono::milliseconds accountWait = std::chrono::seconds(30));

    // "M_LIMIT_EXCEEDED" fails with passwordCheckLimitExceeded.
    QCoro::Task<> checkPassword(QString password) override;
    bool biometryAvailable() const override;
    bool biometryEnabled() const override;
    QCoro::Task<bool> useFaceBiometry() override;
    QCoro::Task<> enableBiometry() override;
    // Fails with networkUnreachable, naming the network, before anything is
    // added when the network cannot be reached; with invalidSeed; or with
    // the core's walletcore::NotSupported naming the wallet type when the
    // network's default one has no code here (the key stays added).
    QCoro::Task<WalletAddResult> addAccountWallet(QString password, QStringList phrase) override;
    // Fails with walletNotConnected.
    QCoro::Task<> connectEverWallet(QString address, QString password, QString publicKey) override;
    // A hook after adding; changes nothing.
    QCoro::Task<> addDefaultEverTokens(QString address) override;
    // Fails with matrixCredentialsNotSet.
    QCoro::Task<> saveCredentials(QString password, QStringList phrase) override;
    QCoro::Task<> unlock(QString password) override;

    // "<user id> <network> <default account name>", the user id left out
    // when there is none.
    QString seedName() const;

private:
    QCoro::Task<WalletAddResult> addAndWait(QString password, QStringList phrase);

    Services m_services;
    std::chrono::milliseconds m_accountWait;
};

} // namespace quelt
