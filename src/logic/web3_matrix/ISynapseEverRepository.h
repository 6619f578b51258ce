#pragma once

#include "SynapseEverBot.h"
#include "SynapseEverRecommendation.h"
#include "UserWalletBlockchain.h"

#include "SecureBytes.h"

#include "MatrixClient.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quelt {

// The client of the homeserver's blockchain extension ("_ever/"). Every call
// goes to the active account's homeserver with its access token. Lookups hand
// their failures to the repository's error handler and give a neutral value;
// the secrets calls and the recommendations fetch throw EverApiException.
class ISynapseEverRepository {
public:
    virtual ~ISynapseEverRepository() = default;

    // The chains the server supports, in its order; empty on any failure.
    virtual QCoro::Task<QList<UserWalletBlockchain>> currentServerBlockchains() = 0;
    // The server's home page; nullopt on any failure.
    virtual QCoro::Task<std::optional<QString>> serverHomePage() = 0;
    // The signed-in user's own address on a chain.
    virtual QCoro::Task<std::optional<QString>> getCurrentUserAddress(UserWalletBlockchain chain) = 0;
    // Another user's address on a chain; nullopt unless the server confirms
    // the chain and gives a non-empty address.
    virtual QCoro::Task<std::optional<QString>> getAnyUserWalletAddress(UserWalletBlockchain chain, QString userId) = 0;
    virtual QCoro::Task<QList<UserWallet>> anyUserWallets(QString userId) = 0;
    // Binds an address to the signed-in user with a fresh signed proof; true
    // only for status 200. The Everscale proof is signed by the wallet core
    // with the key of `publicKey`, unlocked by the password; a wrong password
    // sends nothing. The private keys are wiped when the call ends.
    virtual QCoro::Task<bool> setCurrentUserAddress(QString address, QString password, QString publicKey) = 0;
    virtual QCoro::Task<bool> setCurrentUserEthereumWallet(UserWalletBlockchain chain,
                                                           crypto::SecureBytes privateKey) = 0;
    virtual QCoro::Task<bool> setCurrentUserTronWallet(crypto::SecureBytes privateKey) = 0;
    // Unbinds the signed-in user's wallet of a chain; true only for status 200.
    virtual QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain chain) = 0;
    virtual QCoro::Task<QStringList> getDomainByUser(QString userId) = 0;
    virtual QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString searchText) = 0;

    // Stores the encrypted secrets (JSON text made by the caller). Throws
    // unless the server accepted them.
    virtual QCoro::Task<> setSecrets(QString body) = 0;
    // The encrypted seed phrase.
    virtual QCoro::Task<QString> getEncodedSeed() = 0;
    // The encrypted chat credentials under an auth key; needs no sign-in:
    // without a homeserver the typed server is asked (its address, or a
    // bare host).
    virtual QCoro::Task<QString> getEncodedMatrixCredentials(QString authKey, QString serverHost) = 0;
    // Throws unless the server removed them.
    virtual QCoro::Task<> deleteSecrets() = 0;

    virtual QCoro::Task<QList<SynapseEverRecommendation>> recommendations() = 0;
    virtual QCoro::Task<QList<SynapseEverBot>> bots() = 0;
};

} // namespace quelt
