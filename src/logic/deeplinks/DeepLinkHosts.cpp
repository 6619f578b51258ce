#include "DeepLinkHosts.h"

#include "LinkSettings.h"

#include <QSettings>
#include <QUrl>

namespace quelt {

bool DeepLinkHosts::isUsableHost(const QString &host)
{
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('#')) ||
        host.contains(QLatin1Char('?')) || host.contains(QLatin1Char('@')))
        return false;
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host, QUrl::StrictMode);
    // A host that Qt would rewrite (case, IDN) could never match the
    // case-sensitive link prefix; refuse it rather than match nothing.
    return url.isValid() && url.host() == host;
}

DeepLinkHosts DeepLinkHosts::fromLinkSettings(const LinkSettings &links)
{
    DeepLinkHosts hosts;
    const QString permalink = QUrl(links.permalinkBase).host();
    if (isUsableHost(permalink))
        hosts.permalinkHost = permalink;
    const QString webApp = QUrl(links.webInviteAddress).host();
    if (isUsableHost(webApp))
        hosts.webAppHost = webApp;
    return hosts;
}

DeepLinkHosts DeepLinkHosts::fromPreferences(const QSettings &preferences)
{
    DeepLinkHosts hosts = fromLinkSettings(LinkSettings::fromPreferences(preferences));
    const QString web = preferences.value(QStringLiteral("deep_link_web_host")).toString();
    if (isUsableHost(web))
        hosts.webHost = web;
    return hosts;
}

} // namespace quelt
