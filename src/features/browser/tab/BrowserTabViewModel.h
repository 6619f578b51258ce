#pragma once

// One browser tab's web view, as its QML view (`BrowserTabView`) drives it:
// the provider script and engine profile the view is built with, the
// tab's `InpageProvider` answering the page over the web channel, the wallet
// events sent to the page, and the tab's reports to the tabs logic.
//
// Each main-frame document that commits in the view starts a generation
// bound to its address. A call is judged by the generation current when it
// arrives, so calls a leaving page makes while the next one loads (from its
// unload handlers too) act for the page that made them; answers and
// notifications go out only while their generation is current, and the
// approvals of a generation that ends are withdrawn. Only pages the
// provider is allowed on (https, and http on ".ever") are answered at all.
//
// UI thread only. Calls still running when the view goes end without
// touching it.

#include "BrowserTabContext.h"
#include "BrowserTabHost.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qqmlregistration.h>

#include <memory>

namespace quelt::kestrom {
class InpageProvider;
class BrowserViewEventsListenerCubit;
} // namespace quelt::kestrom

namespace quelt::browser {

class BrowserTabChannel;

class BrowserTabViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString tabId READ tabId WRITE setTabId NOTIFY tabIdChanged)
    // A BrowserTabHost and a BrowserTabContext.
    Q_PROPERTY(QObject *host READ hostObject WRITE setHostObject NOTIFY hostChanged)
    Q_PROPERTY(QObject *context READ contextObject WRITE setContextObject NOTIFY contextChanged)
    // Empty until the wallet has read the script; the view waits for it.
    Q_PROPERTY(QString script READ script NOTIFY scriptChanged)
    Q_PROPERTY(QObject *profile READ profile NOTIFY startedChanged)
    Q_PROPERTY(QString userAgent READ userAgent NOTIFY startedChanged)
    Q_PROPERTY(QObject *channel READ channel CONSTANT)
    // An address of the app's own links that the page tried to open; empty
    // when none waits for the user.
    Q_PROPERTY(QUrl offeredAppLink READ offeredAppLink NOTIFY offeredAppLinkChanged)

public:
    explicit BrowserTabViewModel(QObject *parent = nullptr);
    ~BrowserTabViewModel() override;

    QString tabId() const { return m_tabId; }
    void setTabId(const QString &tabId);
    BrowserTabHost *host() const { return m_host; }
    void setHost(BrowserTabHost *host);
    BrowserTabContext *context() const { return m_context; }
    void setContext(BrowserTabContext *context);
    // The signed-in scope's tab context, for a view not handed one; null
    // without a running wallet layer.
    Q_INVOKABLE QObject *scopeContext();
    QObject *hostObject() const { return m_host; }
    void setHostObject(QObject *host) { setHost(qobject_cast<BrowserTabHost *>(host)); }
    QObject *contextObject() const { return m_context; }
    void setContextObject(QObject *context) { setContext(qobject_cast<BrowserTabContext *>(context)); }
    QString script() const;
    QObject *profile() const { return m_profile; }
    QString userAgent() const { return m_userAgent; }
    QObject *channel() const;
    QUrl offeredAppLink() const { return m_offeredAppLink; }

    // Once the properties are set: the tab's address at this moment decides
    // the user agent for the life of the view.
    Q_INVOKABLE void start(const QUrl &tabUrl);
    // The web view exists: wallet events start reaching the page.
    Q_INVOKABLE void webViewCreated();

    // What the web view reports. `navigationAbilities` before each report
    // that carries them.
    Q_INVOKABLE void navigationAbilities(bool canGoBack, bool canGoForward);
    Q_INVOKABLE void loadStarted(const QUrl &url);
    Q_INVOKABLE void documentCommitted(const QUrl &url);
    Q_INVOKABLE void loadEnded(const QUrl &url, bool succeeded, int errorCode, const QString &errorText);
    Q_INVOKABLE void progressChanged(int progress);
    Q_INVOKABLE void titleChanged(const QString &title);
    // True: the view goes on; false: it is cancelled (and handled here).
    Q_INVOKABLE bool acceptNavigation(const QUrl &url, bool mainFrame);
    // The user's answer to the offered app link.
    Q_INVOKABLE void openOfferedAppLink();
    Q_INVOKABLE void dismissOfferedAppLink();
    // The host a challenge names, as the sheet shows it.
    Q_INVOKABLE QString hostOf(const QUrl &url) const { return url.host().left(255); }

    // For tests: the generation current now (0 before the first document).
    quint64 generation() const;

    struct Page;

Q_SIGNALS:
    void tabIdChanged();
    void hostChanged();
    void contextChanged();
    void scriptChanged();
    void startedChanged();
    void offeredAppLinkChanged();
    // To the view.
    void evaluate(const QString &script);
    void goBackRequested();
    void goForwardRequested();
    void reloadRequested();
    // The user chose to open an app link: the view hands it to the app.
    void appLinkOpened(const QUrl &url);

private:
    // Kept alive while this view uses it.
    std::shared_ptr<BrowserTabContext> m_scopeContext;
    void report(TabStateUpdate update);
    void onPost(const QString &text);

    QString m_tabId;
    QPointer<BrowserTabHost> m_host;
    QPointer<BrowserTabContext> m_context;
    QObject *m_profile = nullptr;
    QString m_userAgent;
    QUrl m_offeredAppLink;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_started = false;
    std::shared_ptr<Page> m_page;
    std::unique_ptr<kestrom::InpageProvider> m_provider;
    std::unique_ptr<kestrom::BrowserViewEventsListenerCubit> m_events;
};

} // namespace quelt::browser
