#include "TokenListModel.h"

#include <QLoggingCategory>

#include <algorithm>

namespace quelt {

Q_LOGGING_CATEGORY(lcTokenList, "quelt.wallet.tokenlist")

TokenListModel::TokenListModel(QObject *parent) : QAbstractListModel(parent) {}

void TokenListModel::setProvider(ChainAccountProvider *provider)
{
    if (m_provider == provider)
        return;
    disconnect(m_changed);
    m_provider = provider;
    m_order.clear();
    m_orderMade = false;
    if (provider)
        m_changed = connect(provider, &ChainAccountProvider::changed, this, &TokenListModel::rebuild);
    rebuild();
    emit providerChanged();
}

void TokenListModel::rebuild()
{
    QList<TokenChoice> rows;
    QSet<QString> followed;
    if (m_provider) {
        rows = m_provider->followedChoices();
        for (const TokenChoice &token : rows)
            followed.insert(token.address);
        for (const TokenChoice &entry : m_provider->listedChoices())
            if (!followed.contains(entry.address))
                rows.append(entry);
    }
    if (!m_orderMade && m_provider) {
        for (int i = 0; i < rows.size(); ++i)
            m_order.insert(rows.at(i).address, i);
        m_orderMade = true;
    } else {
        std::stable_sort(rows.begin(), rows.end(), [this](const TokenChoice &a, const TokenChoice &b) {
            return m_order.value(a.address, 0) < m_order.value(b.address, 0);
        });
    }
    // The same rows in the same places: only switches and texts change, and
    // the view keeps its scroll position.
    const bool sameRows = std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend(),
                                     [](const TokenChoice &a, const TokenChoice &b) { return a.address == b.address; });
    if (sameRows) {
        m_rows = std::move(rows);
        m_followed = std::move(followed);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(count() - 1));
        return;
    }
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    m_followed = std::move(followed);
    endResetModel();
    if (before != count())
        emit countChanged();
}

int TokenListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant TokenListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const TokenChoice &row = m_rows.at(index.row());
    switch (role) {
    case AddressRole:
        return row.address;
    case NameRole:
        return row.name;
    case SymbolRole:
        return row.symbol;
    case IconUrlRole:
        return row.iconUrl;
    case FollowedRole:
        return m_followed.contains(row.address);
    default:
        return {};
    }
}

QHash<int, QByteArray> TokenListModel::roleNames() const
{
    return {{AddressRole, "address"},
            {NameRole, "name"},
            {SymbolRole, "symbol"},
            {IconUrlRole, "iconUrl"},
            {FollowedRole, "followed"}};
}

QString TokenListModel::addressAt(int row) const { return row >= 0 && row < count() ? m_rows.at(row).address : QString(); }

void TokenListModel::setFollowed(int row, bool followed)
{
    const QString address = addressAt(row);
    if (address.isEmpty() || !m_provider)
        return;
    if (followed) {
        m_loading = true;
        emit loadingChanged();
        auto running = followDetached(this, m_provider, address);
        Q_UNUSED(running);
    } else {
        auto running = [](QPointer<ChainAccountProvider> provider, QString dropped) -> QCoro::Task<> {
            try {
                if (provider)
                    co_await provider->drop(dropped);
            } catch (const std::exception &error) {
                qCWarning(lcTokenList) << "A token could not be dropped:" << error.what();
            }
        }(m_provider, address);
        Q_UNUSED(running);
    }
}

QCoro::Task<> TokenListModel::followDetached(QPointer<TokenListModel> model, QPointer<ChainAccountProvider> provider,
                                             QString address)
{
    QString failure;
    try {
        if (provider)
            co_await provider->follow(address);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        qCWarning(lcTokenList) << "A token could not be followed:" << failure;
    }
    if (!model)
        co_return;
    if (!failure.isEmpty())
        emit model->failed(failure);
    if (!model->m_followed.contains(address))
        // The switch goes back to what the provider holds.
        model->rebuild();
    model->m_loading = false;
    emit model->loadingChanged();
}

} // namespace quelt
