/*
 * Offers tabs and history behind two interfaces, each with two implementations. The wallet
 * versions hold no data: they pass calls to the wallet layer's services and turn the services'
 * stream changes into the interface's signals. The memory versions keep plain lists and send the
 * signals within the writing call, after the list has changed, so a listener that reads back at
 * once gets the new content.
 */
#include "BrowserStoreAccess.h"

#include <algorithm>

namespace quelt::browser {

namespace {

// The active id saved when there is no tab to fall back on; it is a set value, unlike the empty
// optional of a store whose active id was never saved.
const QString kNoActiveTab = QStringLiteral("-1");

class WalletTabStore final : public IBrowserTabStore {
public:
    explicit WalletTabStore(std::shared_ptr<kestrom::BrowserTabsStorageService> store) : m_store(std::move(store))
    {
        // The signals are chained directly, with the adapter as receiver, so the links end with
        // the adapter even if others still hold the service.
        connect(&m_store->tabsStream(), &ValueStreamBase::changed, this, &IBrowserTabStore::tabsChanged);
        connect(&m_store->activeTabIdStream(), &ValueStreamBase::changed, this, &IBrowserTabStore::activeTabIdChanged);
    }
    QList<BrowserTab> tabs() const override { return m_store->browserTabs(); }
    std::optional<QString> activeTabId() const override { return m_store->activeTabId(); }
    // The store's writes finish within the call or soon after; their
    // outcome comes back through its streams, so nobody waits here.
    void addTab(const BrowserTab &tab) override { auto t = m_store->addBrowserTab(tab); }
    void setTab(const BrowserTab &tab) override { auto t = m_store->setBrowserTab(tab); }
    void removeTab(const QString &id) override { auto t = m_store->removeBrowserTab(id); }
    void saveActiveTabId(const std::optional<QString> &id) override { auto t = m_store->saveBrowserActiveTabId(id); }
    void clearTabs() override { auto t = m_store->clearBrowserTabs(); }

private:
    std::shared_ptr<kestrom::BrowserTabsStorageService> m_store;
};

class WalletHistoryStore final : public IBrowserHistoryStore {
public:
    explicit WalletHistoryStore(std::shared_ptr<kestrom::BrowserHistoryStorageService> store)
        : m_store(std::move(store))
    {
        connect(&m_store->historyStream(), &ValueStreamBase::changed, this, &IBrowserHistoryStore::historyChanged);
    }
    QList<BrowserHistoryItem> history() const override { return m_store->browserHistory(); }
    void addItem(const BrowserHistoryItem &item) override { m_store->addBrowserHistoryItem(item); }
    void removeItem(const QString &id) override { m_store->removeBrowserHistoryItem(id); }
    void clearHistory() override { auto t = m_store->clearBrowserHistory(); }

private:
    std::shared_ptr<kestrom::BrowserHistoryStorageService> m_store;
};

class MemoryTabStore final : public IBrowserTabStore {
public:
    QList<BrowserTab> tabs() const override { return m_tabs; }
    std::optional<QString> activeTabId() const override { return m_active; }
    void addTab(const BrowserTab &tab) override
    {
        // The tab must be in the list before its id is saved, because saveActiveTabId accepts only
        // ids it finds there. Listeners therefore hear tabsChanged while the former active id
        // still stands, then activeTabIdChanged.
        m_tabs.append(tab);
        emit tabsChanged();
        saveActiveTabId(tab.id);
    }
    void setTab(const BrowserTab &tab) override
    {
        // A known tab is replaced in its place, so the order stays; an unknown one is appended
        // without being made active.
        const auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const BrowserTab &t) { return t.id == tab.id; });
        if (it != m_tabs.end())
            *it = tab;
        else
            m_tabs.append(tab);
        emit tabsChanged();
    }
    void removeTab(const QString &id) override
    {
        m_tabs.removeIf([&](const BrowserTab &t) { return t.id == id; });
        emit tabsChanged();
    }
    void saveActiveTabId(const std::optional<QString> &id) override
    {
        if (m_active == id)
            return;
        // With tabs "a" and "b", saving "b" gives "b", while saving "x" or no id gives the first
        // tab, "a". Without tabs the result is "-1".
        const bool known = id && std::any_of(m_tabs.begin(), m_tabs.end(), [&](const BrowserTab &t) { return t.id == *id; });
        m_active = known ? *id : (m_tabs.isEmpty() ? kNoActiveTab : m_tabs.first().id);
        emit activeTabIdChanged();
    }
    void clearTabs() override
    {
        // Emptied before the id is saved; otherwise the missing id would fall back to the first of
        // the old tabs.
        m_tabs.clear();
        emit tabsChanged();
        saveActiveTabId(std::nullopt);
    }

private:
    QList<BrowserTab> m_tabs;
    std::optional<QString> m_active;
};

class MemoryHistoryStore final : public IBrowserHistoryStore {
public:
    QList<BrowserHistoryItem> history() const override { return m_items; }
    void addItem(const BrowserHistoryItem &item) override
    {
        m_items.append(item);
        // The stable sort puts a new item behind those with the same visit time.
        std::stable_sort(m_items.begin(), m_items.end(), [](const BrowserHistoryItem &a, const BrowserHistoryItem &b) {
            return a.visitTime > b.visitTime;
        });
        // Cut after sorting, so the oldest visits drop off. A new item older than all those of a
        // full list is itself dropped, and the signal is still sent.
        if (m_items.size() > kestrom::BrowserHistoryStorageService::kMaxItems)
            m_items.resize(kestrom::BrowserHistoryStorageService::kMaxItems);
        emit historyChanged();
    }
    void removeItem(const QString &id) override
    {
        m_items.removeIf([&](const BrowserHistoryItem &i) { return i.id == id; });
        emit historyChanged();
    }
    void clearHistory() override
    {
        m_items.clear();
        emit historyChanged();
    }

private:
    // Newest first; addItem restores this order after each append.
    QList<BrowserHistoryItem> m_items;
};

} // namespace

std::shared_ptr<IBrowserTabStore> walletTabStore(std::shared_ptr<kestrom::BrowserTabsStorageService> store)
{
    return std::make_shared<WalletTabStore>(std::move(store));
}

std::shared_ptr<IBrowserHistoryStore> walletHistoryStore(std::shared_ptr<kestrom::BrowserHistoryStorageService> store)
{
    return std::make_shared<WalletHistoryStore>(std::move(store));
}

// Each call makes a separate, empty store, so two screens running on memory stores share nothing.
std::shared_ptr<IBrowserTabStore> memoryTabStore() { return std::make_shared<MemoryTabStore>(); }
std::shared_ptr<IBrowserHistoryStore> memoryHistoryStore() { return std::make_shared<MemoryHistoryStore>(); }

} // namespace quelt::browser
