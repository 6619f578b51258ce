#pragma once

#include "OneShot.h"

#include <keystore/IKeyStoreStorage.h>

#include <QHash>

#include <functional>
#include <memory>

namespace quelt::walletcore::transport {

// The bridge through which the wallet core keeps its own key-value data
// (keystore, accounts storage) in the program's encrypted store. The
// program hands in the store's operations; the core (and the keystore,
// through IKeyStoreStorage) calls them.
//
// Writes to one key run in the order they were asked for, whether the caller
// waits for them or not, and a read of a key waits for the writes to it
// asked before. A failing store operation reaches a waiting caller as
// BridgeError (generic code); the unchecked writes return at once and a
// failure of theirs is logged with the key's name only.
class StorageBridge final : public keystore::IKeyStoreStorage {
public:
    using GetFn = std::function<QCoro::Task<std::optional<QString>>(QString key)>;
    using SetFn = std::function<QCoro::Task<void>(QString key, QString value)>;
    using RemoveFn = std::function<QCoro::Task<void>(QString key)>;

    static std::unique_ptr<StorageBridge> create(GetFn get, SetFn set, SetFn setUnchecked, RemoveFn remove,
                                                 RemoveFn removeUnchecked);
    ~StorageBridge() override;

    QCoro::Task<std::optional<QString>> get(QString key) override;
    QCoro::Task<void> set(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    void setUnchecked(QString key, QString value);
    void removeUnchecked(QString key);

    // Later calls fail (unchecked ones are dropped); writes already asked
    // for still run.
    void dispose();
    bool isDisposed() const;

    struct State;

private:
    explicit StorageBridge(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

} // namespace quelt::walletcore::transport
