#include "KestromStorageService.h"

#include "IEncryptedKeyValueStore.h"
#include "KestromStorageRepository.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKestromStorage, "quelt.wallet.kestromstorage")

namespace quelt::kestrom {

namespace {
const QString kConfigKey = QStringLiteral("connections_config");
const QString kConfigHashKey = QStringLiteral("connections_config_hash");
const QString kConnectionJsonKey = QStringLiteral("connection_json_key");
const QString kConnectionJsonHashKey = QStringLiteral("connection_json_hash_key");
} // namespace

KestromStorageService::KestromStorageService(IEncryptedKeyValueStore &store, KestromStorageRepository &repository)
    : m_store(store), m_repository(repository)
{
}

QCoro::Task<void> KestromStorageService::init()
{
    bool undecryptable = false;
    try {
        co_await m_repository.init();
    } catch (const EncryptedStoreDecryptionError &error) {
        qCWarning(lcKestromStorage) << "Failed to init KestromStorageRepository:" << error.what();
        undecryptable = true;
    } catch (const std::exception &error) {
        qCWarning(lcKestromStorage) << "Failed to init KestromStorageRepository:" << error.what();
        throw;
    }
    if (!undecryptable)
        co_return;
    co_await m_store.clearAll();
    co_await m_repository.init();
}

QCoro::Task<void> KestromStorageService::clear()
{
    try {
        co_await m_repository.clearSensitiveData();
    } catch (const std::exception &error) {
        qCWarning(lcKestromStorage) << "clearing the wallet core's data failed:" << error.what();
    }
}

QCoro::Task<std::optional<QString>> KestromStorageService::getStorageData(QString key)
{
    try {
        co_return co_await m_repository.getStorageData(key);
    } catch (const std::exception &error) {
        // The key names the core's entry; it holds no secret.
        qCWarning(lcKestromStorage) << "Failed to get storage data for key:" << key << error.what();
        throw;
    }
}

QCoro::Task<void> KestromStorageService::setStorageData(QString key, QString value)
{
    try {
        co_await m_repository.setStorageData(key, value);
    } catch (const std::exception &error) {
        qCWarning(lcKestromStorage) << "Failed to set storage data for key:" << key << error.what();
        throw;
    }
}

QCoro::Task<void> KestromStorageService::removeStorageData(QString key)
{
    try {
        co_await m_repository.removeStorageData(key);
    } catch (const std::exception &error) {
        qCWarning(lcKestromStorage) << "Failed to remove storage data for key:" << key << error.what();
        throw;
    }
}

QCoro::Task<void> KestromStorageService::clearStorageData()
{
    try {
        co_await m_repository.clearStorageData();
    } catch (const std::exception &error) {
        qCWarning(lcKestromStorage) << "Failed to clear storage data" << error.what();
        throw;
    }
}

QCoro::Task<void> SecureStorageService::clear()
{
    const auto hash = co_await m_store.get(kConnectionJsonDomain, kConnectionJsonHashKey);
    const auto json = co_await m_store.get(kConnectionJsonDomain, kConnectionJsonKey);
    co_await m_store.clearAll();
    if (hash)
        co_await m_store.set(kConnectionJsonDomain, kConnectionJsonHashKey, *hash);
    if (json)
        co_await m_store.set(kConnectionJsonDomain, kConnectionJsonKey, *json);
}

QCoro::Task<std::optional<QString>> SecureStorageService::getKeyPassword(QString publicKey)
{
    return m_store.get(kPasswordsDomain, publicKey);
}
QCoro::Task<void> SecureStorageService::setKeyPassword(QString password, QString publicKey)
{
    return m_store.set(kPasswordsDomain, publicKey, password);
}
QCoro::Task<void> SecureStorageService::clearKeyPasswords() { return m_store.clearDomain(kPasswordsDomain); }
QCoro::Task<std::optional<QString>> SecureStorageService::getConfigJson() { return m_store.get(kConnectionsDomain, kConfigKey); }
QCoro::Task<void> SecureStorageService::setConfigJson(QString json) { return m_store.set(kConnectionsDomain, kConfigKey, json); }
QCoro::Task<std::optional<QString>> SecureStorageService::getConfigJsonHash()
{
    return m_store.get(kConnectionsDomain, kConfigHashKey);
}
QCoro::Task<void> SecureStorageService::setConfigJsonHash(QString hash)
{
    return m_store.set(kConnectionsDomain, kConfigHashKey, hash);
}
QCoro::Task<std::optional<QString>> SecureStorageService::getConnectionJson()
{
    return m_store.get(kConnectionJsonDomain, kConnectionJsonKey);
}
QCoro::Task<void> SecureStorageService::setConnectionJson(QString json)
{
    return m_store.set(kConnectionJsonDomain, kConnectionJsonKey, json);
}
QCoro::Task<std::optional<QString>> SecureStorageService::getConnectionJsonHash()
{
    return m_store.get(kConnectionJsonDomain, kConnectionJsonHashKey);
}
QCoro::Task<void> SecureStorageService::setConnectionJsonHash(QString hash)
{
    return m_store.set(kConnectionJsonDomain, kConnectionJsonHashKey, hash);
}

} // namespace quelt::kestrom
