#pragma once

// The homeserver's blockchain extension as far as the profile reads it: the
// user's domain names, set by the test; nothing else is offered.

#include "ISynapseEverRepository.h"
#include "SignedInWindow.h"

#include <QStringList>

namespace quelt::test {

class DomainsRegistry final : public ISynapseEverRepository {
public:
    QStringList domains;
    int domainReads = 0;

    QCoro::Task<QStringList> getDomainByUser(QString) override
    {
        ++domainReads;
        const QStringList found = domains; // a copy: the member may change meanwhile
        co_return found;
    }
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
    QCoro::Task<QList<matrix::Profile>> searchUserByDomain(QString) override { co_return {}; }
    QCoro::Task<> setSecrets(QString) override { co_return; }
    QCoro::Task<QString> getEncodedSeed() override { co_return {}; }
    QCoro::Task<QString> getEncodedMatrixCredentials(QString, QString) override { co_return {}; }
    QCoro::Task<> deleteSecrets() override { co_return; }
    QCoro::Task<QList<SynapseEverRecommendation>> recommendations() override { co_return {}; }
    QCoro::Task<QList<SynapseEverBot>> bots() override { co_return {}; }
};

// A start-up whose homeserver answers the blockchain-extension probe and
// whose wallet layer brings only `registry`.
inline void offerDomains(SignedInWindow &window, std::shared_ptr<DomainsRegistry> registry)
{
    window.configure = [registry](InitializationRepository::Options &options, Matrix &) {
        options.web3Start = [registry](DiContainer &) -> QCoro::Task<std::vector<Registration>> {
            co_return std::vector<Registration>{
                Registration::singleton<ISynapseEverRepository>(QStringLiteral("ISynapseEverRepository"), registry)};
        };
    };
}

} // namespace quelt::test
