#pragma once

#include "BrowserStoreAccess.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <variant>

namespace quelt::browser {

// The moment of the wallet layer's corrected clock.
using BrowserNow = std::function<QDateTime()>;

// A history item for an address being left: a new id, the host as title,
// the address without user name and password, the visit time in local time.
BrowserHistoryItem makeHistoryItem(const QUrl &url, const QDateTime &now);

namespace history {
struct Add {
    BrowserHistoryItem item;
};
struct Remove {
    QString id;
};
struct Clear {};
struct Set {
    QList<BrowserHistoryItem> items;
};
struct SetSearchString {
    QString value;
};
} // namespace history

using BrowserHistoryEvent =
    std::variant<history::Add, history::Remove, history::Clear, history::Set, history::SetSearchString>;

struct BrowserHistoryState {
    QList<BrowserHistoryItem> items; // the store's order: newest first
    QString searchString;
    bool operator==(const BrowserHistoryState &) const = default;
};

// The history of one browser screen: the store's list and the filter text.
// Removing and clearing go to the store; its next list comes back as Set.
class BrowserHistoryBloc final : public QObject {
    Q_OBJECT
public:
    explicit BrowserHistoryBloc(std::shared_ptr<IBrowserHistoryStore> store, QObject *parent = nullptr);
    ~BrowserHistoryBloc() override;

    const BrowserHistoryState &state() const { return m_state; }
    void add(BrowserHistoryEvent event);
    // The items whose title or address holds the search text, ignoring case.
    QList<BrowserHistoryItem> filteredItems() const;
    void close();

signals:
    void stateChanged();

private:
    void emitState(BrowserHistoryState state);

    std::shared_ptr<IBrowserHistoryStore> m_store;
    BrowserHistoryState m_state;
    bool m_closed = false;
};

} // namespace quelt::browser
