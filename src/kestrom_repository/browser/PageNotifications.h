#pragma once

// What the wallet tells a page without being asked: six notifications,
// each one line of script that calls a function of the page's
// `window.__providerNotifications` with the notification's JSON text.
//
// The JSON text is handed over as a JSON string literal (JSON's own
// quoting, with U+2028 and U+2029 escaped as well), so the page's function
// receives the text unchanged whatever it holds: quotes, backslashes, line
// breaks, control characters.

#include "InpageWallet.h"
#include "SitePermissions.h"

#include <JsonRecord.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace quelt::kestrom {

// The tab's web view as the notifications see it.
struct PageController {
    // The address of the document the view shows now; none before the
    // first page.
    std::function<std::optional<QUrl>()> currentUrl;
    // Evaluates a script in the page; fails when evaluation fails.
    std::function<QCoro::Task<void>(QString script)> runJavaScript;
};

namespace notifications {
using walletcore::Json;

// The one builder of every call text. No payload: the logged-out call,
// which takes an empty object.
QString callText(const QString &event, const std::optional<Json> &payload);

Json permissionsChanged(const std::optional<Permissions> &permissions);
Json networkChanged(const QString &selectedConnection, std::int64_t networkId);
Json contractStateChanged(const walletcore::ContractStateChangedEvent &event);
Json transactionsFound(const walletcore::ContractFoundTransactionEvent &event);
Json messageStatusUpdated(const walletcore::Address &address, const QString &hash,
                          const walletcore::Transaction &transaction);

// Evaluates the call text in the page; logs the event name, and a failure
// with its reason, which it passes on.
QCoro::Task<void> send(PageController controller, QString event, std::optional<Json> payload);
} // namespace notifications

// One per tab view: follows the tab's contract subscriptions, the current
// network, the seeds and the site permissions, and tells the tab's page.
// Contract events reach the page only for subscriptions its own origin
// made in this tab.
//
// Single thread (the user-interface thread). Notifications still being
// evaluated when the component closes end without touching it.
class BrowserViewEventsListenerCubit {
public:
    BrowserViewEventsListenerCubit(IInpageWallet &wallet, PermissionsService &permissions, QString tabId);
    ~BrowserViewEventsListenerCubit();
    BrowserViewEventsListenerCubit(const BrowserViewEventsListenerCubit &) = delete;
    BrowserViewEventsListenerCubit &operator=(const BrowserViewEventsListenerCubit &) = delete;

    // Its one state; it never changes.
    static QString state() { return QStringLiteral("BrowserViewEventsListenerState.empty()"); }

    // Once per web view: starts the five listeners, in this order: found
    // transactions, state changes, network, seeds, permissions. The last
    // three tell the page their current value at once.
    void initControllerAndListeners(PageController controller);
    // Stops the listeners in the order they were started.
    void close();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace quelt::kestrom
