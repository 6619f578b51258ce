/*
 * Turns wallet and permission changes into notifications for the page shown in one browser tab.
 * Stream listeners build a JSON payload and hand it to one delivery coroutine, which stops if the
 * tab was closed and otherwise runs the script through the page controller. Everything works on
 * one shared state object: stream callbacks hold it weakly and running coroutines hold it
 * strongly, so a delivery can outlast its owner. Nothing is listened to until a controller is
 * supplied, and closing is final.
 */
#include "PageNotifications.h"

#include "PageRecords.h"

#include <QLoggingCategory>

#include <vector>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcNotifications, "quelt.wallet.browser.notifications")

} // namespace

namespace notifications {

Json permissionsChanged(const std::optional<Permissions> &permissions)
{
    // Both start as JSON null, so a missing permission still reaches the page as an explicit null:
    // with no permissions at all, both keys are sent and both are null.
    Json basic = nullptr;
    Json account = nullptr;
    if (permissions) {
        if (permissions->basic)
            basic = *permissions->basic;
        if (permissions->accountInteraction) {
            // The page form's names, in the page's key order.
            const QJsonObject form = pageForm(permissions).value(QStringLiteral("accountInteraction")).toObject();
            // A QJsonObject keeps its keys sorted by name, so the fields are copied one by one
            // instead of converting the object whole.
            account = Json{{"address", form.value(QStringLiteral("address")).toString().toStdString()},
                           {"publicKey", form.value(QStringLiteral("publicKey")).toString().toStdString()},
                           {"contractType", form.value(QStringLiteral("contractType")).toString().toStdString()}};
        }
    }
    return Json{{"permissions", Json{{"basic", std::move(basic)}, {"accountInteraction", std::move(account)}}}};
}

} // namespace notifications

// Kept apart from the cubit so that a suspended delivery can own it. The wallet and permission
// service are held by reference and must outlive it.
struct BrowserViewEventsListenerCubit::Shared {
    Shared(IInpageWallet &wallet, PermissionsService &permissions, QString tabId)
        : wallet(wallet), permissions(permissions), tabId(std::move(tabId))
    {
    }
    IInpageWallet &wallet;
    PermissionsService &permissions;
    QString tabId;
    // Empty until initialisation; the origin lookup and the delivery dereference it unchecked, so
    // it must be set before any listener can fire.
    std::optional<PageController> controller;
    bool closed = false;
    // Each stops one listener; in the order they were started.
    std::vector<std::function<void()>> stops;
    // Ends the value-stream listeners when it goes.
    std::unique_ptr<QObject> context;

    std::optional<QString> pageOrigin() const
    {
        // Read anew on every call, because the tab may have moved to another origin since the last
        // event.
        const auto url = controller->currentUrl();
        return url ? normalizedOrigin(*url) : std::nullopt;
    }
    // Whether the page now shown subscribed the address in this tab.
    bool pageFollows(const walletcore::Address &address) const
    {
        const auto origin = pageOrigin();
        if (!origin)
            return false;
        // The tab alone is not enough: if origin A subscribed an address and the tab now shows
        // origin B, the item's origin differs and B is not told about it.
        for (const auto &item : wallet.allContracts())
            if (item.tabId == tabId && item.origin == *origin && item.address == address)
                return true;
        return false;
    }
};

namespace {
using Shared = BrowserViewEventsListenerCubit::Shared;

// A failed evaluation was logged by the sender; the next change is sent
// again.
QCoro::Task<void> deliver(std::shared_ptr<Shared> shared, QString event, std::optional<notifications::Json> payload)
{
    // Callers start this without awaiting it, so the shared pointer is taken by value to keep the
    // state alive across the suspension, and no failure may leave the coroutine.
    if (shared->closed)
        co_return;
    try {
        auto sending = notifications::send(*shared->controller, std::move(event), std::move(payload));
        co_await std::move(sending);
    } catch (...) {
    }
}

QCoro::Task<void> deliverNetwork(std::shared_ptr<Shared> shared, SharedStrategy strategy)
{
    if (!strategy || shared->closed)
        co_return;
    const QString name = shared->wallet.connectionName(strategy);
    std::int32_t networkId = 0;
    try {
        auto reading = shared->wallet.networkId(strategy);
        networkId = co_await std::move(reading);
    } catch (const std::exception &error) {
        qCCritical(lcNotifications).noquote() << "networkChanged: no network id:" << QString::fromUtf8(error.what());
        // Without a network id nothing is sent, rather than a notification carrying the initial 0.
        co_return;
    }
    // The tab may have closed while the id was being read; the delivery checks that again.
    auto sending = deliver(shared, QStringLiteral("networkChanged"), notifications::networkChanged(name, networkId));
    co_await std::move(sending);
}

void onTransactions(const std::shared_ptr<Shared> &shared, const walletcore::ContractFoundTransactionEvent &event)
{
    if (!shared->closed && shared->pageFollows(event.address))
        deliver(shared, QStringLiteral("transactionsFound"), notifications::transactionsFound(event));
}

void onState(const std::shared_ptr<Shared> &shared, const walletcore::ContractStateChangedEvent &event)
{
    if (!shared->closed && shared->pageFollows(event.address))
        deliver(shared, QStringLiteral("contractStateChanged"), notifications::contractStateChanged(event));
}

void onSeeds(const std::shared_ptr<Shared> &shared, const std::optional<bool> &hasSeeds)
{
    // Unknown (the key store is not read yet) is not "no seeds".
    if (hasSeeds == false)
        deliver(shared, QStringLiteral("loggedOut"), std::nullopt);
}

void onPermissions(const std::shared_ptr<Shared> &shared, const PermissionsService::Index &index)
{
    const auto origin = shared->pageOrigin();
    std::optional<Permissions> permissions;
    // An origin without an entry leaves the permissions empty, and the page is still notified,
    // with nulls; this is how it learns of a removed grant.
    if (origin && index.contains(*origin))
        permissions = index.value(*origin);
    deliver(shared, QStringLiteral("permissionsChanged"), notifications::permissionsChanged(permissions));
}
} // namespace

BrowserViewEventsListenerCubit::BrowserViewEventsListenerCubit(IInpageWallet &wallet, PermissionsService &permissions,
                                                               QString tabId)
    : m_shared(std::make_shared<Shared>(wallet, permissions, std::move(tabId)))
{
}

BrowserViewEventsListenerCubit::~BrowserViewEventsListenerCubit() { close(); }

void BrowserViewEventsListenerCubit::initControllerAndListeners(PageController controller)
{
    auto shared = m_shared;
    if (shared->closed)
        return;
    // Set before the listeners below, since some of them report at once and need the page's
    // address.
    shared->controller = std::move(controller);
    if (!shared->context)
        shared->context = std::make_unique<QObject>();
    IInpageWallet &wallet = shared->wallet;
    // The callbacks capture this weak pointer, so a stream still holding one does not keep the
    // state alive; locking it keeps the state in place while the event is handled.
    std::weak_ptr<Shared> weak = shared;

    auto transactions = wallet.tabTransactionsStream(shared->tabId);
    const int transactionsId = transactions.listen([weak](const walletcore::ContractFoundTransactionEvent &event) {
        if (auto alive = weak.lock())
            onTransactions(alive, event);
    });
    // The stream handle is a local, so the stop function carries its own copy together with the
    // listener id.
    shared->stops.push_back([transactions, transactionsId]() mutable { transactions.unlisten(transactionsId); });

    auto states = wallet.tabStateChangesStream(shared->tabId);
    const int statesId = states.listen([weak](const walletcore::ContractStateChangedEvent &event) {
        if (auto alive = weak.lock())
            onState(alive, event);
    });
    shared->stops.push_back([states, statesId]() mutable { states.unlisten(statesId); });

    Subject<SharedStrategy> &strategies = wallet.strategyStream();
    // This stream delivers the current network on listening, so no separate first call is needed,
    // unlike the two value streams below.
    const int strategyId = strategies.listen([weak](const SharedStrategy &strategy) {
        if (auto alive = weak.lock())
            deliverNetwork(alive, strategy);
    });
    // Captured by reference, so the wallet's stream must still exist when close() runs, including
    // from the destructor.
    shared->stops.push_back([&strategies, strategyId] { strategies.unlisten(strategyId); });

    ValueStream<std::optional<bool>> &seeds = wallet.hasAnySeeds();
    onSeeds(shared, seeds.value());
    auto seedsConnection = seeds.subscribe(shared->context.get(), [weak](const std::optional<bool> &value) {
        if (auto alive = weak.lock())
            onSeeds(alive, value);
    });
    shared->stops.push_back([seedsConnection] { QObject::disconnect(seedsConnection); });

    ValueStream<PermissionsService::Index> &grants = shared->permissions.permissionsStream();
    // The grants in force are sent by hand first, so the page does not have to wait for a change
    // to learn them.
    onPermissions(shared, grants.value());
    auto grantsConnection = grants.subscribe(shared->context.get(), [weak](const PermissionsService::Index &index) {
        if (auto alive = weak.lock())
            onPermissions(alive, index);
    });
    shared->stops.push_back([grantsConnection] { QObject::disconnect(grantsConnection); });
}

void BrowserViewEventsListenerCubit::close()
{
    auto shared = m_shared;
    if (shared->closed)
        return;
    // Set before the listeners are stopped, so a delivery that starts or resumes its check from
    // here on sends nothing. It also makes a second close(), such as the destructor's after an
    // explicit one, return early.
    shared->closed = true;
    for (auto &stop : shared->stops)
        stop();
    shared->stops.clear();
    shared->context.reset();
}

} // namespace quelt::kestrom
