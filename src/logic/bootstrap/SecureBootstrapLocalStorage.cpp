/*
 * Reads, writes and removes a recovery key in secure storage, one entry per account. Reading and
 * writing ask for the active user id on each call, while removal is handed the id and needs no
 * instance.
 */
#include "SecureBootstrapLocalStorage.h"

#include "ISecureStorage.h"
#include "Matrix.h"
#include "MatrixClient.h"

#include <QLoggingCategory>

#include <stdexcept>

namespace quelt {

namespace {
Q_LOGGING_CATEGORY(lcBootstrapLocal, "quelt.bootstrap.local")
} // namespace

// Asks `matrix` for its client on each call, so a later account change is followed; `matrix` must
// outlive this object.
SecureBootstrapLocalStorage::SecureBootstrapLocalStorage(Matrix &matrix, ISecureStorage &secureStorage)
    : SecureBootstrapLocalStorage([&matrix] { return matrix.client()->userId(); }, secureStorage)
{
}

SecureBootstrapLocalStorage::SecureBootstrapLocalStorage(std::function<QString()> activeUserId,
                                                         ISecureStorage &secureStorage)
    : m_activeUserId(std::move(activeUserId)), m_secureStorage(secureStorage)
{
}

// For example, "@bob:host" gives "ssss_recovery_key_@bob:host".
QString SecureBootstrapLocalStorage::entry() const
{
    const QString userId = m_activeUserId();
    // Without a signed-in account there is no entry to act on; an empty id
    // would share one entry between accounts.
    if (userId.isEmpty())
        throw std::logic_error("no signed-in account");
    return keyPrefix + userId;
}

QCoro::Task<std::optional<QString>> SecureBootstrapLocalStorage::recoveryKey()
{
    const QString key = entry();
    co_return co_await m_secureStorage.read(key);
}

QCoro::Task<> SecureBootstrapLocalStorage::storeRecoveryKey(QString key)
{
    // Fixed before the await, so an account switch during the write cannot redirect the key; with
    // no account, the throw surfaces when the task is awaited.
    const QString name = entry();
    co_await m_secureStorage.write(name, key);
}

// The by-value `storage` pointer keeps the store alive until the removal ends.
QCoro::Task<> SecureBootstrapLocalStorage::removeAccountKey(std::shared_ptr<ISecureStorage> storage, QString userId)
{
    // Unlike `entry()`, an empty id ends quietly here.
    if (!storage || userId.isEmpty())
        co_return;
    try {
        co_await storage->remove(keyPrefix + userId);
    } catch (const std::exception &e) {
        qCWarning(lcBootstrapLocal) << "the recovery key kept for a signed-out account could not be removed:"
                                    << e.what();
    }
}

} // namespace quelt
