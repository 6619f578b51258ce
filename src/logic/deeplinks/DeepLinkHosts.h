#pragma once

#include <QString>

class QSettings;

namespace quelt {

struct LinkSettings;

// The three hosts whose links the program opens itself. They are settings so
// that a deployment (or a test) can point them elsewhere.
struct DeepLinkHosts {
    // The product's web site: "https://<webHost>/#/<path>" opens in-app screens.
    QString webHost = QStringLiteral("quelt.chat");
    // The public Matrix permalink service.
    QString permalinkHost = QStringLiteral("matrix.to");
    // The product's web app (a subdomain of the web site).
    QString webAppHost = QStringLiteral("app.quelt.chat");

    // The permalink and web-app hosts follow the link settings' addresses;
    // "deep_link_web_host" overrides the web site. Unusable values keep the
    // defaults.
    static DeepLinkHosts fromPreferences(const QSettings &preferences);
    static DeepLinkHosts fromLinkSettings(const LinkSettings &links);
    static bool isUsableHost(const QString &host);
};

} // namespace quelt
