#include "GenericContractRepositoryImpl.h"

#include "MessageWait.h"

#include <transport/OneShot.h>

#include <QLoggingCategory>

#include <algorithm>

namespace quelt::kestrom {

Q_LOGGING_CATEGORY(lcContractRepository, "quelt.wallet.contracts")

ContractNotFoundException::ContractNotFoundException(const Address &address, const QString &origin,
                                                     const QString &tabId)
    : std::runtime_error((QStringLiteral("Contract ") + address.address()
                          + QStringLiteral(" not found among the subscriptions of ") + origin
                          + QStringLiteral(" in tab ") + tabId)
                             .toStdString())
{
}

InvalidContractAddressException::InvalidContractAddressException(const QString &address)
    : std::invalid_argument((QStringLiteral("Not a contract address: \"") + address.left(80) + QLatin1Char('"'))
                                .toStdString())
{
}

ContractNetworkChangedException::ContractNetworkChangedException(const Address &address)
    : std::runtime_error(
          (QStringLiteral("The network changed while contract ") + address.address() + QStringLiteral(" was subscribed"))
              .toStdString())
{
}

// --- Private records ------------------------------------------------------------

// One item with the network it was subscribed on and the repository's own
// listenings on its contract (0: not listening).
struct GenericContractRepositoryImpl::Entry {
    GenericContractSubscriptionItem item;
    SharedStrategy strategy;
    int stateListener = 0;
    int foundListener = 0;
};

struct GenericContractRepositoryImpl::State {
    struct TabListener {
        QString tabId;
        std::function<void(const ContractStateChangedEvent &)> onState;
        std::function<void(const ContractFoundTransactionEvent &)> onFound;
    };

    std::vector<std::shared_ptr<Entry>> entries;
    std::map<int, TabListener> listeners;
    int nextListener = 1;
    std::vector<std::shared_ptr<SendingWait>> waits;

    std::shared_ptr<Entry> find(const Address &address, const QString &origin, const QString &tabId) const
    {
        for (const auto &entry : entries)
            if (entry->item.address == address && entry->item.origin == origin && entry->item.tabId == tabId)
                return entry;
        return nullptr;
    }

    template <typename Event, typename Member>
    static void deliver(const std::weak_ptr<State> &weak, const QString &tabId, const Event &event, Member member)
    {
        const auto state = weak.lock();
        if (!state)
            return;
        // Listeners may come and go while they hear the event.
        std::vector<std::function<void(const Event &)>> targets;
        for (const auto &[id, listener] : state->listeners)
            if (listener.tabId == tabId && listener.*member)
                targets.push_back(listener.*member);
        for (const auto &target : targets)
            target(event);
    }

    // Starts or stops the repository's listenings on the entry's contract to
    // match its flags. A new listening hands the contract's latest event to
    // the tab at once.
    void follow(const std::shared_ptr<Entry> &entry, const std::weak_ptr<State> &self)
    {
        GenericContract &contract = *entry->item.contract;
        const bool wantsState = entry->item.subscription.contractState.value_or(false);
        const bool wantsFound = entry->item.subscription.transactions.value_or(false);
        const QString tabId = entry->item.tabId;
        const Address address = entry->item.address;
        if (wantsState && !entry->stateListener) {
            entry->stateListener = contract.onStateChangedStream().listen([self, tabId, address](const ContractState &s) {
                deliver(self, tabId, ContractStateChangedEvent{address, s}, &TabListener::onState);
            });
        } else if (!wantsState && entry->stateListener) {
            contract.onStateChangedStream().unlisten(entry->stateListener);
            entry->stateListener = 0;
        }
        if (wantsFound && !entry->foundListener) {
            entry->foundListener = contract.onTransactionsFoundStream().listen(
                [self, tabId, address](const FoundContractTransactions &found) {
                    deliver(self, tabId, ContractFoundTransactionEvent{address, found.first, found.second},
                            &TabListener::onFound);
                });
        } else if (!wantsFound && entry->foundListener) {
            contract.onTransactionsFoundStream().unlisten(entry->foundListener);
            entry->foundListener = 0;
        }
    }

    static void stopFollowing(Entry &entry)
    {
        GenericContract &contract = *entry.item.contract;
        if (entry.stateListener)
            contract.onStateChangedStream().unlisten(entry.stateListener);
        if (entry.foundListener)
            contract.onTransactionsFoundStream().unlisten(entry.foundListener);
        entry.stateListener = entry.foundListener = 0;
    }

    std::shared_ptr<Entry> remove(const Address &address, const QString &origin, const QString &tabId)
    {
        const auto entry = find(address, origin, tabId);
        if (!entry)
            return nullptr;
        std::erase(entries, entry);
        stopFollowing(*entry);
        return entry;
    }
};

// A wait for one sent message.
struct GenericContractRepositoryImpl::SendingWait : MessageWait<GenericContract> {
};

// --- Repository -------------------------------------------------------------------

GenericContractRepositoryImpl::GenericContractRepositoryImpl(IKestromCore &core, TransportRepositoryImpl &transports,
                                                             NtpTime &ntpTime, Clock &clock)
    : m_core(core), m_transports(transports), m_ntpTime(ntpTime), m_clock(clock), m_state(std::make_shared<State>())
{
}

GenericContractRepositoryImpl::~GenericContractRepositoryImpl()
{
    if (m_transportListener)
        m_transports.currentTransportStream().unlisten(m_transportListener);
    const auto entries = std::move(m_state->entries);
    m_state->entries.clear();
    for (const auto &entry : entries) {
        State::stopFollowing(*entry);
        entry->item.contract->dispose();
    }
    // Waits still running end with their contracts' closed streams; their
    // queues go with them.
    for (const auto &wait : std::vector(m_state->waits))
        PollingSlot::retire(std::move(wait->slot), nullptr);
}

std::vector<GenericContractSubscriptionItem> GenericContractRepositoryImpl::allContracts() const
{
    std::vector<GenericContractSubscriptionItem> items;
    items.reserve(m_state->entries.size());
    for (const auto &entry : m_state->entries)
        items.push_back(entry->item);
    return items;
}

QCoro::Task<std::shared_ptr<GenericContract>>
GenericContractRepositoryImpl::subscribeContract(Address address, ContractUpdatesSubscription subscription,
                                                 QString origin, QString tabId)
{
    if (!address.isValid())
        throw InvalidContractAddressException(address.address());
    if (const auto existing = m_state->find(address, origin, tabId)) {
        existing->item.subscription = subscription;
        m_state->follow(existing, m_state);
        // A copy: co_return would move from the member.
        std::shared_ptr<GenericContract> kept = existing->item.contract;
        co_return kept;
    }
    const SharedStrategy strategy = m_transports.currentTransport();
    const std::weak_ptr<State> alive = m_state;
    std::shared_ptr<GenericContract> contract = co_await GenericContract::subscribe(m_core, address, strategy->core);
    if (alive.expired()) {
        contract->dispose();
        throw OperationCanceledException(QStringLiteral("the contract repository is gone"));
    }
    // The network changed meanwhile: the contract stands on a transport that
    // is being disposed, and no page is to be left following it.
    if (!m_transports.hasTransport() || m_transports.currentTransport()->transport != strategy->transport) {
        contract->dispose();
        throw ContractNetworkChangedException(address);
    }
    GenericContractSubscriptionItem item{std::move(tabId), std::move(address), contract, std::move(origin),
                                         subscription};
    auto entry = std::make_shared<Entry>(Entry{std::move(item), strategy});
    // Another subscription of the same page may have finished meanwhile.
    if (const auto existing = m_state->find(entry->item.address, entry->item.origin, entry->item.tabId)) {
        contract->dispose();
        existing->item.subscription = subscription;
        m_state->follow(existing, m_state);
        // A copy: co_return would move from the member.
        std::shared_ptr<GenericContract> kept = existing->item.contract;
        co_return kept;
    }
    m_state->entries.push_back(entry);
    m_state->follow(entry, m_state);
    co_return contract;
}

std::shared_ptr<GenericContract> GenericContractRepositoryImpl::addContractInst(GenericContractSubscriptionItem item)
{
    if (const auto existing = m_state->find(item.address, item.origin, item.tabId)) {
        if (item.contract && item.contract != existing->item.contract)
            item.contract->dispose();
        existing->item.subscription = item.subscription;
        m_state->follow(existing, m_state);
        return existing->item.contract;
    }
    const SharedStrategy strategy = m_transports.hasTransport() ? m_transports.currentTransport() : nullptr;
    auto entry = std::make_shared<Entry>(Entry{std::move(item), strategy});
    m_state->entries.push_back(entry);
    m_state->follow(entry, m_state);
    return entry->item.contract;
}

std::optional<GenericContractSubscriptionItem>
GenericContractRepositoryImpl::removeContractInst(const Address &address, const QString &origin, const QString &tabId)
{
    if (const auto entry = m_state->remove(address, origin, tabId))
        return entry->item;
    return std::nullopt;
}

void GenericContractRepositoryImpl::unsubscribeContract(const Address &address, const QString &origin,
                                                        const QString &tabId)
{
    if (const auto entry = m_state->remove(address, origin, tabId))
        entry->item.contract->dispose();
}

void GenericContractRepositoryImpl::unsubscribeContractsTab(const QString &tabId)
{
    std::vector<std::shared_ptr<Entry>> ofTab;
    for (const auto &entry : m_state->entries)
        if (entry->item.tabId == tabId)
            ofTab.push_back(entry);
    for (const auto &entry : ofTab)
        if (const auto removed = m_state->remove(entry->item.address, entry->item.origin, entry->item.tabId))
            removed->item.contract->dispose();
}

void GenericContractRepositoryImpl::updateContractTransportSubscriptions()
{
    const auto all = m_state->entries;
    for (const auto &entry : all)
        if (const auto removed = m_state->remove(entry->item.address, entry->item.origin, entry->item.tabId))
            removed->item.contract->dispose();
}

void GenericContractRepositoryImpl::followTransportChanges()
{
    if (m_transportListener)
        return;
    const std::weak_ptr<State> weak = m_state;
    m_transportListener = m_transports.currentTransportStream().listen([this, weak](const SharedStrategy &strategy) {
        const auto state = weak.lock();
        if (!state)
            return;
        // Contracts of another transport than the one just published go;
        // the same transport published again keeps them.
        const bool moved = std::any_of(state->entries.begin(), state->entries.end(), [&](const auto &entry) {
            return !entry->strategy || entry->strategy->transport != strategy->transport;
        });
        if (moved)
            updateContractTransportSubscriptions();
    });
}

// --- A page's operations ------------------------------------------------------

std::shared_ptr<GenericContract> GenericContractRepositoryImpl::getContractByAddress(const Address &address,
                                                                                     const QString &origin,
                                                                                     const QString &tabId) const
{
    if (const auto entry = m_state->find(address, origin, tabId))
        return entry->item.contract;
    throw ContractNotFoundException(address, origin, tabId);
}

QCoro::Task<PendingTransaction> GenericContractRepositoryImpl::sendContractUnawaited(Address address, QString origin,
                                                                                     QString tabId,
                                                                                     SignedMessage signedMessage)
{
    const std::shared_ptr<GenericContract> contract = getContractByAddress(address, origin, tabId);
    co_return co_await contract->send(std::move(signedMessage));
}

QCoro::Task<Transaction> GenericContractRepositoryImpl::executeTransactionLocally(Address address, QString origin,
                                                                                  QString tabId,
                                                                                  TransactionExecutionOptions options,
                                                                                  SignedMessage signedMessage)
{
    const std::shared_ptr<GenericContract> contract = getContractByAddress(address, origin, tabId);
    co_return co_await contract->executeTransactionLocally(std::move(options), std::move(signedMessage));
}

QCoro::Task<Transaction> GenericContractRepositoryImpl::sendContract(Address address, QString origin, QString tabId,
                                                                     SignedMessage signedMessage)
{
    const std::weak_ptr<State> alive = m_state;
    const PendingTransaction pending = co_await sendContractUnawaited(address, origin, tabId, std::move(signedMessage));
    if (alive.expired())
        throw OperationCanceledException(QStringLiteral("the contract repository is gone"));
    co_return co_await waitContractSending(std::move(address), std::move(origin), std::move(tabId), pending);
}

QCoro::Task<Transaction> GenericContractRepositoryImpl::waitContractSending(Address address, QString origin,
                                                                            QString tabId,
                                                                            PendingTransaction pendingTransaction)
{
    const auto entry = m_state->find(address, origin, tabId);
    if (!entry)
        throw ContractNotFoundException(address, origin, tabId);
    const std::shared_ptr<GenericContract> contract = entry->item.contract;
    const SharedStrategy strategy = entry->strategy ? entry->strategy : m_transports.currentTransport();

    auto wait = std::make_shared<SendingWait>();
    wait->account = contract;
    wait->pending = pendingTransaction;
    m_state->waits.push_back(wait);

    startMessageWait<SendingWait>(wait, *strategy,
                                  {m_ntpTime, m_clock, QStringLiteral("GenericContract"), lcContractRepository, nullptr},
                                  [](const std::shared_ptr<SendingWait> &done) {
                                      if (done->slot && done->slot->queue)
                                          done->slot->queue->stop();
                                  });

    const std::weak_ptr<State> alive = m_state;
    const MessageOutcome outcome = co_await awaitMessage(wait->result);
    if (!contract->isDisposed())
        contract->onMessageSentStream().unlisten(wait->listener);
    if (const auto state = alive.lock())
        std::erase(state->waits, wait);
    PollingSlot::retire(std::move(wait->slot), nullptr);
    if (outcome.failure) {
        qCCritical(lcContractRepository).noquote()
            << QStringLiteral("Generic contract send transaction ") + wait->transportKind << failureText(outcome.failure);
        std::rethrow_exception(outcome.failure);
    }
    co_return *outcome.transaction;
}

// --- A tab's events -------------------------------------------------------------

std::map<Address, ContractUpdatesSubscription> GenericContractRepositoryImpl::tabSubscriptions(const QString &tabId) const
{
    std::map<Address, ContractUpdatesSubscription> map;
    for (const auto &entry : m_state->entries)
        if (entry->item.tabId == tabId)
            map[entry->item.address] = entry->item.subscription;
    return map;
}

TabEventStream<ContractStateChangedEvent> GenericContractRepositoryImpl::tabStateChangesStream(const QString &tabId)
{
    const std::weak_ptr<State> weak = m_state;
    return TabEventStream<ContractStateChangedEvent>(
        tabId,
        [weak](const QString &tab, TabEventStream<ContractStateChangedEvent>::Listener listener) {
            const auto state = weak.lock();
            if (!state)
                return 0;
            // The latest state of each contract the tab follows, first.
            const auto entries = state->entries;
            for (const auto &entry : entries) {
                if (entry->item.tabId != tab || !entry->stateListener)
                    continue;
                if (const auto &latest = entry->item.contract->onStateChangedStream().latest())
                    listener(ContractStateChangedEvent{entry->item.address, *latest});
            }
            const int id = state->nextListener++;
            state->listeners[id] = State::TabListener{tab, std::move(listener), {}};
            return id;
        },
        [weak](int id) {
            if (const auto state = weak.lock())
                state->listeners.erase(id);
        });
}

TabEventStream<ContractFoundTransactionEvent> GenericContractRepositoryImpl::tabTransactionsStream(const QString &tabId)
{
    const std::weak_ptr<State> weak = m_state;
    return TabEventStream<ContractFoundTransactionEvent>(
        tabId,
        [weak](const QString &tab, TabEventStream<ContractFoundTransactionEvent>::Listener listener) {
            const auto state = weak.lock();
            if (!state)
                return 0;
            const auto entries = state->entries;
            for (const auto &entry : entries) {
                if (entry->item.tabId != tab || !entry->foundListener)
                    continue;
                if (const auto &latest = entry->item.contract->onTransactionsFoundStream().latest())
                    listener(ContractFoundTransactionEvent{entry->item.address, latest->first, latest->second});
            }
            const int id = state->nextListener++;
            state->listeners[id] = State::TabListener{tab, {}, std::move(listener)};
            return id;
        },
        [weak](int id) {
            if (const auto state = weak.lock())
                state->listeners.erase(id);
        });
}

} // namespace quelt::kestrom
