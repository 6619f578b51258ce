/*
 * Judges addresses for a tab and turns channel texts into calls and results back into texts. The
 * navigation decision runs the app-link test first and falls back on the scheme; the origin text
 * lets the view model tell a change within a document from a new page. Nothing here keeps state
 * between calls, so each answer follows from the arguments alone.
 */
#include "BrowserTabPolicy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quelt::browser {

namespace {

bool isEverHost(const QString &host)
{
    // The dot in the suffix keeps the match to a whole label: "shop.ever" passes, "forever" does
    // not.
    const QString lower = host.toLower();
    return lower == QLatin1String("ever") || lower.endsWith(QLatin1String(".ever"));
}

bool isWebScheme(const QString &scheme) { return scheme == QLatin1String("https") || scheme == QLatin1String("http"); }

} // namespace

bool providerAllowed(const QUrl &page)
{
    if (!page.isValid() || page.host().isEmpty())
        return false;
    const QString scheme = page.scheme().toLower();
    return scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isEverHost(page.host()));
}

QString originOf(const QUrl &page)
{
    if (!page.isValid() || page.host().isEmpty())
        return {};
    const QString scheme = page.scheme().toLower();
    QString origin = scheme + QStringLiteral("://") + page.host().toLower();
    const int port = page.port();
    // With https, port 443 adds nothing and 8443 adds ":8443"; http on 443 keeps ":443". Other
    // schemes have no standard port here, so an explicit port is kept.
    const int standard = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    if (port != -1 && port != standard)
        origin += QLatin1Char(':') + QString::number(port);
    return origin;
}

bool isAppLink(const QUrl &url, const DeepLinkHosts &hosts)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("matrix"))
        return true;
    if (!isWebScheme(scheme))
        return false;
    const QString host = url.host().toLower();
    // A link host left unset is an empty text and would equal the host of an address that has
    // none, so an empty host is ruled out first.
    return !host.isEmpty()
           && (host == hosts.webHost.toLower() || host == hosts.permalinkHost.toLower()
               || host == hosts.webAppHost.toLower());
}

NavigationDecision decideNavigation(const QUrl &url, bool mainFrame, const DeepLinkHosts &hosts)
{
    if (url.isEmpty())
        return NavigationDecision::allow;
    const QString scheme = url.scheme().toLower();
    if (!mainFrame) {
        // Frames show documents; they never start the app's links or the
        // system's handlers.
        if (isWebScheme(scheme) || scheme == QLatin1String("about") || scheme == QLatin1String("data")
            || scheme == QLatin1String("blob"))
            return isAppLink(url, hosts) ? NavigationDecision::cancel : NavigationDecision::allow;
        // Matrix and mailto addresses end here too: from a frame they are neither offered to the
        // user nor handed to the system.
        return NavigationDecision::cancel;
    }
    // A page's script can make any navigation look like a click on a link,
    // and the app's links join rooms and start chats: the user decides.
    if (isAppLink(url, hosts))
        return NavigationDecision::offerAppLink;
    // Has to follow the app-link test, because an app link is usually a web address too and would
    // simply load. Data and blob addresses, which frames may show, are not let through for the
    // main frame.
    if (isWebScheme(scheme) || scheme == QLatin1String("about"))
        return NavigationDecision::allow;
    if (scheme == QLatin1String("mailto"))
        return NavigationDecision::openOutside;
    // Every other scheme reaches programs that take addresses from anyone:
    // the app's own sign-in callback among them.
    return NavigationDecision::cancel;
}

QString userAgentFor(const QUrl &tabUrl, const QStringList &dappHosts, bool isVenom)
{
    const QString host = tabUrl.host().toLower();
    if (!host.isEmpty()) {
        for (const QString &listed : dappHosts) {
            // The whole host must match: a listed name does not cover its subdomains, and the port
            // plays no part. Spaces around an entry and its letter case do not matter.
            if (listed.trimmed().toLower() == host)
                return QStringLiteral("PellarWalletBrowser");
        }
    }
    // The network counts only when no listed host matched or the address has no host.
    return isVenom ? QStringLiteral("VerizIzivodAzazeza") : QStringLiteral("ReruDeridiReroder");
}

QStringList defaultUserAgentHosts()
{
    return {QStringLiteral("app.flatqube.io"), QStringLiteral("octusbridge.io"), QStringLiteral("app.gravix.io")};
}

std::optional<PageCall> readPageCall(const QString &text)
{
    // Checked before the conversion and the parsing, so an oversized text costs neither. The size
    // is in UTF-16 units, not in bytes.
    if (text.isEmpty() || text.size() > maxPageMessageSize)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // Static, so the pattern is built once and reused by later calls.
    static const QRegularExpression idPattern(QStringLiteral("^[0-9a-f]{32}$"));
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue method = object.value(QLatin1String("method"));
    if (!id.isString() || !idPattern.match(id.toString()).hasMatch() || !method.isString())
        return std::nullopt;
    QJsonValue params = object.value(QLatin1String("params"));
    // A call without params and one with an explicit null come out the same, so the provider is
    // not handed an undefined value.
    if (params.isUndefined())
        params = QJsonValue::Null;
    return PageCall{id.toString(), method.toString(), params};
}

QString resultText(const QString &id, const QJsonValue &result)
{
    // An answer repeats the call's id and holds either "result", as here, or "error", as below.
    QJsonObject answer{{QStringLiteral("id"), id}, {QStringLiteral("result"), result}};
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

QString failureText(const QString &id, const QString &error)
{
    QJsonObject answer{{QStringLiteral("id"), id}, {QStringLiteral("error"), error}};
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

} // namespace quelt::browser
