#pragma once

#include "BrowserHistoryBloc.h"
#include "BrowserStoreAccess.h"
#include "BrowserTabHost.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace quelt::browser {

// A tab's view state while the screen lives, as its tab view reported it.
struct BrowserTabViewState {
    TabLoadState state = TabLoadState::initial;
    int progress = 0;
    std::optional<QString> title;
    bool canGoBack = false;
    bool canGoForward = false;
    TabNavigation navigation;
    // Bumped whenever the tab view lends new navigation: callbacks have no
    // equality of their own.
    int navigationGeneration = 0;

    bool operator==(const BrowserTabViewState &o) const
    {
        return state == o.state && progress == o.progress && title == o.title && canGoBack == o.canGoBack
            && canGoForward == o.canGoForward && navigationGeneration == o.navigationGeneration;
    }
};

struct BrowserTabsState {
    QList<BrowserTab> tabs;
    // The store's active id; "-1" (or an id no tab has) names no tab.
    std::optional<QString> currentTabId;
    QHash<QString, BrowserTabViewState> tabsState;
    bool clearCacheOnNextTab = false;
    // The last address the address bar refused; empty otherwise.
    QString searchText;

    bool operator==(const BrowserTabsState &) const = default;

    const BrowserTab *activeTab() const { return tabById(currentTabId.value_or(QString())); }
    const BrowserTabViewState *activeTabState() const { return tabStateById(currentTabId.value_or(QString())); }
    const BrowserTab *tabById(const QString &id) const;
    const BrowserTabViewState *tabStateById(const QString &id) const;
};

namespace tabs {
struct Add {
    QUrl url;
};
struct SetUrl {
    QString id;
    QUrl url;
};
struct SetState {
    QString id;
    TabStateUpdate update;
    std::optional<TabNavigation> navigation;
};
struct Remove {
    QString id;
};
struct CloseAll {};
struct SetTabs {
    QList<BrowserTab> tabs;
};
struct SetActiveTabId {
    std::optional<QString> id;
};
struct ClearCache {};
struct CacheCleared {};
struct SetSearchText {
    QString text;
};
} // namespace tabs

using BrowserTabsEvent = std::variant<tabs::Add, tabs::SetUrl, tabs::SetState, tabs::Remove, tabs::CloseAll,
                                      tabs::SetTabs, tabs::SetActiveTabId, tabs::ClearCache, tabs::CacheCleared,
                                      tabs::SetSearchText>;

// The browser's tabs within one screen: the stored list and the active tab
// (from the store, so they survive a restart), each tab's view state, the
// address the bar refused and the clear-cache request. The tab view talks
// to it as its BrowserTabHost. Leaving a site (closing its tab, closing all,
// or a tab moving to another host) hands a history item to `onHistoryItem`.
// Everything runs on the UI thread; store writes are not awaited, their
// lists come back as SetTabs and SetActiveTabId.
class BrowserTabsBloc final : public BrowserTabHost {
    Q_OBJECT
public:
    using HistoryCallback = std::function<void(const BrowserHistoryItem &)>;

    BrowserTabsBloc(std::shared_ptr<IBrowserTabStore> store, HistoryCallback onHistoryItem, BrowserNow now,
                    QObject *parent = nullptr);
    ~BrowserTabsBloc() override;

    const BrowserTabsState &state() const { return m_state; }
    void add(BrowserTabsEvent event);
    // Ends the store subscriptions; later events are ignored.
    void close();

    // A new tab for the address: a new id, no title, the creation time.
    BrowserTab createTab(const QUrl &url) const;

    void setTabNavigation(const QString &tabId, TabNavigation navigation) override;
    void setTabUrl(const QString &tabId, const QUrl &url) override;
    void setTabState(const QString &tabId, const TabStateUpdate &update) override;
    bool clearCacheOnNextTab() const override { return m_state.clearCacheOnNextTab; }
    void cacheCleared() override;

signals:
    void stateChanged();

private:
    void handle(const tabs::Add &e);
    void handle(const tabs::SetUrl &e);
    void handle(const tabs::SetState &e);
    void handle(const tabs::Remove &e);
    void handle(const tabs::CloseAll &e);
    void handle(const tabs::SetTabs &e);
    void handle(const tabs::SetActiveTabId &e);
    void handle(const tabs::ClearCache &e);
    void handle(const tabs::CacheCleared &e);
    void handle(const tabs::SetSearchText &e);
    void recordDeparture(const QString &url);
    void emitState(BrowserTabsState state);

    std::shared_ptr<IBrowserTabStore> m_store;
    HistoryCallback m_onHistoryItem;
    BrowserNow m_now;
    BrowserTabsState m_state;
    int m_navigationGeneration = 0;
    bool m_closed = false;
};

// What a back action does.
enum class BackStep {
    goBack,   // the active tab's page goes back
    closeTab, // the active tab is closed
    closeAll, // every tab is closed
    leave,    // the browser screen is left
};

// The app bar's back button: on a tab's first page it closes the tab.
BackStep appBarBackStep(const BrowserTabsState &state);
// The system's back action (Escape, the mouse's back button): back in the
// page while it can, else the screen is left.
BackStep systemBackStep(const BrowserTabsState &state);

// The address bar's submission: an accepted address loads in the active tab
// (or a new one) and ends a shown refusal; a refused one shows on the start
// page and leaves every tab as it is. Returns false when nothing happened.
bool submitAddress(BrowserTabsBloc &bloc, const QString &text);

// Whether the start page shows over the tabs: no active tab, an active tab
// without an address, or a refusal to show.
bool showsStartPage(const BrowserTabsState &state);

// Whether the page's overlays show: visible or invisible. Each page makes
// one; nothing reads it yet.
class HudBloc final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool visible() const { return m_visible; }
    void show() { set(true); }
    void hide() { set(false); }

signals:
    void stateChanged();

private:
    void set(bool visible)
    {
        if (visible == m_visible)
            return;
        m_visible = visible;
        emit stateChanged();
    }
    bool m_visible = true;
};

} // namespace quelt::browser
