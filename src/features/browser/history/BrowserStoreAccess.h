#pragma once

#include <BrowserStores.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::browser {

using kestrom::BrowserHistoryItem;
using kestrom::BrowserTab;

// The browser's open tabs as the tabs logic sees them. Writes are started
// and not awaited; each change comes back through the signals, with the
// store's rules applied (the added tab made active, the active id kept to
// a tab that exists or "-1").
class IBrowserTabStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IBrowserTabStore() override = default;

    virtual QList<BrowserTab> tabs() const = 0;
    virtual std::optional<QString> activeTabId() const = 0;
    virtual void addTab(const BrowserTab &tab) = 0;
    virtual void setTab(const BrowserTab &tab) = 0;
    virtual void removeTab(const QString &id) = 0;
    virtual void saveActiveTabId(const std::optional<QString> &id) = 0;
    virtual void clearTabs() = 0;

signals:
    void tabsChanged();
    void activeTabIdChanged();
};

// The visit history, newest first and capped by the store.
class IBrowserHistoryStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IBrowserHistoryStore() override = default;

    virtual QList<BrowserHistoryItem> history() const = 0;
    virtual void addItem(const BrowserHistoryItem &item) = 0;
    virtual void removeItem(const QString &id) = 0;
    virtual void clearHistory() = 0;

signals:
    void historyChanged();
};

// The wallet layer's browser stores and its corrected clock, as the
// wallet layer's start registers them for the browser screens.
struct BrowserWalletStores {
    std::shared_ptr<IBrowserTabStore> tabs;
    std::shared_ptr<IBrowserHistoryStore> history;
    std::function<QDateTime()> now;
};

// Over the wallet layer's stores, which keep tabs and history across
// restarts. The stores must outlive the adapters (the shared pointers keep
// them).
std::shared_ptr<IBrowserTabStore> walletTabStore(std::shared_ptr<kestrom::BrowserTabsStorageService> store);
std::shared_ptr<IBrowserHistoryStore> walletHistoryStore(std::shared_ptr<kestrom::BrowserHistoryStorageService> store);

// For a browser opened while the wallet layer is not running: the same
// rules, kept only as long as the screen.
std::shared_ptr<IBrowserTabStore> memoryTabStore();
std::shared_ptr<IBrowserHistoryStore> memoryHistoryStore();

} // namespace quelt::browser
