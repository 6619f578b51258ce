// The part of the browser tabs that calls the web engine directly, built as
// a library of its own and loaded at the first tab (see BrowserEngine.h).

#include "BrowserEngine.h"

#include <QCryptographicHash>
#include <QQuickWebEngineProfile>
#include <QWebEngineCookieStore>

#include <map>

namespace quelt::browser {
namespace {

// The texts a tab can send (see userAgentFor): site data is cleared for
// each, also for those no tab has used since the program started.
const char *const knownUserAgents[] = {"PellarWalletBrowser", "VerizIzivodAzazeza", "ReruDeridiReroder"};

class BrowserEngineObject final : public QObject, public IBrowserEngine {
public:
    explicit BrowserEngineObject(QObject *owner) : QObject(owner) {}

    QObject *profileFor(const QString &userAgent) override
    {
        QQuickWebEngineProfile *&profile = m_profiles[userAgent];
        if (!profile) {
            profile = new QQuickWebEngineProfile(this);
            // Named, so cookies and cache stay from one start to the next;
            // apart per text, so a site sees one user agent for its data.
            const QByteArray digest = QCryptographicHash::hash(userAgent.toUtf8(), QCryptographicHash::Sha256).toHex();
            profile->setStorageName(QStringLiteral("browser-") + QString::fromLatin1(digest.left(16)));
            profile->setHttpUserAgent(userAgent);
        }
        return profile;
    }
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
        for (const char *text : knownUserAgents)
            profileFor(QString::fromLatin1(text));
    }
    std::map<QString, QQuickWebEngineProfile *> m_profiles;
};

} // namespace
} // namespace quelt::browser

extern "C" Q_DECL_EXPORT quelt::browser::IBrowserEngine *quelt_browser_engine_create(QObject *owner)
{
    return new quelt::browser::BrowserEngineObject(owner);
}
