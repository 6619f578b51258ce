#pragma once

#include "ChainAccountProvider.h"
#include "EthereumToken.h"
#include "IEthereumRepository.h"
#include "IEthereumStorage.h"
#include "ISynapseEverRepository.h"
#include "TokenWhiteLists.h"

#include <QHash>
#include <QPointer>

#include <memory>

namespace quelt {

// The signed-in user's Ethereum account: the address (from the secure store,
// else the homeserver's wallet registry, then cached), the ether balance, the
// followed ERC-20 tokens and their balances. Runs no timers: balances are
// read when asked. Everything runs on the thread the provider lives on; an
// operation still running when the provider is destroyed stops at its next
// wait and changes nothing more.
class EthereumAccountProvider final : public ChainAccountProvider {
    Q_OBJECT

public:
    EthereumAccountProvider(QString userId, std::shared_ptr<IEthereumRepository> repository,
                            std::shared_ptr<IEthereumStorage> storage,
                            std::shared_ptr<ISynapseEverRepository> serverRegistry, QString assetsBase,
                            QObject *parent = nullptr);

    // The initial load. Never throws: a failure is logged, kept in
    // loadError() and published.
    QCoro::Task<> init();
    // Derives the account from the phrase, stores it and binds it on the
    // homeserver, then reads its balances. Fails when the key cannot be
    // derived or stored. The result tells whether the homeserver took the
    // binding; when it did not, the account stays linked on this device and
    // serverBindingFailed() says so.
    QCoro::Task<bool> add(QStringList words);
    // Without an address nothing is asked. A failed read fails the call.
    QCoro::Task<> fetchBalance() override;
    // Reads every followed token's balance one after another; a failing
    // token keeps its previous entry and the rest go on.
    QCoro::Task<> fetchTokensBalance() override;
    // Follows a token: its contract must answer name, symbol and decimals
    // before anything changes. With `save` it is stored for the user at
    // once, before its balance is read, so that a failed balance read does
    // not lose it. An address already followed changes nothing.
    QCoro::Task<> addToken(QString address, bool save = true);
    QCoro::Task<> addTokens(QStringList addresses);
    QCoro::Task<> removeTokens(QStringList addresses) override;
    // clean, then unbinds on the homeserver (whose failure is only logged);
    // publishes in every case.
    QCoro::Task<> remove();

    std::optional<QString> addressString() const override;
    // The EIP-55 text of the address.
    std::optional<QString> address() const { return addressString(); }
    QString balanceStr() const override;
    QString coinIconUrl() const override;
    const QList<EthereumToken> &tokens() const { return m_tokens; }
    static const QList<WhiteListEthereumToken> &availableTokens() { return ethereumWhiteList(); }

    QList<TokenChoice> followedChoices() const override;
    QList<TokenChoice> listedChoices() const override;
    QCoro::Task<> follow(QString address) override;

private:
    QCoro::Task<std::optional<QByteArray>> fetchAccount() override;
    QCoro::Task<> loadHoldings() override;
    QCoro::Task<bool> bindKey(ISynapseEverRepository &registry, crypto::SecureBytes key) override;
    void clearTokens() override { m_tokens.clear(); }
    bool follows(const QByteArray &contract) const;

    std::shared_ptr<IEthereumRepository> m_repository;
    QString m_assetsBase;
    QList<EthereumToken> m_tokens;
};

} // namespace quelt
