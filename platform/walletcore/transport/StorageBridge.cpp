#include "StorageBridge.h"

#include "TransportRecords.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWalletStorageBridge, "quelt.wallet.storage", QtWarningMsg)

namespace quelt::walletcore::transport {

struct StorageBridge::State {
    GetFn get;
    SetFn set;
    SetFn setUnchecked;
    RemoveFn remove;
    RemoveFn removeUnchecked;
    bool disposed = false;
    // The last write asked for on each key that still runs.
    QHash<QString, std::shared_ptr<OneShot<bool>>> tails;
};

namespace {

using State = StorageBridge::State;
using Done = OneShot<bool>;

// Appends a write of `key` to its queue; `write` runs once every earlier
// write of the key has ended. The answer completes with the write.
std::shared_ptr<Done> enqueue(const std::shared_ptr<State> &state, const QString &key,
                              std::function<QCoro::Task<void>()> write)
{
    auto previous = state->tails.value(key);
    auto mine = Done::make();
    state->tails.insert(key, mine);
    [](std::shared_ptr<State> state, QString key, std::shared_ptr<Done> previous, std::shared_ptr<Done> mine,
       std::function<QCoro::Task<void>()> write) -> QCoro::Task<void> {
        if (previous) {
            try {
                co_await Done::wait(previous);
            } catch (...) {
                // The earlier write's failure is its caller's; this one runs.
            }
        }
        std::exception_ptr error;
        try {
            co_await write();
        } catch (...) {
            error = std::current_exception();
        }
        if (state->tails.value(key) == mine)
            state->tails.remove(key);
        if (error)
            mine->fail(error);
        else
            mine->complete(true);
    }(state, key, std::move(previous), mine, std::move(write));
    return mine;
}

QCoro::Task<void> awaitWrite(std::shared_ptr<Done> done)
{
    try {
        co_await Done::wait(done);
        co_return;
    } catch (...) {
    }
    throw BridgeError(BridgeError::Code::generic);
}

void logUncheckedFailure(std::shared_ptr<Done> done, QString key, const char *what)
{
    [](std::shared_ptr<Done> done, QString key, const char *what) -> QCoro::Task<void> {
        try {
            co_await Done::wait(done);
        } catch (...) {
            qCWarning(lcWalletStorageBridge) << what << "of key" << key << "failed";
        }
    }(std::move(done), std::move(key), what);
}

} // namespace

std::unique_ptr<StorageBridge> StorageBridge::create(GetFn get, SetFn set, SetFn setUnchecked, RemoveFn remove,
                                                     RemoveFn removeUnchecked)
{
    auto state = std::make_shared<State>();
    state->get = std::move(get);
    state->set = std::move(set);
    state->setUnchecked = std::move(setUnchecked);
    state->remove = std::move(remove);
    state->removeUnchecked = std::move(removeUnchecked);
    return std::unique_ptr<StorageBridge>(new StorageBridge(std::move(state)));
}

StorageBridge::~StorageBridge() { dispose(); }

void StorageBridge::dispose() { state_->disposed = true; }
bool StorageBridge::isDisposed() const { return state_->disposed; }

QCoro::Task<std::optional<QString>> StorageBridge::get(QString key)
{
    return [](std::shared_ptr<State> state, QString key) -> QCoro::Task<std::optional<QString>> {
        if (state->disposed)
            throw BridgeError(BridgeError::Code::generic);
        // Reads see the writes asked for before them.
        if (auto pending = state->tails.value(key)) {
            try {
                co_await Done::wait(pending);
            } catch (...) {
            }
        }
        try {
            co_return co_await state->get(key);
        } catch (...) {
            qCWarning(lcWalletStorageBridge) << "read of key" << key << "failed";
        }
        throw BridgeError(BridgeError::Code::generic);
    }(state_, std::move(key));
}

QCoro::Task<void> StorageBridge::set(QString key, QString value)
{
    if (state_->disposed)
        return []() -> QCoro::Task<void> { throw BridgeError(BridgeError::Code::generic); co_return; }();
    auto fn = state_->set;
    auto done = enqueue(state_, key, [fn, key, value] { return fn(key, value); });
    return awaitWrite(std::move(done));
}

QCoro::Task<void> StorageBridge::remove(QString key)
{
    if (state_->disposed)
        return []() -> QCoro::Task<void> { throw BridgeError(BridgeError::Code::generic); co_return; }();
    auto fn = state_->remove;
    auto done = enqueue(state_, key, [fn, key] { return fn(key); });
    return awaitWrite(std::move(done));
}

void StorageBridge::setUnchecked(QString key, QString value)
{
    if (state_->disposed)
        return;
    auto fn = state_->setUnchecked;
    logUncheckedFailure(enqueue(state_, key, [fn, key, value] { return fn(key, value); }), key, "write");
}

void StorageBridge::removeUnchecked(QString key)
{
    if (state_->disposed)
        return;
    auto fn = state_->removeUnchecked;
    logUncheckedFailure(enqueue(state_, key, [fn, key] { return fn(key); }), key, "removal");
}

} // namespace quelt::walletcore::transport
