// The part of the browser tabs that calls the web engine directly, built as
// a library of its own and loaded at the first tab (see BrowserEngine.h).

#include "BrowserEngine.h"
#include "BrowserSiteStorage.h"

#include <QCryptographicHash>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

#include <map>

namespace quelt::browser {
namespace {

class BrowserEngineObject final : public QObject, public IBrowserEngine {
public:
    BrowserEngineObject(QObject *owner, QString account) : QObject(owner), m_account(std::move(account)) {}

    QObject *profileFor(const QString &userAgent) override
    {
        QQuickWebEngineProfile *&profile = m_profiles[userAgent];
        if (!profile) {
            // Named, so cookies and cache stay from one start to the next;
            // apart per account, so no account sees another's site data, and
            // per text, so a site sees one user agent for its data.
            const BrowserProfileFolders folders = browserProfileFolders(m_account, userAgent);
            removeIfListed(folders);
            profile = new QQuickWebEngineProfile(this);
            profile->setStorageName(folders.storageName);
            profile->setPersistentStoragePath(folders.persistentPath);
            profile->setCachePath(folders.cachePath);
            profile->setHttpUserAgent(userAgent);
        }
        return profile;
    }
    bool hasProfile(const QString &userAgent) const override { return m_profiles.count(userAgent) > 0; }
    void clearCache() override
    {
        openKnownProfiles();
        for (auto &[text, profile] : m_profiles)
            profile->clearHttpCache();
    }
    void clearCookies() override
    {
        openKnownProfiles();
        for (auto &[text, profile] : m_profiles)
            profile->cookieStore()->deleteAllCookies();
    }

private:
    void openKnownProfiles()
    {
        // Also the texts no tab has used since the program started.
        for (const QString &text : knownBrowserUserAgents())
            profileFor(text);
    }
    QString m_account;
    std::map<QString, QQuickWebEngineProfile *> m_profiles;
};

} // namespace
} // namespace quelt::browser

extern "C" Q_DECL_EXPORT quelt::browser::IBrowserEngine *quelt_browser_engine_create(QObject *owner,
                                                                                     const QString *account)
{
    return new quelt::browser::BrowserEngineObject(owner, account ? *account : QString());
}
