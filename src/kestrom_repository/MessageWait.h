#pragma once

// Waiting for one sent message of a subscribed account (a native-coin
// wallet or a page's contract) until its transaction is seen: the account
// is polled intensively meanwhile (block by block on GraphQL), the wait
// ends with the account's sent stream, the message's expiry by the
// corrected clock, or the account's end.

#include "AccountPolling.h"
#include "NtpTime.h"
#include "TonWalletRepositoryImpl.h"
#include "TransportStrategy.h"

#include <transport/OneShot.h>

#include <Clock.h>

#include <QLoggingCategory>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quelt::kestrom {

template <typename Account>
struct MessageWait {
    std::shared_ptr<Account> account;
    PendingTransaction pending;
    QString transportKind;
    std::shared_ptr<walletcore::transport::OneShot<Transaction>> result =
        walletcore::transport::OneShot<Transaction>::make();
    std::unique_ptr<PollingSlot> slot;
    int listener = 0;
};

// How a wait ended: the message's transaction, or the failure that ended it.
struct MessageOutcome {
    std::optional<Transaction> transaction;
    std::exception_ptr failure;
};

// What a repository tells the waits it starts.
struct MessageWaitContext {
    NtpTime &ntpTime;
    Clock &clock;
    // The account's kind in the polling log and the poller's description.
    QString label;
    const QLoggingCategory &(*log)();
    // False once the repository is gone: the polling's outcome is then
    // ignored. Absent: the repository outlives its waits' polling.
    std::shared_ptr<const bool> alive;
};

// Starts `wait` on the network of `strategy`. `pollingDone` runs when the
// intensive polling fails (the wait then fails with it) or the account no
// longer polls reliably: its own polling sees the rest, and the wait goes
// on until the message's end.
template <typename Wait>
void startMessageWait(const std::shared_ptr<Wait> &wait, const TransportStrategy &strategy,
                      const MessageWaitContext &context, std::function<void(const std::shared_ptr<Wait> &)> pollingDone)
{
    using walletcore::transport::GqlTransport;
    using Account = typename decltype(wait->account)::element_type;
    const auto &account = wait->account;
    wait->transportKind = transportKindName(strategy.transport->kind());

    auto slot = std::make_unique<PollingSlot>();
    if (auto gql = std::dynamic_pointer_cast<GqlTransport>(strategy.transport))
        slot->refresher = std::make_unique<AccountGqlBlockPoller<Account>>(account, std::move(gql), context.label);
    else
        slot->refresher = std::make_unique<AccountRefresher<Account>>(account);
    const std::weak_ptr<Wait> weak = wait;
    slot->queue = std::make_unique<RefreshPollingQueue>(
        *slot->refresher, strategy.pollingConfig.intensivePollingInterval, true, context.clock,
        [weak, pollingDone, alive = context.alive, label = context.label,
         log = context.log](const std::optional<RefreshFailure> &failure) {
            const auto w = weak.lock();
            if (!w || (alive && !*alive))
                return;
            if (failure) {
                qCCritical(log).noquote() << w->transportKind + QLatin1Char(' ') + label
                                                 + QStringLiteral(" Reliable polling error")
                                          << failure->message;
                pollingDone(w);
                w->result->fail(failure->error);
                return;
            }
            bool reliable = false;
            try {
                reliable = !w->account->isDisposed() && w->account->pollingMethod() == PollingMethod::reliable;
            } catch (const std::exception &) {
            }
            if (!reliable)
                pollingDone(w);
        });
    wait->slot = std::move(slot);

    wait->listener = account->onMessageSentStream().listen(
        [weak](const SentEvent &event) {
            const auto w = weak.lock();
            if (w && event.second && event.first == w->pending)
                w->result->complete(*event.second);
        },
        [weak] {
            if (const auto w = weak.lock())
                w->result->fail(std::make_exception_ptr(OperationCanceledException()));
        });

    const PendingTransaction &pending = wait->pending;
    const std::chrono::milliseconds left = context.ntpTime.timeoutUntil(pending.expireAt.value);
    if (left.count() <= 0) {
        wait->result->fail(std::make_exception_ptr(MessageExpiredException(pending.messageHash, pending.expireAt.value)));
    } else {
        wait->slot->timer = context.clock.createTimer();
        wait->slot->timer->setSingleShot(true);
        QObject::connect(wait->slot->timer.get(), &ClockTimer::timeout, wait->slot.get(), [weak] {
            if (const auto w = weak.lock())
                w->result->fail(std::make_exception_ptr(
                    MessageExpiredException(w->pending.messageHash, w->pending.expireAt.value)));
        });
        wait->slot->timer->start(left);
    }
    if (!wait->result->isDone())
        wait->slot->queue->start(true);
}

// Awaits the wait's end; never throws.
QCoro::Task<MessageOutcome> awaitMessage(std::shared_ptr<walletcore::transport::OneShot<Transaction>> result);

} // namespace quelt::kestrom
