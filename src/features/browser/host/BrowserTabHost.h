#pragma once

// What a browser tab's view tells the tabs logic that holds it, and what it
// asks of it. The tab view (web view, injected provider) reports through
// this; the tabs logic implements it. Kept apart so either side can be
// tested with a fake of the other.

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace quelt::browser {

enum class TabLoadState { initial, loading, loaded };

// The tab view's navigation, lent to the tabs logic. Each does nothing while
// the tab has no web view.
struct TabNavigation {
    std::function<void()> goBack;
    std::function<void()> goForward;
    std::function<void()> refresh;
};

// One report of a tab's view; absent fields keep what the tab had.
struct TabStateUpdate {
    std::optional<TabLoadState> state;
    std::optional<int> progress; // 0 to 100
    std::optional<QString> title;
    std::optional<bool> canGoBack;
    std::optional<bool> canGoForward;
};

// A QObject so a QML tab view can be handed it as a property.
class BrowserTabHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrowserTabHost() override = default;

    // Posted once right after the tab view is made.
    virtual void setTabNavigation(const QString &tabId, TabNavigation navigation) = 0;
    // The page's address at each main-frame load start.
    virtual void setTabUrl(const QString &tabId, const QUrl &url) = 0;
    virtual void setTabState(const QString &tabId, const TabStateUpdate &update) = 0;
    // A clear-cache request waits for the next tab view to build its web
    // view; that view clears the engine's cache and acknowledges.
    virtual bool clearCacheOnNextTab() const = 0;
    virtual void cacheCleared() = 0;
};

// The web engine's stored site data, for the history's "Clear all". Every
// tab profile's data, not one tab's.
class IBrowserSiteData {
public:
    virtual ~IBrowserSiteData() = default;
    virtual void clearCache() = 0;
    virtual void clearCookies() = 0;
};

} // namespace quelt::browser
