/*
 * Reads the welcome page's site address from the preferences once QML has completed the component,
 * and announces it if it differs from the default.
 */
#include "OrvaneWelcomeModel.h"

#include "ResolverScope.h"

#include <QSettings>
#include <QUrl>

namespace quelt::orvane {

OrvaneWelcomeModel::OrvaneWelcomeModel(QObject *parent) : QObject(parent) {}

void OrvaneWelcomeModel::componentComplete()
{
    Resolver *resolver = ResolverScope::find(this);
    const auto preferences = resolver ? resolver->resolveOrNull<QSettings>() : nullptr;
    const QString site = siteFrom(preferences.get());
    if (site != m_site) {
        m_site = site;
        emit siteAddressChanged();
    }
}

QString OrvaneWelcomeModel::siteFrom(const QSettings *preferences)
{
    if (!preferences)
        return kSiteDefault;
    const QString value = preferences->value(kSiteKey).toString().trimmed();
    // Strict mode rejects a malformed address instead of repairing it. A missing key gives an
    // empty text, which has no https scheme and so ends at the default too.
    const QUrl url(value, QUrl::StrictMode);
    // The page opens in the wallet-carrying browser: only a secure site.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return kSiteDefault;
    return url.toString();
}

} // namespace quelt::orvane
