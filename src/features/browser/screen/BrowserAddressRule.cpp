/*
 * Judges which addresses the browser may open. decideAddress first ignores text that is empty,
 * does not parse or lacks the address pattern, then treats text with and without a scheme
 * separately; both ways end in a check of the parsed host.
 */
#include "BrowserAddressRule.h"

#include <QRegularExpression>

namespace quelt::browser {

namespace {

const QString kEver = QStringLiteral(".ever");

bool isWebScheme(const QString &scheme)
{
    const QString lower = scheme.toLower();
    return lower == QLatin1String("http") || lower == QLatin1String("https");
}

bool isEverHost(const QString &host)
{
    // A host of ".ever" alone names no site.
    return host.size() > kEver.size() && host.endsWith(kEver, Qt::CaseInsensitive);
}

} // namespace

const QString &addressPattern()
{
    static const QString pattern = QStringLiteral(
        R"([-a-zA-Z0-9@:%._\+~#=]{1,256}\.[a-zA-Z0-9()]{1,10}\b([-a-zA-Z0-9()@:%_\+.~#?&//=]*))");
    return pattern;
}

bool matchesAddressPattern(const QString &text)
{
    // Not anchored, so a match anywhere in the text is enough; this only sorts out plain words and
    // does not judge the site.
    static const QRegularExpression expression(addressPattern(), QRegularExpression::CaseInsensitiveOption);
    return expression.match(text).hasMatch();
}

AddressDecision decideAddress(const QString &text)
{
    if (text.isEmpty())
        return address::Ignore{};
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid())
        return address::Ignore{};
    if (!matchesAddressPattern(text))
        return address::Ignore{};
    if (parsed.scheme().isEmpty()) {
        if (!text.endsWith(kEver, Qt::CaseInsensitive))
            return address::Refuse{text};
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setAuthority(text, QUrl::StrictMode);
        if (!url.isValid() || !isEverHost(url.host()))
            return address::Refuse{text};
        return address::Open{url};
    }
    if (!isWebScheme(parsed.scheme()) || !isEverHost(parsed.host()))
        return address::Refuse{text};
    return address::Open{parsed};
}

bool isLoadableAddress(const QUrl &url)
{
    // The domain is not looked at here; that is left to decideAddress.
    return url.isValid() && isWebScheme(url.scheme()) && !url.host().isEmpty();
}

QUrl withoutCredentials(const QUrl &url)
{
    QUrl out = url;
    out.setUserInfo(QString());
    return out;
}

} // namespace quelt::browser
