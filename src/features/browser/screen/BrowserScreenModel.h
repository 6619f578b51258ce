#pragma once

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace quelt::browser {

class BrowserHistoryBloc;
class BrowserTabHost;
class BrowserTabsBloc;
class HudBloc;
class IBrowserSiteData;
struct BrowserWalletStores;

// The rows of the history list: a date row per day and a row per visit,
// filtered by the history's search text.
class BrowserHistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the browser screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { KindRole = Qt::UserRole + 1, DateTextRole, TitleRole, SubtitleRole, ItemIdRole, UrlRole, LastInGroupRole };

    explicit BrowserHistoryListModel(BrowserHistoryBloc &history, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

signals:
    void countChanged();

private:
    struct Row {
        bool date = false;
        QString dateText;
        QString title;
        QString subtitle;
        QString id;
        QString url;
        bool lastInGroup = false;
    };
    void rebuild();

    BrowserHistoryBloc &m_history;
    QList<Row> m_rows;
};

// The browser screen: the tabs and the history of one screen, what its app
// bar, start page, progress bar and history views show, and what their
// controls do. The tab view reads `tabHost` and `activeTab`.
class BrowserScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QObject *tabHost READ tabHost NOTIFY tabsChanged)
    Q_PROPERTY(bool hasActiveTab READ hasActiveTab NOTIFY tabsChanged)
    // {id, url, title, sortingOrder} of the active tab; empty without one.
    // Notified only when that record changes, not with each load report.
    Q_PROPERTY(QVariantMap activeTab READ activeTab NOTIFY activeTabChanged)
    Q_PROPERTY(QString activeTabId READ activeTabId NOTIFY tabsChanged)
    Q_PROPERTY(QString address READ address NOTIFY tabsChanged)
    Q_PROPERTY(QString addressHost READ addressHost NOTIFY tabsChanged)
    // The back, home and refresh buttons, for a tab showing an address.
    Q_PROPERTY(bool tabControls READ tabControls NOTIFY tabsChanged)
    Q_PROPERTY(bool showStartPage READ showStartPage NOTIFY tabsChanged)
    Q_PROPERTY(bool startPageError READ startPageError NOTIFY tabsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY tabsChanged)
    Q_PROPERTY(double progress READ progress NOTIFY tabsChanged)
    Q_PROPERTY(int tabCount READ tabCount NOTIFY tabsChanged)
    Q_PROPERTY(QObject *history READ history NOTIFY historyChanged)
    Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY historyChanged)
    Q_PROPERTY(QString historySearch READ historySearch NOTIFY historyChanged)
    // Kept only while the screen lives: the wallet layer is not running.
    Q_PROPERTY(bool transient READ transient NOTIFY tabsChanged)
public:
    struct Services {
        std::shared_ptr<BrowserWalletStores> stores; // none: kept in memory
        std::shared_ptr<IBrowserSiteData> siteData;
        // Whether the user has switched the browser on (Profile, Early
        // access); links open no page while it is off. None: on.
        std::function<bool()> enabled;
    };

    explicit BrowserScreenModel(QObject *parent = nullptr);
    ~BrowserScreenModel() override;

    // Before the view completes: the services to use in place of the
    // nearest resolver's.
    void setServices(Services services);

    void classBegin() override {}
    void componentComplete() override;

    QObject *tabHost() const;
    bool hasActiveTab() const;
    QVariantMap activeTab() const;
    QString activeTabId() const;
    QString address() const;
    QString addressHost() const;
    bool tabControls() const;
    bool showStartPage() const;
    bool startPageError() const;
    bool loading() const;
    double progress() const;
    int tabCount() const;
    QObject *history() const;
    bool historyEmpty() const;
    QString historySearch() const;
    bool transient() const { return m_transient; }

    BrowserTabsBloc *tabs() const { return m_tabs.get(); }
    BrowserHistoryBloc *historyBloc() const { return m_history.get(); }

    // The address the route gave: opened in a new tab, whatever tab shows
    // it already. Only web addresses load; another kind shows the refusal.
    Q_INVOKABLE void openLink(const QString &link);
    // A page's app link the user chose to open ("Open" in the tab's bar):
    // handed to the program's own link handling.
    Q_INVOKABLE void handOnAppLink(const QString &link);
    // A chosen history entry: opened in a new tab, unless it is the same
    // address as the previous choice.
    Q_INVOKABLE void openHistoryItem(const QString &id);
    // The address bar's Enter.
    Q_INVOKABLE void submitAddress(const QString &text);
    // The app bar's back button; false when the screen is to be left.
    Q_INVOKABLE bool barBack();
    // The system's back; false when the screen is to be left.
    Q_INVOKABLE bool systemBack();
    Q_INVOKABLE void home();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void deleteHistoryItem(const QString &id);
    // The history's "Clear all": the visits, every tab profile's cache and
    // cookies.
    Q_INVOKABLE void clearAll();
    // Opening the history starts with no filter.
    Q_INVOKABLE void resetHistoryFilter();
    Q_INVOKABLE void setHistorySearch(const QString &text);
    Q_INVOKABLE void dispose();

signals:
    void tabsChanged();
    void activeTabChanged();
    void historyChanged();

private:
    void start(Services services);

    std::unique_ptr<BrowserHistoryBloc> m_history;
    std::unique_ptr<BrowserTabsBloc> m_tabs;
    std::unique_ptr<HudBloc> m_hud;
    std::unique_ptr<BrowserHistoryListModel> m_historyRows;
    std::shared_ptr<BrowserWalletStores> m_stores;
    std::shared_ptr<IBrowserSiteData> m_siteData;
    std::function<bool()> m_enabled;
    std::optional<Services> m_given;
    QVariantMap m_activeTab;
    QString m_lastChosen;
    bool m_transient = false;
};

} // namespace quelt::browser
