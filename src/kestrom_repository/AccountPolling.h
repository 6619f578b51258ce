#pragma once

// How the repositories poll a subscribed account (a native-coin wallet, a
// token wallet or a page's contract): through its own refresh, or block by
// block on a GraphQL network, each on a polling queue kept in a slot that
// is deleted later in the event loop.

#include "RefreshPollingQueue.h"

#include <Address.h>
#include <Clock.h>
#include <transport/Transport.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <exception>
#include <memory>
#include <optional>

namespace quelt::kestrom {

// The transport's kind as the polling logs name it ("GqlTransport", …).
QString transportKindName(walletcore::transport::Transport::Kind kind);

// Keeps an account fresh through its own refresh (JSON-RPC and protobuf
// networks). Holds the account, not the repository; a refresh holds it too.
template <typename Account>
class AccountRefresher final : public IRefreshing {
public:
    explicit AccountRefresher(std::shared_ptr<Account> account) : m_account(std::move(account)) {}
    QCoro::Task<void> refresh() override { return run(m_account); }
    QString refreshDescription() const override { return m_account->refreshDescription(); }

private:
    static QCoro::Task<void> run(std::shared_ptr<Account> account) { co_await account->refresh(); }

    std::shared_ptr<Account> m_account;
};

// Follows one account block by block on a GraphQL network: the latest block
// once, then each next block (30 seconds at most per wait) handed to the
// account, and remembered. A failed step leaves the last block as it was.
// Its state outlives the poller while a refresh runs. `label` names the
// account's kind in the description.
template <typename Account>
class AccountGqlBlockPoller final : public IRefreshing {
public:
    AccountGqlBlockPoller(std::shared_ptr<Account> account,
                          std::shared_ptr<walletcore::transport::GqlTransport> transport, QString label)
        : m_state(std::make_shared<State>(State{std::move(account), std::move(transport), std::nullopt})),
          m_label(std::move(label))
    {
    }
    QCoro::Task<void> refresh() override { return run(m_state); }
    QString refreshDescription() const override
    {
        return m_label + QLatin1Char(' ') + m_state->account->address().address()
               + QStringLiteral(" GQL block poller");
    }
    std::optional<QString> lastBlockId() const { return m_state->lastBlockId; }

private:
    struct State {
        std::shared_ptr<Account> account;
        std::shared_ptr<walletcore::transport::GqlTransport> transport;
        std::optional<QString> lastBlockId;
    };

    static QCoro::Task<void> run(std::shared_ptr<State> state)
    {
        const walletcore::Address address = state->account->address();
        if (!state->lastBlockId) {
            const walletcore::transport::LatestBlock latest = co_await state->transport->getLatestBlock(address);
            state->lastBlockId = latest.id;
        }
        const QString current = *state->lastBlockId;
        const QString next = co_await state->transport->waitForNextBlock(address, current);
        const QString block = co_await state->transport->getBlock(next);
        co_await state->account->handleBlock(block.toStdString());
        state->lastBlockId = next;
    }

    std::shared_ptr<State> m_state;
    QString m_label;
};

// A polling queue with the object it refreshes and, for a wait, its expiry
// timer. Slots are deleted later, in the event loop, never inside a refresh
// or a callback of their own queue or timer.
struct PollingSlot : QObject {
    std::unique_ptr<IRefreshing> refresher;
    std::unique_ptr<ClockTimer> timer;
    std::unique_ptr<RefreshPollingQueue> queue; // destroyed first

    // Stops the slot and deletes it later. A keeper (the repository's) that
    // goes while the slot still waits for its turn of the event loop takes
    // the slot with it, so the accounts it holds release their handles
    // while the core the repository was given still exists.
    static void retire(std::unique_ptr<PollingSlot> slot, QObject *keeper);
    // For the repository's own end: no refresh of the slot can be running.
    static void dispose(std::unique_ptr<PollingSlot> slot);

private:
    void stop();
};

} // namespace quelt::kestrom
