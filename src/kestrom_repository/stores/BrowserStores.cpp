#include "BrowserStores.h"

#include <JsonContainer.h>
#include <MoneyJson.h>

#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <exception>

Q_LOGGING_CATEGORY(lcBrowserStores, "quelt.wallet.store.browser")

namespace quelt::kestrom {

namespace {

const QString kTabsContainer = QStringLiteral("browser_tabs");
const QString kTabsKey = QStringLiteral("browser_tabs_key");
const QString kActiveTabKey = QStringLiteral("browser_tabs_active_tab_id_key");
const QString kNoActiveTab = QStringLiteral("-1");
const QString kHistoryContainer = QStringLiteral("browser_history");
const QString kHistoryKey = QStringLiteral("browser_history_key");
const QString kPermissionsContainer = QStringLiteral("browser_permissions");

constexpr std::array<std::pair<WalletContractType, const char *>, 16> kContractNames{{
    {WalletContractType::safeMultisigWallet, "SafeMultisigWallet"},
    {WalletContractType::safeMultisigWallet24h, "SafeMultisigWallet24h"},
    {WalletContractType::setcodeMultisigWallet, "SetcodeMultisigWallet"},
    {WalletContractType::setcodeMultisigWallet24h, "SetcodeMultisigWallet24h"},
    {WalletContractType::bridgeMultisigWallet, "BridgeMultisigWallet"},
    {WalletContractType::surfWallet, "SurfWallet"},
    {WalletContractType::walletV3, "WalletV3"},
    {WalletContractType::highloadWalletV2, "HighloadWalletV2"},
    {WalletContractType::everWallet, "EverWallet"},
    {WalletContractType::multisig2, "Multisig2"},
    {WalletContractType::multisig2_1, "Multisig2_1"},
    {WalletContractType::walletV3R1, "WalletV3R1"},
    {WalletContractType::walletV3R2, "WalletV3R2"},
    {WalletContractType::walletV4R1, "WalletV4R1"},
    {WalletContractType::walletV4R2, "WalletV4R2"},
    {WalletContractType::walletV5R1, "WalletV5R1"},
}};

[[noreturn]] void fail(const QString &what)
{
    throw RecordFormatError(what.toStdString());
}

QString text(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        fail(QStringLiteral("\"%1\" is missing or not a text").arg(key));
    return v.toString();
}

template <typename T>
QList<T> readList(const QJsonValue &value, const char *what)
{
    QList<T> out;
    for (const QJsonValue &item : value.toArray()) {
        try {
            if (!item.isObject())
                fail(QStringLiteral("not an object"));
            out.append(T::fromJson(item.toObject()));
        } catch (const std::exception &error) {
            qCWarning(lcBrowserStores) << "Skipping a stored" << what << "that cannot be read:" << error.what();
        }
    }
    return out;
}

template <typename T>
QJsonArray toArray(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

} // namespace

QString jsonName(WalletContractType type)
{
    for (const auto &[member, name] : kContractNames) {
        if (member == type)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<WalletContractType> walletContractTypeFromJsonName(const QString &name)
{
    for (const auto &[member, memberName] : kContractNames) {
        if (name == QLatin1String(memberName))
            return member;
    }
    return std::nullopt;
}

BrowserTab BrowserTab::fromJson(const QJsonObject &o)
{
    BrowserTab tab;
    tab.id = text(o, QStringLiteral("id"));
    tab.url = text(o, QStringLiteral("url"));
    const QJsonValue title = o.value(QStringLiteral("title"));
    if (title.isString())
        tab.title = title.toString();
    else if (!title.isNull() && !title.isUndefined())
        fail(QStringLiteral("\"title\" is not a text"));
    const QJsonValue order = o.value(QStringLiteral("sortingOrder"));
    if (!order.isDouble())
        fail(QStringLiteral("\"sortingOrder\" is missing or not a number"));
    tab.sortingOrder = order.toDouble();
    return tab;
}

QJsonObject BrowserTab::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("title"), title ? QJsonValue(*title) : QJsonValue()},
                       {QStringLiteral("sortingOrder"), sortingOrder}};
}

BrowserHistoryItem BrowserHistoryItem::fromJson(const QJsonObject &o)
{
    BrowserHistoryItem item;
    item.id = text(o, QStringLiteral("id"));
    item.title = text(o, QStringLiteral("title"));
    item.url = text(o, QStringLiteral("url"));
    item.visitTime = QDateTime::fromString(text(o, QStringLiteral("visitTime")), Qt::ISODateWithMs);
    if (!item.visitTime.isValid())
        fail(QStringLiteral("\"visitTime\" is no ISO-8601 time"));
    return item;
}

QJsonObject BrowserHistoryItem::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("url"), url},
                       {QStringLiteral("visitTime"), visitTime.toString(Qt::ISODateWithMs)}};
}

AccountInteraction AccountInteraction::fromJson(const QJsonObject &o)
{
    AccountInteraction account;
    account.address = walletcore::Address(text(o, QStringLiteral("address")));
    if (!account.address.isValid())
        fail(QStringLiteral("\"address\" is no address"));
    account.publicKey = walletcore::PublicKey(text(o, QStringLiteral("publicKey")));
    const auto type = walletContractTypeFromJsonName(text(o, QStringLiteral("contractType")));
    if (!type)
        fail(QStringLiteral("\"contractType\" is no wallet contract type"));
    account.contractType = *type;
    return account;
}

QJsonObject AccountInteraction::toJson() const
{
    return QJsonObject{{QStringLiteral("address"), address.toRaw()},
                       {QStringLiteral("publicKey"), publicKey.publicKey()},
                       {QStringLiteral("contractType"), jsonName(contractType)}};
}

Permissions Permissions::fromJson(const QJsonObject &o)
{
    Permissions permissions;
    const QJsonValue basic = o.value(QStringLiteral("basic"));
    if (basic.isBool())
        permissions.basic = basic.toBool();
    else if (!basic.isNull() && !basic.isUndefined())
        fail(QStringLiteral("\"basic\" is not a bool"));
    const QJsonValue account = o.value(QStringLiteral("accountInteraction"));
    if (account.isObject())
        permissions.accountInteraction = AccountInteraction::fromJson(account.toObject());
    else if (!account.isNull() && !account.isUndefined())
        fail(QStringLiteral("\"accountInteraction\" is not an object"));
    return permissions;
}

QJsonObject Permissions::toJson() const
{
    QJsonObject o;
    if (basic)
        o.insert(QStringLiteral("basic"), *basic);
    if (accountInteraction)
        o.insert(QStringLiteral("accountInteraction"), accountInteraction->toJson());
    return o;
}

// Tabs.

json::JsonContainer &BrowserTabsStorageService::container() { return m_containers.open(kTabsContainer); }

std::optional<QString> BrowserTabsStorageService::readActiveId()
{
    const QJsonValue id = container().read(kActiveTabKey);
    return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
}

QCoro::Task<void> BrowserTabsStorageService::init()
{
    m_tabs.add(readList<BrowserTab>(container().read(kTabsKey), "tab"));
    m_activeId.add(readActiveId());
    co_return;
}

QCoro::Task<void> BrowserTabsStorageService::saveBrowserTabs(QList<BrowserTab> tabs)
{
    container().write(kTabsKey, toArray(tabs));
    m_tabs.add(readList<BrowserTab>(container().read(kTabsKey), "tab"));
    co_return;
}

QCoro::Task<void> BrowserTabsStorageService::addBrowserTab(BrowserTab tab)
{
    QList<BrowserTab> tabs = browserTabs();
    tabs.append(tab);
    co_await saveBrowserTabs(std::move(tabs));
    co_await saveBrowserActiveTabId(tab.id);
}

QCoro::Task<void> BrowserTabsStorageService::setBrowserTab(BrowserTab tab)
{
    QList<BrowserTab> tabs = browserTabs();
    const auto it = std::find_if(tabs.begin(), tabs.end(), [&](const BrowserTab &t) { return t.id == tab.id; });
    if (it != tabs.end())
        *it = tab;
    else
        tabs.append(tab);
    co_await saveBrowserTabs(std::move(tabs));
}

QCoro::Task<void> BrowserTabsStorageService::removeBrowserTab(QString id)
{
    QList<BrowserTab> tabs = browserTabs();
    tabs.removeIf([&](const BrowserTab &t) { return t.id == id; });
    co_await saveBrowserTabs(std::move(tabs));
}

QCoro::Task<void> BrowserTabsStorageService::saveBrowserActiveTabId(std::optional<QString> id)
{
    if (m_activeId.value() && *m_activeId.value() == id)
        co_return;
    const QList<BrowserTab> tabs = browserTabs();
    QString stored = kNoActiveTab;
    if (id && std::any_of(tabs.cbegin(), tabs.cend(), [&](const BrowserTab &t) { return t.id == *id; }))
        stored = *id;
    else if (!tabs.isEmpty())
        stored = tabs.first().id;
    container().write(kActiveTabKey, stored);
    m_activeId.add(readActiveId());
}

QCoro::Task<void> BrowserTabsStorageService::clearBrowserTabs()
{
    container().remove(kTabsKey);
    m_tabs.add(QList<BrowserTab>{});
    co_await saveBrowserActiveTabId(std::nullopt);
}

// History.

json::JsonContainer &BrowserHistoryStorageService::container() { return m_containers.open(kHistoryContainer); }

QList<BrowserHistoryItem> BrowserHistoryStorageService::read()
{
    return readList<BrowserHistoryItem>(container().read(kHistoryKey), "history item");
}

QCoro::Task<void> BrowserHistoryStorageService::init()
{
    m_history.add(read());
    co_return;
}

void BrowserHistoryStorageService::addBrowserHistoryItem(const BrowserHistoryItem &item)
{
    QList<BrowserHistoryItem> items = browserHistory();
    items.append(item);
    saveBrowserHistory(std::move(items));
}

void BrowserHistoryStorageService::removeBrowserHistoryItem(const QString &id)
{
    QList<BrowserHistoryItem> items = browserHistory();
    items.removeIf([&](const BrowserHistoryItem &item) { return item.id == id; });
    saveBrowserHistory(std::move(items));
}

void BrowserHistoryStorageService::saveBrowserHistory(QList<BrowserHistoryItem> items)
{
    std::stable_sort(items.begin(), items.end(), [](const BrowserHistoryItem &a, const BrowserHistoryItem &b) {
        return a.visitTime > b.visitTime;
    });
    if (items.size() > kMaxItems)
        items.resize(kMaxItems);
    container().write(kHistoryKey, toArray(items));
    // What was written is what reads back.
    m_history.add(std::move(items));
}

QCoro::Task<void> BrowserHistoryStorageService::clearBrowserHistory()
{
    container().remove(kHistoryKey);
    m_history.add(read());
    co_return;
}

// Permissions.

json::JsonContainer &BrowserPermissionsStorageService::container()
{
    return m_containers.open(kPermissionsContainer);
}

BrowserPermissionsStorageService::PermissionsMap BrowserPermissionsStorageService::read()
{
    PermissionsMap map;
    for (const auto &[origin, value] : container().entries()) {
        try {
            if (!value.isObject())
                fail(QStringLiteral("not an object"));
            map.insert(origin, Permissions::fromJson(value.toObject()));
        } catch (const std::exception &error) {
            qCWarning(lcBrowserStores) << "Skipping the stored permissions of an origin that cannot be read:"
                                       << error.what();
        }
    }
    return map;
}

QCoro::Task<void> BrowserPermissionsStorageService::init()
{
    m_permissions.add(read());
    co_return;
}

QCoro::Task<void> BrowserPermissionsStorageService::setPermissions(QString origin, Permissions permissions)
{
    container().write(origin, permissions.toJson());
    m_permissions.add(read());
    co_return;
}

void BrowserPermissionsStorageService::deletePermissionsForOrigin(const QString &origin)
{
    container().remove(origin);
    m_permissions.add(read());
}

void BrowserPermissionsStorageService::deletePermissionsForAccount(const walletcore::Address &address)
{
    const PermissionsMap current = permissions();
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (it.value().accountInteraction && it.value().accountInteraction->address == address)
            container().write(it.key(), Permissions{it.value().basic, std::nullopt}.toJson());
    }
    m_permissions.add(read());
}

QCoro::Task<void> BrowserPermissionsStorageService::clearPermissions()
{
    container().erase();
    m_permissions.add(read());
    co_return;
}

} // namespace quelt::kestrom
