#pragma once

#include <AbstractStorageService.h>
#include <ValueStream.h>

#include <Address.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace quelt::json {
class JsonContainer;
class JsonContainerStore;
} // namespace quelt::json

namespace quelt::kestrom {

// The wallet contract kinds as the in-page provider protocol names them.
enum class WalletContractType {
    safeMultisigWallet,
    safeMultisigWallet24h,
    setcodeMultisigWallet,
    setcodeMultisigWallet24h,
    bridgeMultisigWallet,
    surfWallet,
    walletV3,
    highloadWalletV2,
    everWallet,
    multisig2,
    multisig2_1,
    walletV3R1,
    walletV3R2,
    walletV4R1,
    walletV4R2,
    walletV5R1,
};
QString jsonName(WalletContractType type);
std::optional<WalletContractType> walletContractTypeFromJsonName(const QString &name);

struct BrowserTab {
    QString id;
    QString url;
    std::optional<QString> title;
    double sortingOrder = 0;
    bool operator==(const BrowserTab &) const = default;
    // Throws RecordFormatError.
    static BrowserTab fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

struct BrowserHistoryItem {
    QString id;
    QString title;
    QString url;
    QDateTime visitTime;
    bool operator==(const BrowserHistoryItem &) const = default;
    static BrowserHistoryItem fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// The account a page may act for.
struct AccountInteraction {
    walletcore::Address address;
    walletcore::PublicKey publicKey;
    WalletContractType contractType = WalletContractType::everWallet;
    bool operator==(const AccountInteraction &) const = default;
    static AccountInteraction fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// What a page origin may do; absent parts are left out of the JSON.
struct Permissions {
    std::optional<bool> basic;
    std::optional<AccountInteraction> accountInteraction;
    bool operator==(const Permissions &) const = default;
    static Permissions fromJson(const QJsonObject &object);
    QJsonObject toJson() const;
};

// Each store skips a stored entry that cannot be read, with a warning, and
// loads the rest.

// The browser's open tabs and the active one ("-1": no tab to make active).
class BrowserTabsStorageService final : public AbstractStorageService {
public:
    explicit BrowserTabsStorageService(json::JsonContainerStore &containers) : m_containers(containers) {}
    QCoro::Task<void> init() override;
    QCoro::Task<void> clear() override { return clearBrowserTabs(); }

    QList<BrowserTab> browserTabs() const { return m_tabs.value().value_or(QList<BrowserTab>{}); }
    std::optional<QString> activeTabId() const { return m_activeId.value().value_or(std::nullopt); }

    QCoro::Task<void> saveBrowserTabs(QList<BrowserTab> tabs);
    QCoro::Task<void> addBrowserTab(BrowserTab tab);
    // Replaces the tab of that id in place, or appends it.
    QCoro::Task<void> setBrowserTab(BrowserTab tab);
    QCoro::Task<void> removeBrowserTab(QString id);
    // Stores `id` when a tab has it, else the first tab's id, else "-1";
    // the id already active is not written again.
    QCoro::Task<void> saveBrowserActiveTabId(std::optional<QString> id);
    QCoro::Task<void> clearBrowserTabs();

    ValueStream<std::optional<QList<BrowserTab>>> &tabsStream() { return m_tabs; }
    ValueStream<std::optional<std::optional<QString>>> &activeTabIdStream() { return m_activeId; }

private:
    json::JsonContainer &container();
    std::optional<QString> readActiveId();

    json::JsonContainerStore &m_containers;
    ValueStream<std::optional<QList<BrowserTab>>> m_tabs{std::nullopt};
    ValueStream<std::optional<std::optional<QString>>> m_activeId{std::nullopt};
};

// The visit history: newest first, at most kMaxItems.
class BrowserHistoryStorageService final : public AbstractStorageService {
public:
    static constexpr int kMaxItems = 50;
    explicit BrowserHistoryStorageService(json::JsonContainerStore &containers) : m_containers(containers) {}
    QCoro::Task<void> init() override;
    QCoro::Task<void> clear() override { return clearBrowserHistory(); }

    QList<BrowserHistoryItem> browserHistory() const { return m_history.value().value_or(QList<BrowserHistoryItem>{}); }
    void addBrowserHistoryItem(const BrowserHistoryItem &item);
    void removeBrowserHistoryItem(const QString &id);
    void saveBrowserHistory(QList<BrowserHistoryItem> items);
    QCoro::Task<void> clearBrowserHistory();

    ValueStream<std::optional<QList<BrowserHistoryItem>>> &historyStream() { return m_history; }

private:
    json::JsonContainer &container();
    QList<BrowserHistoryItem> read();

    json::JsonContainerStore &m_containers;
    ValueStream<std::optional<QList<BrowserHistoryItem>>> m_history{std::nullopt};
};

// Per page origin, what the in-page provider may do.
class BrowserPermissionsStorageService final : public AbstractStorageService {
public:
    using PermissionsMap = QMap<QString, Permissions>;
    explicit BrowserPermissionsStorageService(json::JsonContainerStore &containers) : m_containers(containers) {}
    QCoro::Task<void> init() override;
    QCoro::Task<void> clear() override { return clearPermissions(); }

    const PermissionsMap &permissions() const { return m_permissions.value(); }
    QCoro::Task<void> setPermissions(QString origin, Permissions permissions);
    void deletePermissionsForOrigin(const QString &origin);
    // Every origin bound to that account keeps only its basic permission.
    void deletePermissionsForAccount(const walletcore::Address &address);
    QCoro::Task<void> clearPermissions();

    ValueStream<PermissionsMap> &permissionsStream() { return m_permissions; }

private:
    json::JsonContainer &container();
    PermissionsMap read();

    json::JsonContainerStore &m_containers;
    ValueStream<PermissionsMap> m_permissions{PermissionsMap{}};
};

} // namespace quelt::kestrom
