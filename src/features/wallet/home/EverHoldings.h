#pragma once

// What the Everscale/Venom side of the wallet screens shows of the current
// account: its native coin and its enabled tokens, each with the balance of
// its subscribed wallet and the value in dollars, as the wallet layer
// publishes them. The home and the cross-chain token list read it through
// IEverHoldingsSource; the wallet layer plugs in its adapter, tests a fake.

#include <records/TokenRecords.h>

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace quelt {

// One coin or token of the account.
struct EverHolding {
    // The native coin has no root.
    std::optional<kestrom::TokenContractAsset> contract;
    QString name;
    QString symbol;
    int decimals = 0;
    // A network address or the name of one of the program's pictures.
    std::optional<QString> icon;
    // The balance in minor units and as shown; none while the wallet is not
    // subscribed yet (or has no state).
    std::optional<QString> balanceText;
    QString balanceMinor = QStringLiteral("0");
    // The balance in dollars as shown (without the sign); none until known.
    std::optional<QString> fiatText;

    bool operator==(const EverHolding &) const = default;
};

struct EverHoldings {
    // The main wallet's address in full.
    QString address;
    EverHolding native;
    // The enabled tokens in the account's order.
    QList<EverHolding> tokens;

    bool operator==(const EverHoldings &) const = default;
};

class IEverHoldingsSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IEverHoldingsSource() override = default;

    // The current network is a Venom one.
    virtual bool isVenom() const = 0;
    // None while there is no current account or its token list is not known.
    virtual std::optional<EverHoldings> holdings() const = 0;

signals:
    // The holdings as a whole may have changed (another account, another
    // token list).
    void changed();
    // Only balances or dollar values changed: the same rows, other amounts.
    void amountsChanged();
};

} // namespace quelt

namespace quelt {

// The token list sheet's source: the network's tokens the account has not
// switched on, and the ones it has; switching a token on or off.
struct EverTokenChoices {
    QList<kestrom::TokenContractAsset> available;
    QList<kestrom::TokenContractAsset> enabled;
    bool operator==(const EverTokenChoices &) const = default;
};

class IEverTokenSwitches : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IEverTokenSwitches() override = default;

    // The current choices of the account with that main-wallet address;
    // none before the first evaluation.
    virtual std::optional<EverTokenChoices> choices() const = 0;
    // Follows the account with that address from now on.
    virtual void follow(const QString &owner) = 0;
    virtual QCoro::Task<> switchOn(QString owner, QString root) = 0;
    virtual QCoro::Task<> switchOff(QString owner, QString root) = 0;

signals:
    void choicesChanged();
};

} // namespace quelt
