#include "SecureBootstrapLocalStorage.h"

#include "ISecureStorage.h"
#include "Matrix.h"
#include "MatrixClient.h"

#include <stdexcept>

namespace quelt {

SecureBootstrapLocalStorage::SecureBootstrapLocalStorage(Matrix &matrix, ISecureStorage &secureStorage)
    : SecureBootstrapLocalStorage([&matrix] { return matrix.client()->userId(); }, secureStorage)
{
}

SecureBootstrapLocalStorage::SecureBootstrapLocalStorage(std::function<QString()> activeUserId,
                                                         ISecureStorage &secureStorage)
    : m_activeUserId(std::move(activeUserId)), m_secureStorage(secureStorage)
{
}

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
    const QString name = entry();
    co_await m_secureStorage.write(name, key);
}

} // namespace quelt
