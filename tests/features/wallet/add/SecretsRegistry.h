/*
 * Keeps backups in memory for a test: setSecrets records the body and files its "auth" under its
 * "auth_key", and getEncodedMatrixCredentials looks it up again by that key. The public fields
 * work both ways, as switches the test sets to force failures or answers and as records of what it
 * was asked. Apart from setCurrentUserAddress, the other calls just return empty or false results.
 * There is no lock, so the test and its tasks have to share one thread.
 */
#pragma once

#include "ISynapseEverRepository.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>
#include <stdexcept>

namespace quelt::test {

// Text that is not a JSON object gives an empty object, whose fields then read as empty texts.
inline QJsonObject documentOf(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// The server's wallet registry, keeping the secrets it is given under their
// lookup key.
class SecretsRegistry final : public ISynapseEverRepository {
public:
    QHash<QString, QString> stored; // "auth_key" → "auth"
    QList<QString> bodies;
    // Null means that the stored secrets answer. An empty but non-null text is an answer of its
    // own, which is how a test scripts an empty reply.
    QString answerOverride;
    bool refuseWrites = false;
    bool failReads = false;
    QString askedServer;
    // Binding: what setCurrentUserAddress answers, or throws when unset.
    std::optional<bool> bindingAnswer = true;
    QStringList bindings; // "address publicKey"

    QCoro::Task<> setSecrets(QString body) override
    {
        // Thrown before anything is recorded, so a refused write shows up neither in bodies nor in
        // stored.
        if (refuseWrites)
            throw std::runtime_error("403");
        bodies.append(body);
        const QJsonObject object = documentOf(body);
        // Replaces the value under a known key, so stored has the latest backup while bodies keeps
        // the whole sequence.
        stored.insert(object.value("auth_key").toString(), object.value("auth").toString());
        co_return;
    }
    QCoro::Task<QString> getEncodedMatrixCredentials(QString authKey, QString server) override
    {
        // Noted before the failure check, so a test can see which server was asked even when the
        // read throws.
        askedServer = server;
        // failReads wins over a scripted answer, and a scripted answer wins over a stored one.
        // Without either, an unknown key is the 404.
        if (failReads || (!stored.contains(authKey) && answerOverride.isNull()))
            throw std::runtime_error("404");
        co_return answerOverride.isNull() ? stored.value(authKey) : answerOverride;
    }

    QCoro::Task<QList<UserWalletBlockchain>> currentServerBlockchains() override { co_return {}; }
    QCoro::Task<std::optional<QString>> serverHomePage() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getCurrentUserAddress(UserWalletBlockchain) override { co_return {}; }
    QCoro::Task<std::optional<QString>> getAnyUserWalletAddress(UserWalletBlockchain, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<UserWallet>> anyUserWallets(QString) override { co_return {}; }
    QCoro::Task<bool> setCurrentUserAddress(QString address, QString, QString publicKey) override
    {
        if (!bindingAnswer)
            throw std::runtime_error("connection refused");
        // Recorded even when the answer is false; a throw leaves no entry.
        bindings.append(address + QLatin1Char(' ') + publicKey);
        co_return *bindingAnswer;
    }
    QCoro::Task<bool> setCurrentUserEthereumWallet(UserWalletBlockchain, crypto::SecureBytes) override
    {
        co_return false;
    }
    QCoro::Task<bool> setCurrentUserTronWallet(crypto::SecureBytes) override { co_return false; }
    QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain) override { co_return false; }
    QCoro::Task<QStringList> getDomainByUser(QString) override { co_return {}; }
    QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString) override { co_return {}; }
    QCoro::Task<QString> getEncodedSeed() override { co_return {}; }
    QCoro::Task<> deleteSecrets() override { co_return; }
    QCoro::Task<QList<SynapseEverRecommendation>> recommendations() override { co_return {}; }
    QCoro::Task<QList<SynapseEverBot>> bots() override { co_return {}; }
};

} // namespace quelt::test
