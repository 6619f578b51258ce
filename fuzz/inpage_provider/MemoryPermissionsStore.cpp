// The permissions store kept in memory: the same publications as the JSON
// file store, without files.
#include <stores/BrowserStores.h>

namespace quelt::kestrom {

QString jsonName(WalletContractType) { return QStringLiteral("EverWallet"); }

QCoro::Task<void> BrowserPermissionsStorageService::init()
{
    m_permissions.add(m_permissions.value());
    co_return;
}

QCoro::Task<void> BrowserPermissionsStorageService::setPermissions(QString origin, Permissions permissions)
{
    PermissionsMap map = m_permissions.value();
    map.insert(origin, permissions);
    m_permissions.add(std::move(map));
    co_return;
}

void BrowserPermissionsStorageService::deletePermissionsForOrigin(const QString &origin)
{
    PermissionsMap map = m_permissions.value();
    map.remove(origin);
    m_permissions.add(std::move(map));
}

void BrowserPermissionsStorageService::deletePermissionsForAccount(const walletcore::Address &address)
{
    PermissionsMap map = m_permissions.value();
    for (auto &permissions : map)
        if (permissions.accountInteraction && permissions.accountInteraction->address == address)
            permissions.accountInteraction.reset();
    m_permissions.add(std::move(map));
}

QCoro::Task<void> BrowserPermissionsStorageService::clearPermissions()
{
    m_permissions.add(PermissionsMap{});
    co_return;
}

} // namespace quelt::kestrom
