/*
 * Turns tab events into store writes and state changes. add() passes an event to its handle()
 * overload. Handlers that add, change or remove tabs write to the store, and m_state.tabs follows
 * once the store's signal comes back as SetTabs. View states, the refusal text and the clear-cache
 * flag are edited on a copy of the state, which emitState() puts in place. The free functions at
 * the end derive back steps and address submissions from that state.
 */
#include "BrowserTabsBloc.h"

#include "BrowserAddressRule.h"

#include <QLoggingCategory>
#include <QUuid>

#include <cmath>

Q_LOGGING_CATEGORY(lcBrowserTabs, "quelt.browser.tabs")

namespace quelt::browser {

const BrowserTab *BrowserTabsState::tabById(const QString &id) const
{
    for (const BrowserTab &tab : tabs) {
        if (tab.id == id)
            return &tab;
    }
    return nullptr;
}

// The pointer leads into tabsState and holds only until the next state change; null means no view
// state is kept for that tab.
const BrowserTabViewState *BrowserTabsState::tabStateById(const QString &id) const
{
    const auto it = tabsState.constFind(id);
    return it == tabsState.cend() ? nullptr : &it.value();
}

BrowserTabsBloc::BrowserTabsBloc(std::shared_ptr<IBrowserTabStore> store, HistoryCallback onHistoryItem,
                                 BrowserNow now, QObject *parent)
    : BrowserTabHost(parent), m_store(std::move(store)), m_onHistoryItem(std::move(onHistoryItem)),
      m_now(std::move(now))
{
    // The first state is filled in directly, without stateChanged, so an owner reads state() once
    // after construction.
    m_state.tabs = m_store->tabs();
    m_state.currentTabId = m_store->activeTabId();
    connect(m_store.get(), &IBrowserTabStore::tabsChanged, this, [this] { add(tabs::SetTabs{m_store->tabs()}); });
    connect(m_store.get(), &IBrowserTabStore::activeTabIdChanged, this,
            [this] { add(tabs::SetActiveTabId{m_store->activeTabId()}); });
}

BrowserTabsBloc::~BrowserTabsBloc() { close(); }

void BrowserTabsBloc::close()
{
    // Lets the destructor call close() again after an explicit close.
    if (m_closed)
        return;
    m_closed = true;
    disconnect(m_store.get(), nullptr, this, nullptr);
}

BrowserTab BrowserTabsBloc::createTab(const QUrl &url) const
{
    return BrowserTab{QUuid::createUuid().toString(QUuid::WithoutBraces), url.toString(), std::nullopt,
                      std::floor(static_cast<double>(m_now().toMSecsSinceEpoch()))};
}

void BrowserTabsBloc::add(BrowserTabsEvent event)
{
    if (m_closed)
        return;
    std::visit([this](const auto &e) { handle(e); }, event);
}

void BrowserTabsBloc::setTabNavigation(const QString &tabId, TabNavigation navigation)
{
    add(tabs::SetState{tabId, {}, std::move(navigation)});
}

void BrowserTabsBloc::setTabUrl(const QString &tabId, const QUrl &url) { add(tabs::SetUrl{tabId, url}); }

void BrowserTabsBloc::setTabState(const QString &tabId, const TabStateUpdate &update)
{
    add(tabs::SetState{tabId, update, std::nullopt});
}

void BrowserTabsBloc::cacheCleared() { add(tabs::CacheCleared{}); }

void BrowserTabsBloc::handle(const tabs::Add &e)
{
    // Opening an address ends a refusal shown on the start page.
    if (!m_state.searchText.isEmpty()) {
        BrowserTabsState next = m_state;
        next.searchText.clear();
        emitState(std::move(next));
    }
    m_store->addTab(createTab(e.url));
}

void BrowserTabsBloc::handle(const tabs::SetUrl &e)
{
    const BrowserTab *old = m_state.tabById(e.id);
    if (!old) {
        qCCritical(lcBrowserTabs) << "_SetUrl: no active tab";
        return;
    }
    // Both copies are taken before setTab(): if the store signals during that call, SetTabs
    // replaces m_state and `old` no longer points to a live tab.
    BrowserTab next = *old;
    next.url = e.url.toString();
    const QString left = old->url;
    if (next.url != left)
        m_store->setTab(next);
    // Only a change of host counts as leaving. Going from page 1 to page 2 on host a saves the new
    // address but records nothing; going from host a to host b records the address left on a.
    if (QUrl(left).host() != e.url.host())
        recordDeparture(left);
}

void BrowserTabsBloc::handle(const tabs::SetState &e)
{
    // Starts from the tab's last view state, or the defaults for a first report, so fields missing
    // from the update keep their values. A progress of 130 is stored as 100.
    BrowserTabViewState view = m_state.tabsState.value(e.id);
    const TabStateUpdate &u = e.update;
    if (u.state)
        view.state = *u.state;
    if (u.progress)
        view.progress = std::clamp(*u.progress, 0, 100);
    if (u.title)
        view.title = u.title;
    if (u.canGoBack)
        view.canGoBack = *u.canGoBack;
    if (u.canGoForward)
        view.canGoForward = *u.canGoForward;
    if (e.navigation) {
        view.navigation = *e.navigation;
        // Equality skips the callbacks themselves, so without a new number emitState() would take
        // fresh navigation for no change and drop it.
        view.navigationGeneration = ++m_navigationGeneration;
    }
    BrowserTabsState next = m_state;
    next.tabsState.insert(e.id, view);
    emitState(std::move(next));
}

void BrowserTabsBloc::handle(const tabs::Remove &e)
{
    // Recorded before removeTab(), while the tab can still be found in the state.
    if (const BrowserTab *tab = m_state.tabById(e.id))
        recordDeparture(tab->url);
    m_store->removeTab(e.id);
    if (m_state.currentTabId == e.id) {
        std::optional<QString> next;
        // The first remaining tab becomes active: with A, B and C open, closing B picks A. The id
        // check is needed because the list may still hold the closed tab. Closing the last one
        // saves no id.
        for (const BrowserTab &tab : m_state.tabs) {
            if (tab.id != e.id) {
                next = tab.id;
                break;
            }
        }
        m_store->saveActiveTabId(next);
    }
}

void BrowserTabsBloc::handle(const tabs::CloseAll &)
{
    // A copy, so the loop does not depend on m_state staying unchanged while the history callback
    // runs.
    const QList<BrowserTab> open = m_state.tabs;
    for (const BrowserTab &tab : open)
        recordDeparture(tab.url);
    m_store->clearTabs();
}

void BrowserTabsBloc::handle(const tabs::SetTabs &e)
{
    BrowserTabsState next = m_state;
    next.tabs = e.tabs;
    // Drops the view states of tabs missing from the new list, so closed tabs leave nothing
    // behind.
    for (auto it = next.tabsState.begin(); it != next.tabsState.end();) {
        if (!next.tabById(it.key()))
            it = next.tabsState.erase(it);
        else
            ++it;
    }
    emitState(std::move(next));
}

void BrowserTabsBloc::handle(const tabs::SetActiveTabId &e)
{
    m_store->saveActiveTabId(e.id);
    BrowserTabsState next = m_state;
    next.currentTabId = e.id;
    emitState(std::move(next));
}

void BrowserTabsBloc::handle(const tabs::ClearCache &)
{
    BrowserTabsState next = m_state;
    next.clearCacheOnNextTab = true;
    emitState(std::move(next));
}

void BrowserTabsBloc::handle(const tabs::CacheCleared &)
{
    BrowserTabsState next = m_state;
    next.clearCacheOnNextTab = false;
    emitState(std::move(next));
}

void BrowserTabsBloc::handle(const tabs::SetSearchText &e)
{
    BrowserTabsState next = m_state;
    next.searchText = e.text;
    emitState(std::move(next));
}

void BrowserTabsBloc::recordDeparture(const QString &url)
{
    // The visit carries the time of leaving, not of opening.
    if (m_onHistoryItem)
        m_onHistoryItem(makeHistoryItem(QUrl(url), m_now()));
}

void BrowserTabsBloc::emitState(BrowserTabsState state)
{
    if (state == m_state)
        return;
    // Assigned before the signal, so listeners calling state() see the new values.
    m_state = std::move(state);
    emit stateChanged();
}

// A tab with an address goes back if it can, else closes. A tab without one closes all tabs when
// it cannot go back; the remaining cases leave the screen.
BackStep appBarBackStep(const BrowserTabsState &state)
{
    const BrowserTab *tab = state.activeTab();
    const BrowserTabViewState *view = state.activeTabState();
    const bool canGoBack = view && view->canGoBack;
    if (tab && !tab->url.isEmpty())
        return canGoBack ? BackStep::goBack : BackStep::closeTab;
    if (tab && !canGoBack)
        return BackStep::closeAll;
    return BackStep::leave;
}

BackStep systemBackStep(const BrowserTabsState &state)
{
    const BrowserTabViewState *view = state.activeTabState();
    return view && view->canGoBack ? BackStep::goBack : BackStep::leave;
}

bool submitAddress(BrowserTabsBloc &bloc, const QString &text)
{
    const AddressDecision decision = decideAddress(text);
    if (const auto *open = std::get_if<address::Open>(&decision)) {
        // SetUrl does not clear the refusal, so it is cleared here. The active tab is looked up
        // afterwards, because this event can replace the state its pointer leads into.
        bloc.add(tabs::SetSearchText{QString()});
        if (const BrowserTab *tab = bloc.state().activeTab())
            bloc.add(tabs::SetUrl{tab->id, open->url});
        else
            bloc.add(tabs::Add{open->url});
        return true;
    }
    if (const auto *refused = std::get_if<address::Refuse>(&decision)) {
        bloc.add(tabs::SetSearchText{refused->text});
        return true;
    }
    // The decision was neither to open nor to refuse, so tabs and refusal text stay as they were.
    return false;
}

bool showsStartPage(const BrowserTabsState &state)
{
    const BrowserTab *tab = state.activeTab();
    return !tab || tab->url.isEmpty() || !state.searchText.isEmpty();
}

} // namespace quelt::browser
