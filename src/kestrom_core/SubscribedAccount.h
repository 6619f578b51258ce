#pragma once

// The life every subscribed wrapper of a core object shares: the core and
// the transport it was subscribed on, the owned handle, the disposed and
// initialised flags, a single-flight refresh, updates nobody waits for, and
// the core's callbacks bound so that a late one changes nothing.
//
// `Derived` provides initFields() (reads what it keeps before the first
// update), updateData() (reads its fields again and ends early once
// disposed) and closeStreams(); it befriends this class when they are
// private, and disposes itself in its own destructor (its streams are gone
// by the time this class's destructor runs).

#include "IKestromCore.h"
#include "Subscription.h"

#include <ContractRecords.h>

#include <QCoro/QCoroTask>
#include <QLoggingCategory>

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quelt::kestrom {

// The core's [found transactions, batch info] pair, each transaction read
// by `readItem`.
template <typename Item, typename Read>
std::pair<std::vector<Item>, walletcore::TransactionsBatchInfo> readFoundTransactions(const std::string &json,
                                                                                     Read readItem)
{
    const walletcore::Json pair = parseCoreJson(json, "TransactionsFound");
    const walletcore::Json &items = pairElement(pair, 0, "TransactionsFound");
    if (!items.is_array())
        throw walletcore::JsonReadError(walletcore::JsonReadError::Kind::Type, "TransactionsFound", "",
                                        "expected an array of transactions");
    std::vector<Item> list;
    list.reserve(items.size());
    for (const auto &item : items)
        list.push_back(readItem(item));
    return {std::move(list), walletcore::TransactionsBatchInfo::fromJson(pairElement(pair, 1, "TransactionsFound"))};
}

template <typename Derived>
class SubscribedAccount : public std::enable_shared_from_this<Derived> {
public:
    using LogCategory = const QLoggingCategory &(*)();

    SubscribedAccount(const SubscribedAccount &) = delete;
    SubscribedAccount &operator=(const SubscribedAccount &) = delete;

    // Single flight: while one refresh runs, another returns at once.
    QCoro::Task<void> refresh()
    {
        if (refreshInProgress_ || transport_->disposed() || disposed_)
            co_return;
        const auto self = this->shared_from_this();
        refreshInProgress_ = true;
        try {
            const auto hold = co_await transport_->lock().read();
            co_await core_->refresh(handle_.get());
            co_await derived().updateData();
        } catch (...) {
            refreshInProgress_ = false;
            throw;
        }
        refreshInProgress_ = false;
    }

    void dispose()
    {
        if (disposed_)
            return;
        disposed_ = true;
        handle_.release();
        derived().closeStreams();
    }
    bool isDisposed() const { return disposed_; }
    bool isInitialized() const { return initialized_; }

    const std::shared_ptr<CoreTransport> &transport() const { return transport_; }

protected:
    SubscribedAccount(IKestromCore &core, std::shared_ptr<CoreTransport> transport, LogCategory log)
        : core_(&core), transport_(std::move(transport)), log_(log)
    {
    }
    ~SubscribedAccount() = default;

    // A core callback that reaches `handler` while the object lives and is
    // not disposed.
    static CoreCallback forward(const std::weak_ptr<Derived> &weak, void (Derived::*handler)(const std::string &))
    {
        return [weak, handler](const std::string &json) {
            if (const auto self = weak.lock(); self && !self->isDisposed())
                (self.get()->*handler)(json);
        };
    }

    // Takes the core's handle of the new object, reads its fields and runs
    // the first update; any failure disposes the object and is passed on.
    static QCoro::Task<void> adopt(std::shared_ptr<Derived> object, QCoro::Task<CoreHandle> subscription)
    {
        const CoreHandle handle = co_await std::move(subscription);
        SubscribedAccount &base = *object;
        base.handle_ = OwnedCoreHandle(*base.core_, handle);
        try {
            co_await object->initFields();
            co_await object->updateData();
            base.initialized_ = true;
        } catch (...) {
            object->dispose();
            throw;
        }
    }

    // An update nobody waits for; its failure is logged.
    static QCoro::Task<void> updateDetached(std::shared_ptr<Derived> object, const char *reason)
    {
        const LogCategory log = static_cast<SubscribedAccount &>(*object).log_;
        try {
            co_await object->updateData();
        } catch (const std::exception &error) {
            qCWarning(log) << "update after" << reason << "failed:" << error.what();
        } catch (...) {
            qCWarning(log) << "update after" << reason << "failed";
        }
    }
    // Starts a detached update once the first one has run.
    void updateAfter(const char *reason)
    {
        if (initialized_)
            updateDetached(this->shared_from_this(), reason);
    }

    // Once the core has accepted the message, its pending transaction is
    // the answer; a failing update afterwards is logged, not thrown, since
    // the message is out either way.
    QCoro::Task<walletcore::PendingTransaction> send(SignedMessage signedMessage)
    {
        const auto self = this->shared_from_this();
        const auto hold = co_await transport_->lock().read();
        const std::string answer = co_await core_->send(handle_.get(), std::move(signedMessage));
        walletcore::PendingTransaction pending =
            walletcore::PendingTransaction::fromJson(parseCoreJson(answer, "PendingTransaction"));
        try {
            co_await derived().updateData();
        } catch (const std::exception &error) {
            qCWarning(log_) << "update after a sent message failed:" << error.what();
        }
        co_return pending;
    }

    QCoro::Task<void> handleBlock(std::string block)
    {
        if (disposed_)
            co_return;
        const auto self = this->shared_from_this();
        co_await core_->handleBlock(handle_.get(), std::move(block));
        co_await derived().updateData();
    }

    IKestromCore *core_;
    std::shared_ptr<CoreTransport> transport_;
    OwnedCoreHandle handle_;

private:
    Derived &derived() { return static_cast<Derived &>(*this); }

    LogCategory log_;
    bool initialized_ = false;
    bool disposed_ = false;
    bool refreshInProgress_ = false;
};

} // namespace quelt::kestrom
