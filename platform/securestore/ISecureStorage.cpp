#include "ISecureStorage.h"

#include "SecureStorageException.h"

namespace quelt {

QCoro::Task<std::map<QString, QString>> ISecureStorage::findByPrefix(const QString &prefix)
{
    throw SecureStorageException(QStringLiteral("search"), prefix, QStringLiteral("this store cannot list its entries"));
    co_return {};
}

} // namespace quelt
