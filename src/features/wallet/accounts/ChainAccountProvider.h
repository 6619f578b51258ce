#pragma once

#include "IChainAccountStorage.h"
#include "ISynapseEverRepository.h"
#include "UInt256.h"
#include "UserWalletBlockchain.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quelt {

// One token balance of an account: its text for display and the raw amount
// in the token's smallest unit.
struct TokenBalance {
    QString text;
    chains::UInt256 raw = 0;
};

// A token as the account views and the token lists show it.
struct TokenChoice {
    QString address;
    QString name;
    QString symbol;
    // Empty when there is no logo to load.
    QString iconUrl;
};

// What the Ethereum and Tron accounts share for their views: the address,
// the native balance text, the followed tokens with their balance texts and
// the built-in list to follow from. Every change is published by changed().
class ChainAccountProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the signed-in scope")
    Q_PROPERTY(bool hasAddress READ hasAddress NOTIFY changed)
    Q_PROPERTY(QString address READ addressText NOTIFY changed)
    Q_PROPERTY(QString ellipseAddress READ ellipseAddressText NOTIFY changed)
    Q_PROPERTY(QString balanceStr READ balanceStr NOTIFY changed)
    Q_PROPERTY(QVariantList tokenRows READ tokenRows NOTIFY changed)
    Q_PROPERTY(int tokenCount READ tokenCount NOTIFY changed)
    Q_PROPERTY(QString coinIconUrl READ coinIconUrl CONSTANT)
    Q_PROPERTY(QString loadError READ loadError NOTIFY changed)
    Q_PROPERTY(bool serverBindingFailed READ serverBindingFailed NOTIFY changed)

public:
    virtual std::optional<QString> addressString() const = 0;
    std::optional<QByteArray> addressBytes() const { return m_address; }
    bool hasAddress() const { return addressString().has_value(); }
    QString addressText() const { return addressString().value_or(QString()); }
    std::optional<QString> ellipseAddress() const;
    QString ellipseAddressText() const { return ellipseAddress().value_or(QString()); }
    chains::UInt256 balance() const { return m_balance; }
    virtual QString balanceStr() const = 0;
    virtual QString coinIconUrl() const = 0;
    const QHash<QString, TokenBalance> &tokensBalance() const { return m_tokensBalance; }

    // The followed tokens in their order, then the listed ones.
    virtual QList<TokenChoice> followedChoices() const = 0;
    virtual QList<TokenChoice> listedChoices() const = 0;
    // The balance text of a followed token; "0" when none was read.
    QString tokenBalanceText(const QString &address) const;
    // Follows one token and stores it for the user; fails with the reason
    // when it cannot be followed.
    virtual QCoro::Task<> follow(QString address) = 0;
    // Stops following the tokens and drops them from the user's stored list.
    virtual QCoro::Task<> removeTokens(QStringList addresses) = 0;
    QCoro::Task<> drop(QString address);

    // fetchBalance, then fetchTokensBalance.
    QCoro::Task<> updateBalance();
    // Forgets the account here and in the secure store; publishes nothing.
    QCoro::Task<> clean();

    // For the views: one map per followed token with "address", "name",
    // "symbol", "balance" and "iconUrl".
    QVariantList tokenRows() const;
    int tokenCount() const { return static_cast<int>(followedChoices().size()); }

    // Why the initial load failed; empty when it did not.
    QString loadError() const { return m_loadError; }
    // The last account added was not taken by the homeserver's registry: it
    // is linked on this device only.
    bool serverBindingFailed() const { return m_serverBindingFailed; }

    // The short form of an address: the whole text up to 6 characters, else
    // its first 6, "..." and its last 4.
    static QString ellipse(const QString &text);

signals:
    void changed();

protected:
    // The chain an account is on, as the homeserver's registry and the log
    // name it.
    struct Chain {
        UserWalletBlockchain blockchain;
        const char *name;
        const QLoggingCategory &(*log)();
    };

    ChainAccountProvider(Chain chain, QString userId, std::shared_ptr<IChainAccountStorage> storage,
                         std::shared_ptr<ISynapseEverRepository> serverRegistry, QObject *parent);

    // The initial load: the address (see storedOrRegisteredAddress), then
    // loadHoldings when there is one. Never throws: a failure is logged, kept
    // in loadError() and published.
    QCoro::Task<> loadAccount();
    // What the chain reads once the address is known: balances and tokens.
    // Callers check that they are still alive when it returns.
    virtual QCoro::Task<> loadHoldings() = 0;
    virtual QCoro::Task<> fetchBalance() = 0;
    virtual QCoro::Task<> fetchTokensBalance() = 0;
    // Forgets the followed tokens (their balances are cleared here).
    virtual void clearTokens() = 0;

    // The user's address as the homeserver's registry holds it, checked for
    // this chain; none when the registry has none.
    virtual QCoro::Task<std::optional<QByteArray>> fetchAccount() = 0;
    // The user's address: the stored one, else the registry's, which is then
    // stored. Callers check that they are still alive when it returns.
    QCoro::Task<std::optional<QByteArray>> storedOrRegisteredAddress();

    // Binds the account's key on the homeserver's registry.
    virtual QCoro::Task<bool> bindKey(ISynapseEverRepository &registry, crypto::SecureBytes key) = 0;
    // Binds a newly added account on the homeserver and publishes whether
    // the homeserver took it; a failure to bind is logged, not thrown.
    // Callers check that they are still alive when it returns.
    QCoro::Task<bool> bindOnServer(crypto::SecureBytes key);
    // Removes the account's binding on the homeserver (of the registry
    // given, which may be none); a refusal or failure is only logged.
    static QCoro::Task<> unbindOnServer(std::shared_ptr<ISynapseEverRepository> registry, Chain chain);

    Chain m_chain;
    QString m_user;
    std::shared_ptr<IChainAccountStorage> m_storage;
    std::shared_ptr<ISynapseEverRepository> m_serverRegistry;
    std::optional<QByteArray> m_address;
    chains::UInt256 m_balance = 0;
    QHash<QString, TokenBalance> m_tokensBalance;
    QString m_loadError;
    bool m_serverBindingFailed = false;
};

} // namespace quelt
