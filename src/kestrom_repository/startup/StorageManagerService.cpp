#include "StorageManagerService.h"

#include <QLoggingCategory>

#include <optional>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcStoreManager, "quelt.wallet.store.manager")

QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}
} // namespace

QStringList StorageManagerService::storeNames() const
{
    QStringList names;
    for (const Store &store : m_stores)
        names << store.name;
    return names;
}

QCoro::Task<void> StorageManagerService::init() { return runAll(m_stores, false); }

QCoro::Task<void> StorageManagerService::clear() { return runAll(m_stores, true); }

QCoro::Task<void> StorageManagerService::runAll(std::vector<Store> stores, bool clearing)
{
    // Every store starts before any is awaited, so they run side by side.
    std::vector<std::optional<QCoro::Task<void>>> running;
    std::vector<std::exception_ptr> failures(stores.size());
    running.reserve(stores.size());
    for (std::size_t i = 0; i < stores.size(); ++i) {
        try {
            if (clearing)
                running.emplace_back(stores[i].clear());
            else
                running.emplace_back(stores[i].init());
        } catch (...) {
            running.emplace_back(std::nullopt);
            failures[i] = std::current_exception();
        }
    }
    for (std::size_t i = 0; i < stores.size(); ++i) {
        if (!running[i])
            continue;
        try {
            co_await std::move(*running[i]);
        } catch (...) {
            failures[i] = std::current_exception();
        }
    }
    QStringList failed;
    QString what;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        if (!failures[i])
            continue;
        const QString text = describe(failures[i]);
        failed << stores[i].name;
        what += (what.isEmpty() ? QString() : QStringLiteral("; ")) + stores[i].name + QStringLiteral(": ") + text;
        qCWarning(lcStoreManager).noquote() << (clearing ? "cannot clear" : "cannot load") << stores[i].name << text;
    }
    if (!failed.isEmpty())
        throw StorageManagerError((clearing ? "clearing failed: " : "loading failed: ") + what.toStdString(), failed);
}

} // namespace quelt::kestrom
