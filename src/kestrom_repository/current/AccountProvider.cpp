/*
 * Keeps track of the account on screen and drives the wallet hub so that the other displayed
 * accounts are hidden. Selecting an account hides the rest first, then takes it directly if
 * displayed, has the hub show it if hidden, or waits for a list that contains it. Hub calls are
 * coroutines during which the provider may be deleted, so code that touches members afterwards
 * first checks a QPointer to itself. Sign-out is a separate fixed sequence in which a failing step
 * is logged and the next one still runs.
 */
#include "current/AccountProvider.h"

#include <QLoggingCategory>
#include <QPointer>

#include <functional>

Q_LOGGING_CATEGORY(lcProvider, "quelt.wallet.account")

namespace quelt::kestrom {

using namespace walletcore::keystore;
using walletcore::Address;

namespace {

// One tear-down step of clearAll(). The work starts only when run is called, label is what the
// caller gets back on failure, and failureLabel appears only in the log.
struct ClearStep {
    const char *label;
    const char *failureLabel;
    std::function<QCoro::Task<void>()> run;
};

// Goes one address at a time; an exception leaves the remaining ones subscribed and fails the
// whole step.
QCoro::Task<void> unsubscribeWallets(IWalletHubAccess *hub)
{
    for (const Address &address : hub->subscribedWallets())
        co_await hub->unsubscribeWallet(address);
}

QCoro::Task<void> unsubscribeTokens(IWalletHubAccess *hub)
{
    for (const auto &[owner, root] : hub->subscribedTokens())
        co_await hub->unsubscribeToken(owner, root);
}

// Wraps a plain call as a task so it fits ClearStep::run. An exception from the call is kept in
// the task and rethrown at the co_await in clearAll().
QCoro::Task<void> now(std::function<void()> step)
{
    step();
    co_return;
}

} // namespace

AccountProvider::AccountProvider(CurrentAccountsService &accounts, IWalletStoresClearing &stores,
                                 IPricePolling &prices, QObject *parent)
    : QObject(parent), m_accounts(accounts), m_stores(stores), m_prices(prices)
{
    // Only the address is taken over; m_account stays empty until an account is selected, so
    // cleaning or removing before that makes no hub call.
    if (const auto active = m_accounts.currentActiveAccount()) {
        m_address = active->address();
        m_accounts.updateCurrentActiveAccount(*m_address);
    }
}

AccountProvider::~AccountProvider() = default;

// Deletes the object the waiting subscription is tied to. A null m_pending also makes any further
// call of the waiting check return at once.
void AccountProvider::cancelPending() { m_pending.reset(); }

// Waits for one address at a time: a new wait replaces the previous one.
void AccountProvider::awaitAccount(const Address &address)
{
    cancelPending();
    m_pending = std::make_unique<QObject>();
    auto check = [this, address](const std::optional<AccountList> &accounts) {
        // If subscribing already delivered a list with the account, m_pending is null by the time
        // check is called directly, so the account is not activated twice.
        if (!accounts || !m_pending)
            return;
        for (const KeyAccount &account : accounts->accounts)
            if (account.address() == address) {
                // Copied before cancelPending() tears down the subscription, and handed by value
                // so that activate() owns them across its suspension. Its task is not awaited
                // here; completion is announced by changed().
                KeyAccount found = account;
                Address target = address;
                cancelPending();
                activate(std::move(found), std::move(target));
                return;
            }
    };
    m_accounts.currentAccountsStream().subscribe(m_pending.get(), check);
    // The list already present is searched as well, so the wait does not depend on another one
    // being published.
    check(m_accounts.currentAccounts());
}

QCoro::Task<void> AccountProvider::setCurrentActiveAccount(Address address)
{
    QPointer<AccountProvider> self(this);
    // Already active: the fields are refreshed and changed() is emitted, without any hub call.
    if (const auto active = m_accounts.currentActiveAccount(); active && active->address() == address) {
        m_account = active;
        m_address = active->address();
        emit changed();
        co_return;
    }
    IWalletHubAccess &hub = m_accounts.keys().hub();
    // The addresses are copied out first because the account list may be replaced while a hide is
    // awaited.
    std::vector<Address> others;
    if (const auto &list = m_accounts.currentAccounts())
        for (const KeyAccount &account : list->displayAccounts())
            if (account.address() != address)
                others.push_back(account.address());
    for (const Address &other : others) {
        std::vector<Address> one{other};
        co_await hub.hideAccounts(std::move(one));
        if (!self)
            co_return;
    }

    // Read only after the hiding is done, so the choice below rests on the list as it is now.
    const auto &list = m_accounts.currentAccounts();
    std::optional<KeyAccount> displayed;
    std::optional<KeyAccount> any;
    if (list) {
        for (const KeyAccount &account : list->displayAccounts())
            if (account.address() == address)
                displayed = account;
        for (const KeyAccount &account : list->accounts)
            if (account.address() == address)
                any = account;
    }
    if (displayed) {
        m_account = displayed;
        m_address = displayed->address();
        m_accounts.updateCurrentActiveAccount(*m_address);
    } else if (any) {
        // Listed but not displayed, so the hub has to show it first. Returning afterwards avoids a
        // second changed(), since activate() emits its own.
        KeyAccount chosen = *any;
        co_await activate(std::move(chosen), address);
        co_return;
    } else {
        // Not listed yet: the first list that has it selects it.
        awaitAccount(address);
    }
    if (self)
        emit changed();
}

QCoro::Task<void> AccountProvider::activate(KeyAccount account, Address target)
{
    QPointer<AccountProvider> self(this);
    std::vector<Address> shown{account.address()};
    co_await m_accounts.keys().hub().showAccounts(std::move(shown));
    if (!self)
        co_return;
    // This copy was made before the hub showed the account, so its flag is brought in line by
    // hand.
    account.isHidden = false;
    m_account = account;
    // The address is set again only if the displayed accounts now include the target. Until they
    // do, m_account can be set while m_address is empty, and the active account is not updated.
    m_address.reset();
    if (const auto &list = m_accounts.currentAccounts())
        for (const KeyAccount &shown : list->displayAccounts())
            if (shown.address() == target)
                m_address = shown.address();
    if (m_address)
        m_accounts.updateCurrentActiveAccount(*m_address);
    emit changed();
}

QCoro::Task<void> AccountProvider::cleanCurrentAccount()
{
    QPointer<AccountProvider> self(this);
    if (m_account) {
        std::vector<Address> hidden{m_account->address()};
        co_await m_accounts.keys().hub().hideAccounts(std::move(hidden));
        if (!self)
            co_return;
    }
    // Also ends a wait for an unlisted account, which could otherwise select itself after the
    // cleaning.
    cancelPending();
    m_account.reset();
    m_address.reset();
    emit changed();
}

QCoro::Task<void> AccountProvider::removeCurrentAccount()
{
    QPointer<AccountProvider> self(this);
    if (m_account) {
        std::vector<KeyAccount> removed{*m_account};
        // If the hub throws, the lines below are skipped: the account stays current and changed()
        // is not emitted.
        co_await m_accounts.keys().hub().removeAccounts(std::move(removed));
        if (!self)
            co_return;
    }
    m_account.reset();
    m_address.reset();
    emit changed();
}

QCoro::Task<QStringList> AccountProvider::clearAll()
{
    // The steps capture these pointers and not this, so the loop uses no member after a
    // suspension. The hub, prices and stores must outlive the run.
    IWalletHubAccess *hub = &m_accounts.keys().hub();
    IPricePolling *prices = &m_prices;
    IWalletStoresClearing *stores = &m_stores;
    // The order matters: subscriptions and polling end before the keys, accounts and stores they
    // work on are cleared.
    const std::vector<ClearStep> steps{
        {"Unsubscribe wallets", "Unsubscribe wallet error: ", [hub] { return unsubscribeWallets(hub); }},
        {"Unsubscribe tokens", "Unsubscribe token error: ", [hub] { return unsubscribeTokens(hub); }},
        {"currenciesService.stopPolling", "currenciesService.stopPolling error: ",
         [prices] { return now([prices] { prices->stopPolling(); }); }},
        {"kestrom.stopPolling", "kestrom.stopPolling error: ", [hub] { return now([hub] { hub->stopPolling(); }); }},
        {"kestrom.stopPollingToken", "kestrom.stopPollingToken error: ",
         [hub] { return now([hub] { hub->stopPollingToken(); }); }},
        {"kestrom.closeAllSubscriptions", "kestrom.closeAllSubscriptions error: ",
         [hub] { return now([hub] { hub->closeAllSubscriptions(); }); }},
        {"kestrom.closeAllTokenSubscriptions", "kestrom.closeAllTokenSubscriptions err: ",
         [hub] { return now([hub] { hub->closeAllTokenSubscriptions(); }); }},
        {"kestrom.clear", "kestrom.clear error: ", [hub] { return hub->clearKeysAndAccounts(); }},
        {"kestrom.storageRepository.clearSensitiveData", "kestrom.storageRepository.clearSensitiveData error: ",
         [hub] { return hub->clearSensitiveData(); }},
        {"storageManagerService.clearSensitiveData", "storageManagerService.clearSensitiveData error: ",
         [stores] { return stores->clear(); }},
    };
    QStringList failed;
    qCInfo(lcProvider) << "Start clear all";
    for (const ClearStep &step : steps) {
        qCInfo(lcProvider) << step.label;
        bool ok = true;
        QString error;
        try {
            // Each step finishes before the next starts. With ten steps of which the second
            // throws, the other nine still run and the result is just "Unsubscribe tokens".
            co_await step.run();
        } catch (const std::exception &e) {
            ok = false;
            error = QString::fromUtf8(e.what());
        } catch (...) {
            ok = false;
            error = QStringLiteral("unknown error");
        }
        if (!ok) {
            qCWarning(lcProvider).noquote() << step.failureLabel << error;
            failed << QString::fromLatin1(step.label);
        }
    }
    qCInfo(lcProvider) << "End clear all";
    co_return failed;
}

// Ends only the wait for an unlisted account; coroutines already suspended in the hub are not
// cancelled.
void AccountProvider::dispose() { cancelPending(); }

} // namespace quelt::kestrom
