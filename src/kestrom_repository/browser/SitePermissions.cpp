/*
 * Reduces page addresses to one origin text and uses it to look up, write and delete what each
 * site may do with the wallet. The store may hold grants under differently spelled keys, so the
 * service derives two maps from it: origin to grant for reads, and origin to stored keys for
 * deletes. Writes and deletes go to the store alone and reach the maps only when its stream
 * publishes and both are rebuilt. Once listening is switched on, accounts removed from the seed
 * list lose their grants too.
 */
#include "SitePermissions.h"

#include "ApprovalsHandleException.h"

#include <QLoggingCategory>

namespace quelt::kestrom {

namespace {
Q_LOGGING_CATEGORY(lcPermissions, "quelt.wallet.browser.PermissionsService")

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    // No default is known. Explicit ports are never negative, so with such a scheme any port given
    // stays in the origin.
    return -1;
}
} // namespace

QString permissionName(Permission permission)
{
    // Every value but basic gets the second name, so a third enum value needs its own case here.
    return permission == Permission::basic ? QStringLiteral("basic") : QStringLiteral("accountInteraction");
}

std::optional<Permission> permissionFromName(const QString &name)
{
    if (name == QLatin1String("basic"))
        return Permission::basic;
    if (name == QLatin1String("accountInteraction"))
        return Permission::accountInteraction;
    return std::nullopt;
}

std::optional<QString> normalizedOrigin(const QUrl &url)
{
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // The encoded form gives an international host name its ASCII spelling, so equal hosts compare
    // equal as text.
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (scheme.isEmpty() || host.isEmpty())
        return std::nullopt;
    QString origin = scheme + QStringLiteral("://") + host;
    const int port = url.port();
    // QUrl reports -1 when no port is written. Port 443 is dropped for https, 8443 is kept as
    // ":8443", and http on 443 keeps ":443" because its default is 80.
    if (port >= 0 && port != defaultPort(scheme))
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

std::optional<QString> normalizedOrigin(const QString &text)
{
    // Strict parsing makes malformed text an invalid URL, which ends as no origin instead of a
    // repaired guess.
    return normalizedOrigin(QUrl(text, QUrl::StrictMode));
}

QJsonObject pageForm(const std::optional<Permissions> &permissions)
{
    QJsonObject form{{QStringLiteral("basic"), QJsonValue::Null}, {QStringLiteral("accountInteraction"), QJsonValue::Null}};
    if (!permissions)
        return form;
    // A basic permission stored as false is written as false; only an unset one stays null.
    if (permissions->basic)
        form[QStringLiteral("basic")] = *permissions->basic;
    if (const auto &account = permissions->accountInteraction) {
        form[QStringLiteral("accountInteraction")] = QJsonObject{
            {QStringLiteral("address"), account->address.address()},
            {QStringLiteral("publicKey"), account->publicKey.publicKey()},
            {QStringLiteral("contractType"), jsonName(account->contractType)},
        };
    }
    return form;
}

QString describe(const Permissions &permissions)
{
    const QString basic = permissions.basic ? (*permissions.basic ? QStringLiteral("true") : QStringLiteral("false"))
                                            : QStringLiteral("null");
    QString account = QStringLiteral("null");
    if (const auto &a = permissions.accountInteraction)
        account = QStringLiteral("AccountInteraction(address: %1, publicKey: %2, contractType: %3)")
                      .arg(a->address.address(), a->publicKey.publicKey(), jsonName(a->contractType));
    // Both values go in through one arg() call, so a "%2" inside the account text is not taken for
    // a placeholder.
    return QStringLiteral("Permissions(basic: %1, accountInteraction: %2)").arg(basic, account);
}

PermissionsService::PermissionsService(BrowserPermissionsStorageService &store,
                                       ValueStream<SeedListDiffChange> &seedChanges, QObject *parent)
    : QObject(parent), m_store(store), m_seedChanges(seedChanges)
{
    // Fills the maps before the constructor returns, so lookups need not wait for the store to
    // publish.
    rebuild();
    m_store.permissionsStream().subscribe(this, [this](const auto &) { rebuild(); });
}

void PermissionsService::rebuild()
{
    Index index;
    QHash<QString, QStringList> keys;
    const auto &stored = m_store.permissions();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        const auto origin = normalizedOrigin(it.key());
        if (!origin) {
            qCWarning(lcPermissions) << "Skipping stored permissions under a key that is no page address";
            continue;
        }
        // Every spelling is recorded, also those whose grant loses below, so that a delete reaches
        // them all.
        keys[*origin].append(it.key());
        // Two keys of one origin: the first in the store's order holds.
        if (!index.contains(*origin))
            index.insert(*origin, it.value());
    }
    // The keys are replaced before the index is published, so a listener that writes or deletes in
    // response works with matching keys.
    m_storedKeys = std::move(keys);
    m_index.add(std::move(index));
}

std::optional<Permissions> PermissionsService::getPermissions(const std::optional<QUrl> &origin) const
{
    if (!origin)
        return std::nullopt;
    const auto normalized = normalizedOrigin(*origin);
    if (!normalized)
        return std::nullopt;
    return getPermissionsForOrigin(*normalized);
}

// Expects text already passed through normalizedOrigin(); another spelling of the same site finds
// nothing.
std::optional<Permissions> PermissionsService::getPermissionsForOrigin(const QString &normalized) const
{
    const auto it = m_index.value().constFind(normalized);
    if (it == m_index.value().cend())
        return std::nullopt;
    return *it;
}

QCoro::Task<void> PermissionsService::setPermissions(Permissions permissions, QUrl origin)
{
    const auto normalized = normalizedOrigin(origin);
    // Thrown inside the coroutine, so the caller meets it on awaiting the task.
    if (!normalized)
        throw ProviderError(QStringLiteral("no origin to grant to"));
    qCDebug(lcPermissions).noquote() << "Write permissions:" << *normalized << "," << describe(permissions);
    // Other spellings of the same origin go, so the new grant is the one read.
    for (const QString &key : m_storedKeys.value(*normalized))
        if (key != *normalized)
            m_store.deletePermissionsForOrigin(key);
    // A key already equal to the normalized origin was not deleted above, as this write replaces
    // its grant.
    co_await m_store.setPermissions(*normalized, std::move(permissions));
}

void PermissionsService::deletePermissionsForOrigin(const QUrl &origin)
{
    const auto normalized = normalizedOrigin(origin);
    if (!normalized)
        return;
    qCDebug(lcPermissions).noquote() << "deletePermissionsForOrigin:" << *normalized;
    // value() returns a copy of the list, so a rebuild set off by a delete cannot disturb the
    // loop.
    for (const QString &key : m_storedKeys.value(*normalized))
        m_store.deletePermissionsForOrigin(key);
}

void PermissionsService::deletePermissionsForAccount(const walletcore::Address &address)
{
    qCDebug(lcPermissions).noquote() << "deletePermissionsForAccount:" << address.address();
    m_store.deletePermissionsForAccount(address);
}

void PermissionsService::listenAccountsDeletion()
{
    if (m_listening)
        return;
    // Never reset, so repeated calls cannot add a second subscription that would delete everything
    // twice.
    m_listening = true;
    m_seedChanges.subscribe(this, [this](const SeedListDiffChange &change) {
        qCDebug(lcPermissions) << "_listenAccountsDeletion:" << change.deletedAccounts.size() << "accounts removed,"
                               << change.addedAccounts.size() << "added";
        for (const auto &account : change.deletedAccounts)
            deletePermissionsForAccount(account.account.tonWallet.address);
    });
}

} // namespace quelt::kestrom
