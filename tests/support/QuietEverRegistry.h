#pragma once

// The homeserver's blockchain extension that knows nothing and refuses every
// change: a test's fake overrides only the calls its test is about.

#include "ISynapseEverRepository.h"

namespace quelt::test {

class QuietEverRegistry : public ISynapseEverRepository {
public:
    QCoro::Task<QList<UserWalletBlockchain>> currentServerBlockchains() override { co_return {}; }
    QCoro::Task<std::optional<QString>> serverHomePage() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getCurrentUserAddress(UserWalletBlockchain) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> getAnyUserWalletAddress(UserWalletBlockchain, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<QList<UserWallet>> anyUserWallets(QString) override { co_return {}; }
    QCoro::Task<bool> setCurrentUserAddress(QString, QString, QString) override { co_return false; }
    QCoro::Task<bool> setCurrentUserEthereumWallet(UserWalletBlockchain, crypto::SecureBytes) override
    {
        co_return false;
    }
    QCoro::Task<bool> setCurrentUserTronWallet(crypto::SecureBytes) override { co_return false; }
    QCoro::Task<bool> deleteCurrentUserWallet(UserWalletBlockchain) override { co_return false; }
    QCoro::Task<QStringList> getDomainByUser(QString) override { co_return {}; }
    QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString) override { co_return {}; }
    QCoro::Task<> setSecrets(QString) override { co_return; }
    QCoro::Task<QString> getEncodedSeed() override { co_return {}; }
    QCoro::Task<QString> getEncodedMatrixCredentials(QString, QString) override { co_return {}; }
    QCoro::Task<> deleteSecrets() override { co_return; }
    QCoro::Task<QList<SynapseEverRecommendation>> recommendations() override { co_return {}; }
    QCoro::Task<QList<SynapseEverBot>> bots() override { co_return {}; }
};

} // namespace quelt::test
