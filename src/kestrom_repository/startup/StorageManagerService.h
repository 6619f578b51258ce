#pragma once

#include "current/AccountProvider.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

namespace quelt::kestrom {

// Some stores failed to load or to clear; what() names each with its error.
class StorageManagerError : public std::runtime_error {
public:
    StorageManagerError(const std::string &what, QStringList failedStores)
        : std::runtime_error(what), m_failed(std::move(failedStores))
    {
    }
    const QStringList &failedStores() const { return m_failed; }

private:
    QStringList m_failed;
};

// The wallet stores whose data belongs to the signed-in wallet user: loaded
// together at start-up and erased together at sign-out. Each operation
// starts on every store at once, in the stores' order, and completes when
// all have finished; it fails when any of them failed, so that one store
// that cannot load keeps no other from loading. UI thread only.
class StorageManagerService final : public IWalletStoresClearing {
public:
    struct Store {
        QString name;
        std::function<QCoro::Task<void>()> init;
        std::function<QCoro::Task<void>()> clear;
    };

    // Any store with init() and clear() (the store outlives the manager).
    template <typename S>
    static Store of(QString name, S &store)
    {
        return {std::move(name), [&store] { return store.init(); }, [&store] { return store.clear(); }};
    }

    explicit StorageManagerService(std::vector<Store> stores) : m_stores(std::move(stores)) {}

    QCoro::Task<void> init();
    QCoro::Task<void> clear() override;
    QStringList storeNames() const;

private:
    static QCoro::Task<void> runAll(std::vector<Store> stores, bool clearing);

    std::vector<Store> m_stores;
};

} // namespace quelt::kestrom
