#include "ChainRecords.h"

namespace quelt::walletcore {

QString accountStatusName(AccountStatus status)
{
    switch (status) {
    case AccountStatus::uninit: return QStringLiteral("uninit");
    case AccountStatus::frozen: return QStringLiteral("frozen");
    case AccountStatus::active: return QStringLiteral("active");
    case AccountStatus::nonexist: return QStringLiteral("nonexist");
    }
    return {};
}

namespace json {
AccountStatus Codec<AccountStatus>::fromName(const QString &name, const Where &w)
{
    for (AccountStatus s : {AccountStatus::uninit, AccountStatus::frozen, AccountStatus::active, AccountStatus::nonexist})
        if (accountStatusName(s) == name)
            return s;
    throw JsonReadError(JsonReadError::Kind::Type, w.record, w.key, "unknown account status \"" + name.toStdString() + "\"");
}
} // namespace json

namespace {
int compareInstants(const QDateTime &a, const QDateTime &b)
{
    const qint64 x = a.toMSecsSinceEpoch();
    const qint64 y = b.toMSecsSinceEpoch();
    return x < y ? -1 : (x > y ? 1 : 0);
}
} // namespace

int Transaction::compareTo(const Transaction &other) const
{
    return compareInstants(other.createdAt.value, createdAt.value);
}

int PendingTransaction::compareTo(const PendingTransaction &other) const
{
    return -compareInstants(expireAt.value, other.expireAt.value);
}

} // namespace quelt::walletcore
