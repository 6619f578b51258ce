#pragma once

#include "ILoginWallet.h"
#include "IMatrixCredentialsRepository.h"
#include "WalletAddLayer.h"

#include <memory>

namespace quelt {

// The wallet steps of signing in, over the running wallet layer: the user's
// bound address, the seeds and accounts the wallet holds, the phrase the
// homeserver keeps sealed under the login password, and the adding steps
// (each call on a repository made for the client active at that moment).
class WalletLoginServices final : public ILoginWallet {
public:
    WalletLoginServices(WalletAddLayer layer, std::shared_ptr<IMatrixCredentialsRepository> credentials);

    QCoro::Task<std::optional<QString>> userWalletAddress(QString userId) override;
    bool holdsAccount(const QString &address) const override;
    QCoro::Task<QStringList> serverSeedPhrase(QString password) override;
    QCoro::Task<QStringList> exportSeedPhrase(QString address, QString password) override;
    QCoro::Task<WalletAccountRef> addAccountWallet(QString password, QStringList words) override;
    QCoro::Task<> addDefaultEverTokens(QString address) override;
    QCoro::Task<> saveCredentials(QString password, QStringList words) override;
    QCoro::Task<> unlock(QString password) override;
    void cleanCurrentAccount() override;
    bool isValidPhrase(const QStringList &words) const override;
    QCoro::Task<MatrixCredentials> getMatrixCredentials(QStringList words, QString server) override;
    QCoro::Task<> setMatrixCredentials(QString password, QStringList words, QString userId) override;
    QCoro::Task<std::optional<WalletAccountRef>> heldSeedAccount(QStringList words) override;
    QCoro::Task<> connectEverWallet(QString address, QString password, QString publicKey) override;

private:
    std::shared_ptr<IWalletAddRepository> repository() const;

    WalletAddLayer m_layer;
    std::shared_ptr<IMatrixCredentialsRepository> m_credentials;
};

} // namespace quelt
