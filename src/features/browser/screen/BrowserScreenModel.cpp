/*
 * Stands between the browser screen and the logic for tabs and history. It collects the services,
 * builds both blocs over one pair of stores and derives the screen's properties from their states.
 * Calls from the screen become events for the blocs, and their stateChanged signals come back as
 * this object's own signals, with the history also turned into list rows. setServices has to come
 * before componentComplete, which runs start; until then both blocs are null and the getters fall
 * back to defaults.
 */
#include "BrowserScreenModel.h"

#include "IAppSettingsRepository.h"
#include "ILaunchUrlManager.h"

#include "BrowserAddressRule.h"
#include "BrowserHistoryBloc.h"
#include "BrowserHistoryRows.h"
#include "BrowserStoreAccess.h"
#include "BrowserTabsBloc.h"

#include <DateFormatter.h>
#include <ResolverScope.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBrowserScreen, "quelt.browser.screen")

namespace quelt::browser {

namespace {

// Looked up inside the engine's making of the screen: a service that fails
// to be made is gone without, as an absent one is. Thrown on through the
// engine, the failure would leave the screen's making unfinished, to be
// finished over freed items when the window's engine goes.
template <typename T>
std::shared_ptr<T> lookUp(Resolver &resolver, const char *what)
{
    try {
        return resolver.resolveOrNull<T>();
    } catch (const std::exception &error) {
        qCWarning(lcBrowserScreen) << "the browser goes on without its" << what << ":" << error.what();
    }
    return nullptr;
}

} // namespace

// The history logic is held by reference and must outlive this model. Rows are built once here and
// again after each state change, whether the list or the search text caused it.
BrowserHistoryListModel::BrowserHistoryListModel(BrowserHistoryBloc &history, QObject *parent)
    : QAbstractListModel(parent), m_history(history)
{
    rebuild();
    connect(&m_history, &BrowserHistoryBloc::stateChanged, this, &BrowserHistoryListModel::rebuild);
}

void BrowserHistoryListModel::rebuild()
{
    // Built once per language and reused: ICU formatters are costly.
    static thread_local std::optional<std::pair<QString, DateFormatter>> dayFormat;
    // Compared on each rebuild, so a changed default locale takes effect the next time the rows
    // are built.
    const QString language = QLocale().name();
    if (!dayFormat || dayFormat->first != language)
        dayFormat.emplace(language, DateFormatter(DateFormatter::Kind::Skeleton, QStringLiteral("yMMMMEEEEd"), QString()));
    QList<Row> rows;
    for (const BrowserHistoryRow &row : historyRows(m_history.filteredItems())) {
        Row out;
        if (row.kind == BrowserHistoryRow::Kind::date) {
            out.date = true;
            out.dateText = dayFormat->second.format(row.date);
        } else {
            out.title = row.item.title;
            out.subtitle = row.item.visitTime.toString(QStringLiteral("HH:mm")) + QStringLiteral(" \u00B7 ") + row.item.url;
            out.id = row.item.id;
            out.url = row.item.url;
            out.lastInGroup = row.lastInGroup;
        }
        rows.append(out);
    }
    // Compared before the move replaces the old rows, and signalled after the reset so that
    // listeners read the new count. Date rows count too: two visits on one day make three rows.
    const bool countChanges = rows.size() != m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (countChanges)
        emit countChanged();
}

int BrowserHistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant BrowserHistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    // Roles that do not belong to the row's kind yield their default, such as an empty title on a
    // date row.
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case KindRole: return row.date ? QStringLiteral("date") : QStringLiteral("item");
    case DateTextRole: return row.dateText;
    case TitleRole: return row.title;
    case SubtitleRole: return row.subtitle;
    case ItemIdRole: return row.id;
    case UrlRole: return row.url;
    case LastInGroupRole: return row.lastInGroup;
    }
    return {};
}

QHash<int, QByteArray> BrowserHistoryListModel::roleNames() const
{
    return {{KindRole, "kind"},         {DateTextRole, "dateText"}, {TitleRole, "title"},
            {SubtitleRole, "subtitle"}, {ItemIdRole, "itemId"},     {UrlRole, "url"},
            {LastInGroupRole, "lastInGroup"}};
}

BrowserScreenModel::BrowserScreenModel(QObject *parent) : QObject(parent) {}

BrowserScreenModel::~BrowserScreenModel() { dispose(); }

void BrowserScreenModel::setServices(Services services)
{
    // Once started, the blocs hold their stores, so services given later are ignored.
    if (m_tabs)
        return;
    m_given = std::move(services);
}

void BrowserScreenModel::componentComplete()
{
    if (m_tabs)
        return;
    // Services handed over by setServices are used as they are; the resolver is then not asked,
    // even for those left empty.
    if (m_given) {
        start(std::move(*m_given));
        return;
    }
    Services services;
    if (Resolver *resolver = ResolverScope::find(this)) {
        services.stores = lookUp<BrowserWalletStores>(*resolver, "stores");
        services.siteData = lookUp<IBrowserSiteData>(*resolver, "site data");
        if (auto settings = lookUp<IAppSettingsRepository>(*resolver, "settings"))
            services.enabled = [settings] { return settings->experimentalBrowserIntegration(); };
    }
    start(std::move(services));
}

void BrowserScreenModel::handOnAppLink(const QString &link)
{
    Resolver *resolver = ResolverScope::find(this);
    const auto launcher = resolver ? resolver->resolveOrNull<ILaunchUrlManager>() : nullptr;
    if (!launcher)
        return;
    // The launch is started and its outcome is not looked at.
    auto launching = launcher->launch(link);
    Q_UNUSED(launching);
}

void BrowserScreenModel::start(Services services)
{
    m_stores = std::move(services.stores);
    m_siteData = std::move(services.siteData);
    m_enabled = std::move(services.enabled);
    std::shared_ptr<IBrowserTabStore> tabStore;
    std::shared_ptr<IBrowserHistoryStore> historyStore;
    BrowserNow now;
    // Both stores are needed. If either is missing, both are replaced by memory stores, so kept
    // tabs are never paired with a passing history or the other way round.
    if (m_stores && m_stores->tabs && m_stores->history) {
        tabStore = m_stores->tabs;
        historyStore = m_stores->history;
        now = m_stores->now;
    } else {
        m_transient = true;
        tabStore = memoryTabStore();
        historyStore = memoryHistoryStore();
    }
    // Covers the memory stores and also wallet stores that came without a clock.
    if (!now)
        now = [] { return QDateTime::currentDateTime(); };
    // Made before the tabs logic, whose callback holds a plain pointer to it. Each visit reported
    // there becomes an Add, which drops addresses without a host.
    m_history = std::make_unique<BrowserHistoryBloc>(std::move(historyStore));
    BrowserHistoryBloc *history = m_history.get();
    m_tabs = std::make_unique<BrowserTabsBloc>(
        std::move(tabStore), [history](const BrowserHistoryItem &item) { history->add(history::Add{item}); },
        std::move(now));
    m_hud = std::make_unique<HudBloc>();
    m_historyRows = std::make_unique<BrowserHistoryListModel>(*m_history);
    connect(m_tabs.get(), &BrowserTabsBloc::stateChanged, this, [this] {
        // The map is compared by value, so activeTabChanged is sent only when the active tab's id,
        // address, title or order differs. tabsChanged follows every state change, which also
        // covers loading and progress.
        const QVariantMap active = activeTab();
        if (active != m_activeTab) {
            m_activeTab = active;
            emit activeTabChanged();
        }
        emit tabsChanged();
    });
    // Sets the starting point for that comparison; without it the first change of any kind would
    // report a restored active tab as new.
    m_activeTab = activeTab();
    // Connected after the list model has made its own connection. Qt calls slots in the order of
    // connection, so the rows are already rebuilt when historyChanged goes out.
    connect(m_history.get(), &BrowserHistoryBloc::stateChanged, this, &BrowserScreenModel::historyChanged);
    // The blocs took in their first state before these connections existed, so the screen is told
    // once by hand.
    emit tabsChanged();
    emit activeTabChanged();
    emit historyChanged();
}

// Closes the blocs but does not destroy them, so the getters can still read the last state. Before
// start there is nothing to close.
void BrowserScreenModel::dispose()
{
    // The tabs logic reports departures to the history: it goes first.
    if (m_tabs)
        m_tabs->close();
    if (m_history)
        m_history->close();
}

QObject *BrowserScreenModel::tabHost() const { return m_tabs.get(); }

bool BrowserScreenModel::hasActiveTab() const { return m_tabs && m_tabs->state().activeTab(); }

QVariantMap BrowserScreenModel::activeTab() const
{
    const BrowserTab *tab = m_tabs ? m_tabs->state().activeTab() : nullptr;
    if (!tab)
        return {};
    return {{QStringLiteral("id"), tab->id},
            {QStringLiteral("url"), tab->url},
            {QStringLiteral("title"), tab->title ? QVariant(*tab->title) : QVariant()},
            {QStringLiteral("sortingOrder"), tab->sortingOrder}};
}

QString BrowserScreenModel::activeTabId() const
{
    const BrowserTab *tab = m_tabs ? m_tabs->state().activeTab() : nullptr;
    return tab ? tab->id : QString();
}

QString BrowserScreenModel::address() const
{
    const BrowserTab *tab = m_tabs ? m_tabs->state().activeTab() : nullptr;
    return tab ? tab->url : QString();
}

QString BrowserScreenModel::addressHost() const { return QUrl(address()).host(); }

// A tab that has no address yet counts as having nothing to control.
bool BrowserScreenModel::tabControls() const { return !address().isEmpty(); }

bool BrowserScreenModel::showStartPage() const { return !m_tabs || browser::showsStartPage(m_tabs->state()); }

// The search text doubles as the mark of a refusal: openLink sets it to the refused link and
// empties it before opening a good one.
bool BrowserScreenModel::startPageError() const { return m_tabs && !m_tabs->state().searchText.isEmpty(); }

bool BrowserScreenModel::loading() const
{
    const BrowserTabViewState *view = m_tabs ? m_tabs->state().activeTabState() : nullptr;
    return view && view->state == TabLoadState::loading;
}

double BrowserScreenModel::progress() const
{
    const BrowserTabViewState *view = m_tabs ? m_tabs->state().activeTabState() : nullptr;
    // Turns a percentage into a fraction: 45 gives 0.45.
    return view ? view->progress / 100.0 : 0.0;
}

int BrowserScreenModel::tabCount() const { return m_tabs ? static_cast<int>(m_tabs->state().tabs.size()) : 0; }

QObject *BrowserScreenModel::history() const { return m_historyRows.get(); }

// Looks at the filtered items, so a search without matches also counts as empty.
bool BrowserScreenModel::historyEmpty() const { return !m_history || m_history->filteredItems().isEmpty(); }

QString BrowserScreenModel::historySearch() const { return m_history ? m_history->state().searchString : QString(); }

void BrowserScreenModel::openLink(const QString &link)
{
    if (!m_tabs || link.trimmed().isEmpty())
        return;
    // Without a settings service there is no check, and the browser counts as switched on.
    if (m_enabled && !m_enabled()) {
        qCWarning(lcBrowserScreen) << "a link was not opened: the browser is switched off";
        return;
    }
    // A link opens what the address bar would, in a new tab: a page the
    // wallet is injected into is never chosen by whoever wrote the link.
    const AddressDecision decision = decideAddress(link.trimmed());
    const auto *open = std::get_if<address::Open>(&decision);
    if (!open || !isLoadableAddress(open->url)) {
        qCWarning(lcBrowserScreen) << "a link the address bar would refuse was not opened";
        m_tabs->add(tabs::SetSearchText{link});
        return;
    }
    // Removes the text of an earlier refusal before the tab is added, so startPageError does not
    // stay true.
    m_tabs->add(tabs::SetSearchText{QString()});
    m_tabs->add(tabs::Add{open->url});
}

void BrowserScreenModel::openHistoryItem(const QString &id)
{
    if (!m_history)
        return;
    // Searches the whole list, not the filtered one; an unknown id does nothing.
    for (const BrowserHistoryItem &item : m_history->state().items) {
        if (item.id != id)
            continue;
        if (item.url == m_lastChosen)
            return;
        m_lastChosen = item.url;
        openLink(item.url);
        // The loop must end here: opening a tab may report a visit, and the history may then
        // replace the list being walked.
        return;
    }
}

void BrowserScreenModel::submitAddress(const QString &text)
{
    if (m_tabs)
        browser::submitAddress(*m_tabs, text);
}

// Returns true when the press was used up here, and false when the caller should leave the screen.
// A goBack step counts as used even if the tab view has lent no function for it.
bool BrowserScreenModel::barBack()
{
    if (!m_tabs)
        return false;
    const BrowserTabsState &state = m_tabs->state();
    switch (appBarBackStep(state)) {
    case BackStep::goBack:
        if (const BrowserTabViewState *view = state.activeTabState(); view && view->navigation.goBack)
            view->navigation.goBack();
        return true;
    case BackStep::closeTab:
        m_tabs->add(tabs::Remove{state.activeTab()->id});
        return true;
    case BackStep::closeAll:
        m_tabs->add(tabs::CloseAll{});
        return true;
    case BackStep::leave:
        break;
    }
    return false;
}

// Acts only on the goBack step. Any other step returns false and leaves the tabs as they are,
// where barBack would close one or all of them.
bool BrowserScreenModel::systemBack()
{
    if (!m_tabs || systemBackStep(m_tabs->state()) != BackStep::goBack)
        return false;
    if (const BrowserTabViewState *view = m_tabs->state().activeTabState(); view->navigation.goBack)
        view->navigation.goBack();
    return true;
}

void BrowserScreenModel::home()
{
    // The same event that barBack sends for its closeAll step.
    if (m_tabs)
        m_tabs->add(tabs::CloseAll{});
}

void BrowserScreenModel::refresh()
{
    const BrowserTabViewState *view = m_tabs ? m_tabs->state().activeTabState() : nullptr;
    // The function can be empty, since a tab's view lends its navigation only after it is made.
    if (view && view->navigation.refresh)
        view->navigation.refresh();
}

void BrowserScreenModel::deleteHistoryItem(const QString &id)
{
    if (m_history)
        m_history->add(history::Remove{id});
}

void BrowserScreenModel::clearAll()
{
    if (!m_tabs || !m_history)
        return;
    // The next tab view starts on an empty cache; the engine's stored data
    // goes now, so nothing waits for a tab to be opened.
    m_tabs->add(tabs::ClearCache{});
    // Site data is optional; without it the cache request and the history clearing still go ahead.
    if (m_siteData) {
        m_siteData->clearCache();
        m_siteData->clearCookies();
    }
    // The rows empty only when the store reports its new list, not by this call itself.
    m_history->add(history::Clear{});
}

// An empty text matches everything, so the full list returns; if the filter was already empty,
// emitState stops the event and no rows are rebuilt.
void BrowserScreenModel::resetHistoryFilter() { setHistorySearch(QString()); }

void BrowserScreenModel::setHistorySearch(const QString &text)
{
    if (m_history)
        m_history->add(history::SetSearchString{text});
}

} // namespace quelt::browser
