/*
 * Keeps one screen's copy of the visit history together with its filter text. Events enter through
 * add: those that change the history go to the store, whose historyChanged signal brings the new
 * list back as a Set, so Add, Remove and Clear never edit the state themselves. Set and
 * SetSearchString build a complete new state, which emitState publishes only if it differs from
 * the old one.
 */
#include "BrowserHistoryBloc.h"

#include <QUuid>

namespace quelt::browser {

namespace {
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;
} // namespace

BrowserHistoryItem makeHistoryItem(const QUrl &url, const QDateTime &now)
{
    QUrl kept = url;
    kept.setUserInfo(QString());
    return BrowserHistoryItem{QUuid::createUuid().toString(QUuid::WithoutBraces), kept.host(), kept.toString(),
                              now.toLocalTime()};
}

BrowserHistoryBloc::BrowserHistoryBloc(std::shared_ptr<IBrowserHistoryStore> store, QObject *parent)
    : QObject(parent), m_store(std::move(store))
{
    m_state.items = m_store->history();
    connect(m_store.get(), &IBrowserHistoryStore::historyChanged, this,
            [this] { add(history::Set{m_store->history()}); });
}

BrowserHistoryBloc::~BrowserHistoryBloc() { close(); }

void BrowserHistoryBloc::close()
{
    // An explicit close is followed by the destructor's own, which must then do nothing.
    if (m_closed)
        return;
    m_closed = true;
    disconnect(m_store.get(), nullptr, this, nullptr);
}

void BrowserHistoryBloc::add(BrowserHistoryEvent event)
{
    if (m_closed)
        return;
    // A new kind of event needs its own lambda here, or the visit does not compile. Set carries
    // the search text over and SetSearchString the items, because each replaces the whole state.
    std::visit(Overloaded{
                   [this](const history::Add &e) {
                       // An address without a host (say "about:blank") is no site.
                       if (!QUrl(e.item.url).host().isEmpty())
                           m_store->addItem(e.item);
                   },
                   [this](const history::Remove &e) { m_store->removeItem(e.id); },
                   [this](const history::Clear &) { m_store->clearHistory(); },
                   [this](const history::Set &e) { emitState({e.items, m_state.searchString}); },
                   [this](const history::SetSearchString &e) { emitState({m_state.items, e.value}); },
               },
               event);
}

QList<BrowserHistoryItem> BrowserHistoryBloc::filteredItems() const
{
    // Both sides are lowered, so "EVER" finds "site.ever"; an empty text lets every item through.
    const QString s = m_state.searchString.toLower();
    QList<BrowserHistoryItem> out;
    for (const BrowserHistoryItem &item : m_state.items) {
        if (s.isEmpty() || item.title.toLower().contains(s) || item.url.toLower().contains(s))
            out.append(item);
    }
    return out;
}

void BrowserHistoryBloc::emitState(BrowserHistoryState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

} // namespace quelt::browser
