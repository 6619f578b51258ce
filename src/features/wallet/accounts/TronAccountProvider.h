#pragma once

#include "ChainAccountProvider.h"
#include "ISynapseEverRepository.h"
#include "ITronRepository.h"
#include "TokenWhiteLists.h"
#include "TronRepository.h"
#include "TronStorage.h"

#include <QHash>

#include <memory>

namespace quelt {

// The signed-in user's Tron account: the Base58 address (from the secure
// store, else the homeserver's wallet registry, then cached), the TRX
// balance, the followed TRC-20 tokens and their balances. Reads go through
// the Tron repository's short-lived caches. Same threading and lifetime
// rules as the Ethereum account.
class TronAccountProvider final : public ChainAccountProvider {
    Q_OBJECT

public:
    TronAccountProvider(QString userId, std::shared_ptr<ITronRepository> repository,
                        std::shared_ptr<ITronStorage> storage, std::shared_ptr<ISynapseEverRepository> serverRegistry,
                        QString logoBase, QString trxLogoUrl, QObject *parent = nullptr);

    // The initial load. Never throws: a failure is logged, kept in
    // loadError() and published.
    QCoro::Task<> load();
    // Derives the account from the phrase, stores it, binds it on the
    // homeserver and reads its balances. The result tells whether the
    // homeserver took the binding.
    QCoro::Task<bool> add(QStringList words);
    // Follows a listed or any TRC-20 contract and stores it for the user. A
    // malformed address fails before anything changes; a contract that does
    // not describe itself is not followed (the result says whether it is).
    QCoro::Task<bool> addToken(QString address);
    QCoro::Task<> removeTokens(QStringList addresses) override;
    // clean (whose failure is only logged), then unbinds on the homeserver
    // (the same); publishes in every case.
    QCoro::Task<> remove();

    std::optional<QString> addressString() const override;
    std::optional<QString> addressStr() const { return addressString(); }
    QString balanceStr() const override;
    QString coinIconUrl() const override;
    const QList<TronToken> &tokens() const { return m_tokens; }
    const QList<WhiteListTronToken> &availableTokens() const { return m_available; }
    // The Tron repository the account reads through (the send flow shares
    // its caches).
    std::shared_ptr<ITronRepository> repository() const { return m_repository; }

    QList<TokenChoice> followedChoices() const override;
    QList<TokenChoice> listedChoices() const override;
    QCoro::Task<> follow(QString address) override;

private:
    QCoro::Task<std::optional<QByteArray>> fetchAccount() override;
    QCoro::Task<> loadHoldings() override;
    QCoro::Task<bool> bindKey(ISynapseEverRepository &registry, crypto::SecureBytes key) override;
    void clearTokens() override { m_tokens.clear(); }
    QCoro::Task<> fetchBalance() override;
    QCoro::Task<> fetchTokensBalance() override;
    QCoro::Task<> initTokens();
    QCoro::Task<std::optional<TronToken>> buildToken(QString contract);
    QCoro::Task<chains::UInt256> fetchTokenBalance(TronToken token);
    bool follows(const QString &contract) const;

    std::shared_ptr<ITronRepository> m_repository;
    QList<WhiteListTronToken> m_available;
    QString m_trxLogoUrl;
    QList<TronToken> m_tokens;
};

} // namespace quelt
