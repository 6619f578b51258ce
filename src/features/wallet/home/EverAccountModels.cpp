/*
 * Turns the account's holdings and token choices into list rows for the Everscale or Venom view.
 * The account model listens to the holdings source; both of its signals lead to refresh(), which
 * takes a new snapshot, keeps the address and hands the rest to the coins model. The token list is
 * a separate model, made on request for the current address, that follows the switches source and
 * sends the user's switching back to it. Both lists compare new rows with old ones first and reset
 * only when the rows themselves differ.
 */
#include "EverAccountModels.h"

#include "VenomCustomTokens.h"

#include <QLoggingCategory>
#include <QQmlEngine>

#include <algorithm>

namespace quelt {

Q_LOGGING_CATEGORY(lcEverAccount, "quelt.wallet.ever")

// --- Coins page --------------------------------------------------------------

WalletEverCoinsModel::WalletEverCoinsModel(QObject *parent) : QAbstractListModel(parent) {}

QList<WalletEverCoinsModel::Row> WalletEverCoinsModel::rowsOf(const std::optional<EverHoldings> &holdings, bool venom)
{
    QList<Row> rows;
    if (!holdings)
        return rows;
    const EverHolding &coin = holdings->native;
    // The native coin goes in before the tokens, which is what lets data() answer NativeRole from
    // row 0 alone. Without holdings the list is empty, so there is no native row either.
    rows.append({QStringLiteral("native"), coin.icon.value_or(QString()), coin.symbol, coin.name, coin.balanceText,
                 coin.fiatText});
    rows.reserve(holdings->tokens.size() + 1);
    for (const EverHolding &token : holdings->tokens) {
        QString icon = token.icon.value_or(QString());
        QString root;
        if (token.contract) {
            root = token.contract->address.address();
            if (venom) {
                if (const auto custom = venomCustomToken(token.contract->address))
                    icon = custom->logoURI.value_or(icon);
            }
        }
        rows.append({QStringLiteral("asset_") + root, icon, token.symbol, token.name, token.balanceText,
                     token.fiatText});
    }
    return rows;
}

void WalletEverCoinsModel::setHoldings(const std::optional<EverHoldings> &holdings, bool venom)
{
    QList<Row> rows = rowsOf(holdings, venom);
    // Balance and fiat stay out of the comparison, so that new amounts alone take the short way
    // below. Lists of different length compare as unequal, which makes the indexing of m_rows in
    // the loop valid.
    const bool sameRows = std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend(),
                                     [](const Row &a, const Row &b) {
                                         return a.key == b.key && a.icon == b.icon && a.symbol == b.symbol
                                             && a.name == b.name;
                                     });
    if (sameRows) {
        // Only the amounts: tell the rows that changed, one stretch at a time.
        int first = -1;
        // Runs one step past the last row so that a stretch reaching the end is still announced.
        // With four rows of which 1 and 2 changed, first becomes 1 and the signal for 1 to 2 goes
        // out at i = 3; if only row 3 changed, it goes out at i = 4, where differs is false
        // without reading a row.
        for (int i = 0; i <= rows.size(); ++i) {
            const bool differs = i < rows.size()
                && (rows.at(i).balance != m_rows.at(i).balance || rows.at(i).fiat != m_rows.at(i).fiat);
            if (differs) {
                m_rows[i].balance = rows.at(i).balance;
                m_rows[i].fiat = rows.at(i).fiat;
                if (first < 0)
                    first = i;
            } else if (first >= 0) {
                emit dataChanged(index(first), index(i - 1), {BalanceRole, FiatRole});
                first = -1;
            }
        }
        return;
    }
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (before != count())
        emit countChanged();
}

int WalletEverCoinsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant WalletEverCoinsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KeyRole:
        return row.key;
    case IconRole:
        return row.icon;
    case SymbolRole:
        return row.symbol;
    case NameRole:
        return row.name;
    case BalanceRole:
        return row.balance ? QVariant(*row.balance) : QVariant();
    case FiatRole:
        return row.fiat ? QVariant(*row.fiat) : QVariant();
    case NativeRole:
        return index.row() == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> WalletEverCoinsModel::roleNames() const
{
    return {{KeyRole, "rowKey"},   {IconRole, "icon"},       {SymbolRole, "symbol"}, {NameRole, "name"},
            {BalanceRole, "balance"}, {FiatRole, "fiat"}, {NativeRole, "native"}};
}

// --- Token list sheet --------------------------------------------------------

WalletEverTokenListModel::WalletEverTokenListModel(std::shared_ptr<IEverTokenSwitches> switches, QString owner,
                                                   bool venom, QObject *parent)
    : QAbstractListModel(parent), m_switches(std::move(switches)), m_owner(std::move(owner)), m_venom(venom)
{
    if (!m_switches)
        return;
    // Connected before follow(), so a signal sent while following starts is not missed. The direct
    // read afterwards covers choices that were already there.
    connect(m_switches.get(), &IEverTokenSwitches::choicesChanged, this, [this] {
        if (const auto choices = m_switches->choices())
            setChoices(*choices);
    });
    m_switches->follow(m_owner);
    if (const auto choices = m_switches->choices())
        setChoices(*choices);
}

void WalletEverTokenListModel::setChoices(const EverTokenChoices &choices)
{
    QStringList on;
    for (const kestrom::TokenContractAsset &token : choices.enabled)
        on << token.address.toRaw();
    QList<kestrom::TokenContractAsset> rows = choices.enabled;
    rows.append(choices.available);
    if (m_venom) {
        QList<kestrom::TokenContractAsset> front;
        for (const kestrom::TokenContractAsset &custom : venomCustomTokens()) {
            // Matched by symbol, not by address: a listed token with the same symbol under another
            // root also keeps the program's own entry out.
            const bool listed = std::any_of(rows.cbegin(), rows.cend(), [&](const kestrom::TokenContractAsset &row) {
                return row.symbol == custom.symbol;
            });
            if (!listed)
                front.append(custom);
        }
        rows = front + rows;
    }
    // The first call fixes a place for each name, a repeated name keeping its first one. Say A is
    // on and B and C are off: the places are 0, 1, 2. After C is switched on the rows arrive as A,
    // C, B, and the sort puts them back to A, B, C.
    if (!m_orderMade) {
        for (int i = 0; i < rows.size(); ++i)
            if (!m_order.contains(rows.at(i).name))
                m_order.insert(rows.at(i).name, i);
        m_orderMade = true;
    } else {
        std::stable_sort(rows.begin(), rows.end(), [this](const auto &a, const auto &b) {
            return m_order.value(a.name, 0) < m_order.value(b.name, 0);
        });
    }
    const bool sameRows = std::equal(rows.cbegin(), rows.cend(), m_rows.cbegin(), m_rows.cend(),
                                     [](const auto &a, const auto &b) { return a.address == b.address; });
    // With the same addresses in the same order the stored rows stay and just the switch role is
    // announced, which spares the views a reset. The empty check avoids an index range over no
    // rows.
    if (sameRows) {
        m_on = std::move(on);
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(count() - 1), {OnRole});
        return;
    }
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    m_on = std::move(on);
    endResetModel();
    if (before != count())
        emit countChanged();
}

int WalletEverTokenListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant WalletEverTokenListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const kestrom::TokenContractAsset &row = m_rows.at(index.row());
    switch (role) {
    case RootRole:
        return row.address.address();
    case SymbolRole:
        return row.symbol;
    case NameRole:
        return row.name;
    case IconRole: {
        if (m_venom) {
            if (const auto custom = venomCustomToken(row.address))
                return custom->logoURI.value_or(QString());
        }
        return row.logoURI.value_or(QString());
    }
    case OnRole:
        return row.address.isValid() && m_on.contains(row.address.toRaw());
    default:
        return {};
    }
}

QHash<int, QByteArray> WalletEverTokenListModel::roleNames() const
{
    return {{RootRole, "root"}, {SymbolRole, "symbol"}, {NameRole, "name"}, {IconRole, "icon"}, {OnRole, "on"}};
}

QString WalletEverTokenListModel::rootAt(int row) const
{
    return row >= 0 && row < count() ? m_rows.at(row).address.address() : QString();
}

void WalletEverTokenListModel::setOn(int row, bool on)
{
    if (row < 0 || row >= count() || !m_switches)
        return;
    const kestrom::TokenContractAsset &token = m_rows.at(row);
    // Captures nothing and takes its arguments by value: they are copied into the coroutine's
    // frame and so outlive both this call and the model. Captures would live in the lambda object,
    // which is gone once setOn() returns.
    auto run = [](std::shared_ptr<IEverTokenSwitches> switches, QString owner, QString root, bool on) -> QCoro::Task<> {
        try {
            if (on)
                co_await switches->switchOn(owner, root);
            else
                co_await switches->switchOff(owner, root);
        } catch (const std::exception &error) {
            qCWarning(lcEverAccount) << "a token could not be switched:" << error.what();
        }
    };
    // Concerns switching on alone; switching off goes ahead whatever the root looks like.
    if (on && !token.address.isValid()) {
        qCWarning(lcEverAccount) << "Error! invalid root token contract:" << token.name << token.symbol
                                 << token.address.address();
        return;
    }
    // A QCoro task starts at once and keeps running after its Task object is dropped. Nobody
    // awaits it, so the catch inside is the last place where a failure can be noticed.
    auto running = run(m_switches, m_owner, token.address.address(), on);
    Q_UNUSED(running);
}

// --- Account view ------------------------------------------------------------

WalletEverAccountModel::WalletEverAccountModel(Sources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_coins(new WalletEverCoinsModel(this))
{
    // Read once: the network kind and the NFT count stay as they were at construction, in line
    // with their CONSTANT properties.
    m_venom = m_sources.holdings && m_sources.holdings->isVenom();
    m_nftCount = m_sources.nftCount ? m_sources.nftCount() : 0;
    if (m_sources.holdings) {
        connect(m_sources.holdings.get(), &IEverHoldingsSource::changed, this, &WalletEverAccountModel::refresh);
        connect(m_sources.holdings.get(), &IEverHoldingsSource::amountsChanged, this, &WalletEverAccountModel::refresh);
    }
    refresh();
}

void WalletEverAccountModel::refresh()
{
    // coinsCount() never falls below 1, so a step from no rows to the native row alone is no
    // change of the count; a new address still is a change. New amounts reach the views through
    // the coins model, without changed().
    const int before = coinsCount();
    const QString addressBefore = m_address;
    const auto holdings = m_sources.holdings ? m_sources.holdings->holdings() : std::nullopt;
    m_address = holdings ? holdings->address : QString();
    m_coins->setHoldings(holdings, m_venom);
    if (before != coinsCount() || addressBefore != m_address)
        emit changed();
}

QString WalletEverAccountModel::address() const { return m_address; }

QString WalletEverAccountModel::shortAddress() const
{
    const QString full = address();
    return full.isEmpty() ? QString() : walletcore::Address(full).toEllipseString();
}

QObject *WalletEverAccountModel::makeTokenList()
{
    const QString owner = address();
    if (owner.isEmpty() || !m_sources.switches)
        return nullptr;
    // Made without a parent and given to the JavaScript side, so the QML engine's garbage
    // collector deletes it. It keeps the address it was made with; another account needs another
    // list.
    auto *list = new WalletEverTokenListModel(m_sources.switches, owner, m_venom);
    QQmlEngine::setObjectOwnership(list, QQmlEngine::JavaScriptOwnership);
    return list;
}

} // namespace quelt
