#pragma once

#include "ChainAccountProvider.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// The rows of a chain's token list page: the followed tokens in their order,
// then the built-in entries not followed, each with its switch. The first
// arrangement is remembered, so a row keeps its place while the user
// switches it on and off; a token followed elsewhere meanwhile has no
// remembered place and sorts among the first rows.
class TokenListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::ChainAccountProvider *provider READ provider WRITE setProvider NOTIFY providerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { AddressRole = Qt::UserRole + 1, NameRole, SymbolRole, IconUrlRole, FollowedRole };

    explicit TokenListModel(QObject *parent = nullptr);

    ChainAccountProvider *provider() const { return m_provider; }
    void setProvider(ChainAccountProvider *provider);
    bool loading() const { return m_loading; }
    int count() const { return static_cast<int>(m_rows.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Switch turned on: follows the token with the loading flag up until the
    // call ends; a failure is reported by failed(). Switch turned off: drops
    // it without waiting.
    Q_INVOKABLE void setFollowed(int row, bool followed);
    Q_INVOKABLE QString addressAt(int row) const;

    // Rebuilds the rows from the provider.
    void rebuild();

signals:
    void providerChanged();
    void loadingChanged();
    void countChanged();
    void failed(const QString &message);

private:
    static QCoro::Task<> followDetached(QPointer<TokenListModel> model, QPointer<ChainAccountProvider> provider,
                                        QString address);

    QPointer<ChainAccountProvider> m_provider;
    QMetaObject::Connection m_changed;
    QList<TokenChoice> m_rows;
    QSet<QString> m_followed;
    QHash<QString, int> m_order;
    bool m_orderMade = false;
    bool m_loading = false;
};

} // namespace quelt
