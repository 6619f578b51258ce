#pragma once

// What each web site may do with the wallet, kept per origin. Sites are
// found by their origin (scheme, lower-case host, a port only where it is
// not the scheme's default), whatever path or query the page has and
// however the stored key was written.

#include "hub/SeedListChanges.h"
#include "stores/BrowserStores.h"

#include <ValueStream.h>

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QUrl>

#include <optional>

namespace quelt::kestrom {

// What a page can ask for.
enum class Permission { basic, accountInteraction };
QString permissionName(Permission permission);
std::optional<Permission> permissionFromName(const QString &name);

// The origin text of a page address, or none for an address without a
// scheme and a host (blank pages, file paths, garbage).
std::optional<QString> normalizedOrigin(const QUrl &url);
std::optional<QString> normalizedOrigin(const QString &text);

// The permissions as pages see them: both keys always written.
QJsonObject pageForm(const std::optional<Permissions> &permissions);
QString describe(const Permissions &permissions);

// The one place that reads, writes and deletes site grants. The grants are
// indexed by normalized origin, rebuilt each time the store publishes, so a
// lookup is one hash probe. A stored key that is no page address is left
// out of the index with a warning; the other sites keep their grants.
class PermissionsService : public QObject {
    Q_OBJECT
public:
    using Index = QHash<QString, Permissions>;

    PermissionsService(BrowserPermissionsStorageService &store, ValueStream<SeedListDiffChange> &seedChanges,
                       QObject *parent = nullptr);

    // Normalized origin -> grant.
    const Index &permissions() const { return m_index.value(); }
    ValueStream<Index> &permissionsStream() { return m_index; }

    std::optional<Permissions> getPermissions(const std::optional<QUrl> &origin) const;
    std::optional<Permissions> getPermissionsForOrigin(const QString &normalized) const;
    // Stored under the normalized origin; an address without one is refused.
    QCoro::Task<void> setPermissions(Permissions permissions, QUrl origin);
    void deletePermissionsForOrigin(const QUrl &origin);
    // Every site bound to that account keeps only its basic permission.
    void deletePermissionsForAccount(const walletcore::Address &address);
    // Follows removals of accounts from the seed list. Once.
    void listenAccountsDeletion();
    bool isListening() const { return m_listening; }

private:
    void rebuild();

    BrowserPermissionsStorageService &m_store;
    ValueStream<SeedListDiffChange> &m_seedChanges;
    // Normalized origin -> the keys it is stored under.
    QHash<QString, QStringList> m_storedKeys;
    ValueStream<Index> m_index;
    bool m_listening = false;
};

} // namespace quelt::kestrom
