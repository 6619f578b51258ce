/*
 * Stands between a tab's QML view, the page's provider and the tab host. `start()` settles the
 * user agent, profile and provider, `webViewCreated()` joins wallet events to the page, and the
 * view's load reports then move one shared `Page` record from document to document. Each post from
 * the channel is checked against that record and run as a coroutine, which replies only while the
 * same generation is current. The record can outlive the view in running calls, so the destructor
 * marks it closed.
 */
#include "BrowserTabViewModel.h"

#include "ResolverScope.h"

#include "BrowserTabChannel.h"
#include "BrowserTabPolicy.h"
#include "IUrlOpener.h"

#include <browser/InpageProvider.h>
#include <browser/PageNotifications.h>
#include <startup/WalletServices.h>

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QQmlEngine>

namespace quelt::browser {

Q_LOGGING_CATEGORY(lcBrowserTabView, "BrowserTabView")

namespace {
// Titles and engine texts come from pages and servers.
constexpr qsizetype maxTitleLength = 1024;
constexpr qsizetype maxErrorTextLength = 512;
} // namespace

// The document shown now, shared with running calls and the notifications.
struct BrowserTabViewModel::Page {
    // 0 until the first document commits, then one more for each new document. A running call
    // keeps the number it started with.
    quint64 generation = 0;
    QUrl url;
    // Set when a document commits; false before the first one, so posts that come earlier are
    // dropped.
    bool allowed = false;
    // A main-frame load started and its document has not committed yet.
    bool loadPending = false;
    bool closed = false;
    QPointer<BrowserTabChannel> channel;
    QPointer<BrowserTabViewModel> view;

    // True only for the document that asked: a call made in generation 3 gets no answer once
    // generation 4 has committed, even if both have the same address.
    bool answers(quint64 of) const { return !closed && allowed && generation == of; }
};

namespace {

QCoro::Task<void> answerCall(std::shared_ptr<BrowserTabViewModel::Page> page, quint64 generation, QString id,
                             QCoro::Task<QJsonValue> running);

} // namespace

BrowserTabViewModel::BrowserTabViewModel(QObject *parent) : QObject(parent), m_page(std::make_shared<Page>())
{
    // The channel is a child of this object and is deleted with it, which is why its handler can
    // hold a plain `this`.
    auto *channel = new BrowserTabChannel(this);
    channel->onPost = [this](const QString &text) { onPost(text); };
    m_page->channel = channel;
    m_page->view = this;
}

BrowserTabViewModel::~BrowserTabViewModel()
{
    // Comes before the two closes, so a call or notification that they bring to an end already
    // finds the record closed and sends nothing.
    m_page->closed = true;
    if (m_events)
        m_events->close();
    if (m_provider)
        m_provider->close();
}

void BrowserTabViewModel::setTabId(const QString &tabId)
{
    // Fixed once started: the host's navigation entry, the provider and the events listener are
    // all made with this id.
    if (m_started || tabId == m_tabId)
        return;
    m_tabId = tabId;
    Q_EMIT tabIdChanged();
}

void BrowserTabViewModel::setHost(BrowserTabHost *host)
{
    // Fixed once started, because `start()` registers the tab's navigation actions with this host.
    if (m_started || host == m_host)
        return;
    m_host = host;
    Q_EMIT hostChanged();
}

QObject *BrowserTabViewModel::scopeContext()
{
    Resolver *resolver = ResolverScope::find(this);
    if (!resolver)
        return nullptr;
    m_scopeContext = resolver->resolveOrNull<BrowserTabContext>();
    // The scope owns the context: without this the engine, which takes
    // every parentless object an invokable returns, would delete it with
    // its garbage or at its end while the scope still holds it.
    if (m_scopeContext)
        QQmlEngine::setObjectOwnership(m_scopeContext.get(), QQmlEngine::CppOwnership);
    return m_scopeContext.get();
}

void BrowserTabViewModel::setContext(BrowserTabContext *context)
{
    if (m_started || context == m_context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
}

QString BrowserTabViewModel::script() const
{
    if (!m_context)
        return {};
    return m_context->services().scripts.script().value_or(QString());
}

QObject *BrowserTabViewModel::channel() const { return m_page->channel.data(); }

quint64 BrowserTabViewModel::generation() const { return m_page->generation; }

void BrowserTabViewModel::start(const QUrl &tabUrl)
{
    // Runs once. A call before the context is set changes nothing, so a later one can still start
    // the tab.
    if (m_started || !m_context)
        return;
    m_started = true;
    const auto &services = m_context->services();
    const auto &settings = m_context->settings();
    if (m_host) {
        // If the host runs one of these actions after the view is gone, the pointer is null and
        // nothing happens.
        QPointer<BrowserTabViewModel> self(this);
        m_host->setTabNavigation(m_tabId, TabNavigation{
                                              [self] {
                                                  if (self)
                                                      Q_EMIT self->goBackRequested();
                                              },
                                              [self] {
                                                  if (self)
                                                      Q_EMIT self->goForwardRequested();
                                              },
                                              [self] {
                                                  if (self)
                                                      Q_EMIT self->reloadRequested();
                                              },
                                          });
    }
    IBrowserEngine *engine = m_context->engine();
    // The clearing covers all the account's known profiles, not just the one for this tab, and
    // comes before this tab takes its own. The host is told even when there is no engine.
    if (m_host && m_host->clearCacheOnNextTab()) {
        if (engine)
            engine->clearCache();
        m_host->cacheCleared();
    }
    // Read once. The user agent also picks the profile, so a network change later leaves this view
    // on the user agent and storage it began with.
    m_userAgent = userAgentFor(tabUrl, settings.userAgentHosts, settings.isVenom());
    m_profile = engine ? engine->profileFor(m_userAgent) : nullptr;
    m_provider = std::make_unique<kestrom::InpageProvider>(
        kestrom::InpageProvider::Services{services.approvals, services.permissions, services.wallet, services.transfers},
        m_tabId);
    m_events = std::make_unique<kestrom::BrowserViewEventsListenerCubit>(services.wallet, services.permissions, m_tabId);
    // Connected before the load is requested, so a script that arrives at once is still announced.
    connect(&services.scripts, &kestrom::JsService::scriptChanged, this, &BrowserTabViewModel::scriptChanged);
    if (!services.scripts.script())
        services.scripts.loadKestromJs();
    // Sent last, when profile and user agent are in place for the bindings that read them. The
    // script signal follows because an earlier tab may have had the script loaded already, and
    // then no change would announce it.
    Q_EMIT startedChanged();
    Q_EMIT scriptChanged();
}

void BrowserTabViewModel::webViewCreated()
{
    // Both are made in `start()`; before that there is nothing to connect.
    if (!m_events || !m_provider)
        return;
    // The controller is handed to the provider and the listener, so it holds the record weakly.
    // Each use tests `closed` and `allowed` again, as the document may have changed since the last
    // one.
    std::weak_ptr<Page> weak = m_page;
    kestrom::PageController controller{
        [weak]() -> std::optional<QUrl> {
            const auto page = weak.lock();
            if (!page || page->closed || !page->allowed)
                return std::nullopt;
            return page->url;
        },
        [weak](QString script) -> QCoro::Task<void> {
            const auto page = weak.lock();
            // Throws instead of returning quietly, so the sender learns that the script reached no
            // page.
            if (!page || page->closed || !page->allowed || !page->view)
                throw std::runtime_error("no page that takes notifications");
            Q_EMIT page->view->evaluate(script);
            co_return;
        },
    };
    m_provider->setNotifier([controller](QString method, QJsonObject params) -> QCoro::Task<void> {
        // The provider's notifier deals in Qt's JSON and the sender in another JSON type, so the
        // params cross over as compact text.
        const QByteArray json = QJsonDocument(params).toJson(QJsonDocument::Compact);
        return kestrom::notifications::send(controller, std::move(method),
                                            kestrom::notifications::Json::parse(json.constData()));
    });
    // Moved only now, after the notifier above has taken its own copy.
    m_events->initControllerAndListeners(std::move(controller));
}

void BrowserTabViewModel::navigationAbilities(bool canGoBack, bool canGoForward)
{
    m_canGoBack = canGoBack;
    m_canGoForward = canGoForward;
}

void BrowserTabViewModel::report(TabStateUpdate update)
{
    if (!m_host)
        return;
    // Added to every report, so an update built for progress or title alone still carries the
    // latest flags.
    update.canGoBack = m_canGoBack;
    update.canGoForward = m_canGoForward;
    m_host->setTabState(m_tabId, update);
}

void BrowserTabViewModel::loadStarted(const QUrl &url)
{
    // Tells `documentCommitted()` that the next commit is a new document even when the origin
    // stays the same, as on a reload.
    m_page->loadPending = true;
    if (m_host && !url.toString().trimmed().isEmpty())
        m_host->setTabUrl(m_tabId, url);
    TabStateUpdate update;
    update.state = TabLoadState::loading;
    report(update);
}

void BrowserTabViewModel::documentCommitted(const QUrl &url)
{
    Page &page = *m_page;
    // A same-document change (fragment, history state) keeps its document.
    if (!page.loadPending && page.generation != 0 && originOf(url) == originOf(page.url)) {
        // Only the address moves on: going from "/a" to "/a#b" in generation 5 stays in generation
        // 5, and its running calls still get their answers. A change of origin counts as a new
        // document even with no load pending.
        page.url = url;
        return;
    }
    page.loadPending = false;
    ++page.generation;
    page.url = url;
    page.allowed = providerAllowed(url);
    // Called for pages without the provider too, since the previous document has ended either way.
    if (m_provider)
        m_provider->documentStarted(url);
    // The subscriptions go by tab id, not by document, so those of the last page would otherwise
    // carry over to this one.
    if (m_context)
        m_context->services().wallet.unsubscribeContractsTab(m_tabId);
}

void BrowserTabViewModel::loadEnded(const QUrl &url, bool succeeded, int errorCode, const QString &errorText)
{
    if (!succeeded)
        qCWarning(lcBrowserTabView).noquote() << "Failed to load " + url.toDisplayString() + QStringLiteral(": ")
                                                     + QString::number(errorCode) + QLatin1Char(' ')
                                                     + errorText.left(maxErrorTextLength);
    TabStateUpdate update;
    // Reported after a failure as well, so the tab does not stay in the loading state.
    update.state = TabLoadState::loaded;
    report(update);
}

void BrowserTabViewModel::progressChanged(int progress)
{
    TabStateUpdate update;
    update.progress = std::clamp(progress, 0, 100);
    report(update);
}

void BrowserTabViewModel::titleChanged(const QString &title)
{
    const QString shown = title.trimmed().left(maxTitleLength);
    // A blank title sends no update, so the last one reported stands.
    if (shown.isEmpty())
        return;
    TabStateUpdate update;
    update.title = shown;
    report(update);
}

bool BrowserTabViewModel::acceptNavigation(const QUrl &url, bool mainFrame)
{
    const DeepLinkHosts hosts = m_context ? m_context->settings().linkHosts : DeepLinkHosts{};
    switch (decideNavigation(url, mainFrame, hosts)) {
    case NavigationDecision::allow:
        return true;
    case NavigationDecision::cancel:
        return false;
    case NavigationDecision::openOutside:
        // Goes out without asking the user; the decision gives this only for mailto in the main
        // frame.
        if (m_context)
            m_context->services().opener.openUrl(url);
        return false;
    case NavigationDecision::offerAppLink:
        // A new offer replaces one still waiting, so only the latest address can be opened.
        m_offeredAppLink = url;
        Q_EMIT offeredAppLinkChanged();
        return false;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

void BrowserTabViewModel::openOfferedAppLink()
{
    const QUrl url = m_offeredAppLink;
    if (url.isEmpty())
        return;
    // Cleared before the signals go out, so a handler that calls back in finds no offer and cannot
    // open the same link twice.
    m_offeredAppLink.clear();
    Q_EMIT offeredAppLinkChanged();
    Q_EMIT appLinkOpened(url);
}

void BrowserTabViewModel::dismissOfferedAppLink()
{
    if (m_offeredAppLink.isEmpty())
        return;
    m_offeredAppLink.clear();
    Q_EMIT offeredAppLinkChanged();
}

void BrowserTabViewModel::onPost(const QString &text)
{
    const std::optional<PageCall> call = readPageCall(text);
    if (!call || !m_provider || !m_page->allowed || m_page->closed)
        return;
    // The address comes from the record of the committed document, not from the message, so a page
    // cannot name another one as its own.
    auto running = m_provider->call(call->method, call->params, m_page->url);
    // The returned task can be dropped: a QCoro coroutine starts at once and runs on without its
    // task object, and a failed call is turned into an answer inside.
    answerCall(m_page, m_page->generation, call->id, std::move(running));
}

namespace {

// Takes its arguments by value, because the caller returns at the first suspension and the view
// may be gone when the call ends. It reaches the channel only through the shared record.
QCoro::Task<void> answerCall(std::shared_ptr<BrowserTabViewModel::Page> page, quint64 generation, QString id,
                             QCoro::Task<QJsonValue> running)
{
    QString text;
    try {
        const QJsonValue result = co_await std::move(running);
        text = resultText(id, result);
    } catch (...) {
        // Whatever the call throws becomes an error text under the same id, so the page's request
        // is answered rather than left open.
        text = failureText(id, kestrom::pageErrorText(std::current_exception()));
    }
    // The page that asked is gone: its successor never hears the answer.
    if (!page->answers(generation) || !page->channel)
        co_return;
    Q_EMIT page->channel->reply(text);
}

} // namespace

} // namespace quelt::browser
