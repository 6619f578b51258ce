#pragma once

// Where the browser tabs of one account keep their site data (cookies,
// local storage, cache), shared by the program and the engine library: one
// engine profile per account and user-agent text, so that no account sees
// another's sites' data, and the list of profiles whose folders are to be
// removed before they are opened again (an account that signed out while
// its profiles were open in this process).

#include <QCryptographicHash>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace quelt::browser {

// Every text a tab can send as its user agent (see userAgentFor).
inline QStringList knownBrowserUserAgents()
{
    return {QStringLiteral("PellarWalletBrowser"), QStringLiteral("VerizIzivodAzazeza"),
            QStringLiteral("ReruDeridiReroder")};
}

struct BrowserProfileFolders {
    QString storageName;
    QString persistentPath;
    QString cachePath;
};

// The account is named by a key of the caller's (its user id); the folder
// names carry only a digest of it.
inline BrowserProfileFolders browserProfileFolders(const QString &accountKey, const QString &userAgent)
{
    const QByteArray digest =
        QCryptographicHash::hash((accountKey + QLatin1Char('\n') + userAgent).toUtf8(), QCryptographicHash::Sha256)
            .toHex();
    BrowserProfileFolders folders;
    folders.storageName = QStringLiteral("browser-") + QString::fromLatin1(digest.left(24));
    folders.persistentPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                             + QStringLiteral("/QtWebEngine/") + folders.storageName;
    folders.cachePath = QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
                        + QStringLiteral("/QtWebEngine/") + folders.storageName;
    return folders;
}

inline const QString &browserWipeListKey()
{
    static const QString key = QStringLiteral("browser/site_data_to_remove");
    return key;
}

inline void removeBrowserProfileFolders(const BrowserProfileFolders &folders)
{
    QDir(folders.persistentPath).removeRecursively();
    QDir(folders.cachePath).removeRecursively();
}

// Called before a profile is opened: its folders go first when an earlier
// sign-out asked for it.
inline void removeIfListed(const BrowserProfileFolders &folders)
{
    QSettings settings;
    QStringList listed = settings.value(browserWipeListKey()).toStringList();
    if (!listed.removeAll(folders.storageName))
        return;
    removeBrowserProfileFolders(folders);
    if (listed.isEmpty())
        settings.remove(browserWipeListKey());
    else
        settings.setValue(browserWipeListKey(), listed);
}

// An account signed out: its profiles' folders are removed now, or, for
// those open in this process (`open` says which), the next time they would
// be opened.
template <typename IsOpen>
void forgetBrowserProfiles(const QString &accountKey, IsOpen open)
{
    QSettings settings;
    QStringList listed = settings.value(browserWipeListKey()).toStringList();
    for (const QString &userAgent : knownBrowserUserAgents()) {
        const BrowserProfileFolders folders = browserProfileFolders(accountKey, userAgent);
        if (open(userAgent)) {
            if (!listed.contains(folders.storageName))
                listed.append(folders.storageName);
        } else {
            removeBrowserProfileFolders(folders);
        }
    }
    if (listed.isEmpty())
        settings.remove(browserWipeListKey());
    else
        settings.setValue(browserWipeListKey(), listed);
}

} // namespace quelt::browser
