#pragma once

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace quelt::kestrom {

// Where the wallet keeps its files: the containers and the encrypted store
// live together in the per-user application data folder (owner-only; the
// container store and the encrypted store tighten it and their files).
inline QString walletStorageFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(QStringLiteral("wallet"));
}

inline QString encryptedStorePath(const QString &folder) { return QDir(folder).filePath(QStringLiteral("wallet-store.db")); }

} // namespace quelt::kestrom
