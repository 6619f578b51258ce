/*
 * Creates the settings file and the data and cache folders through PrivateFiles. The paths derive
 * from the organization and application names, so these must be set first.
 */
#include "ProfileFiles.h"

#include "PrivateFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace quelt {

void keepProfilePrivate()
{
    const QString preferences = QSettings().fileName();
    PrivateFiles::makeDirectory(QFileInfo(preferences).absolutePath());
    PrivateFiles::ensureFile(preferences);
    // Data and cache live in <organization>/<application> folders, both ours.
    for (const auto location : {QStandardPaths::AppLocalDataLocation, QStandardPaths::CacheLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.isEmpty())
            continue;
        PrivateFiles::makeDirectory(folder);
        const QDir parent = QFileInfo(folder).dir();
        // The parent is touched only when it bears the organization's name; otherwise it could be
        // a folder shared with other programs.
        if (parent.dirName() == QCoreApplication::organizationName())
            PrivateFiles::makeDirectory(parent.absolutePath());
    }
}

} // namespace quelt
