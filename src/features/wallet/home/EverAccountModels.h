#pragma once

#include "EverHoldings.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace quelt {

// The coins page of the Everscale/Venom account: the native coin, then one
// row per enabled token in the account's order, keyed "asset_" + root. A
// change of amounts only touches the rows whose amounts changed, so a new
// dollar value re-renders one row.
class WalletEverCoinsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account view's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { KeyRole = Qt::UserRole + 1, IconRole, SymbolRole, NameRole, BalanceRole, FiatRole, NativeRole };

    explicit WalletEverCoinsModel(QObject *parent = nullptr);

    // Rebuilds the rows, or only refreshes the amounts when the rows are the
    // same coins in the same order.
    void setHoldings(const std::optional<EverHoldings> &holdings, bool venom);

    int count() const { return static_cast<int>(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct Row {
        QString key;
        QString icon;
        QString symbol;
        QString name;
        std::optional<QString> balance;
        std::optional<QString> fiat;
    };
    static QList<Row> rowsOf(const std::optional<EverHoldings> &holdings, bool venom);

    QList<Row> m_rows;
};

// The token list sheet: the tokens switched on, then the others; on Venom
// the program's own Venom tokens first unless a listed token has the same
// symbol. The first arrangement is remembered by token name, so a row keeps
// its place while the user switches it; a name not remembered counts as
// the first place.
class WalletEverTokenListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the account view's model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { RootRole = Qt::UserRole + 1, SymbolRole, NameRole, IconRole, OnRole };

    // Follows the account with that address on the switches.
    WalletEverTokenListModel(std::shared_ptr<IEverTokenSwitches> switches, QString owner, bool venom,
                             QObject *parent = nullptr);

    void setChoices(const EverTokenChoices &choices);

    int count() const { return static_cast<int>(m_rows.size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    QString rootAt(int row) const;

    // Asks the wallet to switch the row's token on or off; the switch shows
    // the new state only when the next choices arrive. An invalid root only
    // writes a diagnostic line.
    Q_INVOKABLE void setOn(int row, bool on);

signals:
    void countChanged();

private:
    std::shared_ptr<IEverTokenSwitches> m_switches;
    QString m_owner;
    bool m_venom = false;
    QList<kestrom::TokenContractAsset> m_rows;
    QStringList m_on;
    QHash<QString, int> m_order;
    bool m_orderMade = false;
};

// The Everscale/Venom account view: the address, the domains, the coins
// page with its count, the NFT state holder with the count made when the
// view was made, and the token list sheet.
class WalletEverAccountModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the wallet home")
    Q_PROPERTY(QString address READ address NOTIFY changed)
    Q_PROPERTY(QString shortAddress READ shortAddress NOTIFY changed)
    Q_PROPERTY(QStringList domains READ domains CONSTANT)
    Q_PROPERTY(int coinsCount READ coinsCount NOTIFY changed)
    Q_PROPERTY(int nftCount READ nftCount CONSTANT)
    Q_PROPERTY(bool venom READ venom CONSTANT)
    Q_PROPERTY(quelt::WalletEverCoinsModel *coins READ coins CONSTANT)
    // The NFT state holder (isLoading, hasError, collections, reload()).
    Q_PROPERTY(QObject *nfts READ nfts CONSTANT)

public:
    struct Sources {
        std::shared_ptr<IEverHoldingsSource> holdings;
        std::shared_ptr<IEverTokenSwitches> switches;
        QStringList domains;
        std::shared_ptr<QObject> nfts;
        // The number of NFTs over all collections.
        std::function<int()> nftCount;
    };

    explicit WalletEverAccountModel(Sources sources, QObject *parent = nullptr);

    QString address() const;
    QString shortAddress() const;
    QStringList domains() const { return m_sources.domains; }
    int coinsCount() const { return std::max(1, m_coins->count()); }
    int nftCount() const { return m_nftCount; }
    bool venom() const { return m_venom; }
    WalletEverCoinsModel *coins() const { return m_coins; }
    QObject *nfts() const { return m_sources.nfts.get(); }

    // A new token list sheet model for the current account; null without
    // an account or switches. The caller's view owns it.
    Q_INVOKABLE QObject *makeTokenList();

signals:
    void changed();

private:
    void refresh();

    Sources m_sources;
    WalletEverCoinsModel *m_coins;
    QString m_address;
    bool m_venom = false;
    int m_nftCount = 0;
};

} // namespace quelt
