#include "SecureBootstrapRemoteStorage.h"

#include "ISynapseStorageRepository.h"

namespace quelt {

SecureBootstrapRemoteStorage::SecureBootstrapRemoteStorage(QString name, ISynapseStorageRepository &storage)
    : m_name(std::move(name)), m_storage(storage)
{
}

QCoro::Task<std::optional<QString>> SecureBootstrapRemoteStorage::getRecoveryKey(QString walletPassword)
{
    try {
        co_return co_await m_storage.getValue(m_name, walletPassword);
    } catch (...) {
        // The repository reports its failures itself; a caller only needs to
        // know that there is no key.
        co_return std::nullopt;
    }
}

QCoro::Task<bool> SecureBootstrapRemoteStorage::storeRecoveryKey(QString walletPassword, QString key)
{
    try {
        co_return co_await m_storage.setValue(m_name, walletPassword, key);
    } catch (...) {
        co_return false;
    }
}

} // namespace quelt
