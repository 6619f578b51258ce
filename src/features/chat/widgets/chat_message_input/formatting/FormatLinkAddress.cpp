#include "FormatLinkAddress.h"

#include <QRegularExpression>
#include <QUrl>

namespace quelt::chat {

std::optional<QString> normalizeLinkAddress(QStringView entered)
{
    QString address = entered.trimmed().toString();
    if (address.isEmpty())
        return std::nullopt;
    // "name:" opens a scheme unless a port number follows ("host:8080").
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):(?!\\d)"));
    const QRegularExpressionMatch match = scheme.match(address);
    if (match.hasMatch()) {
        const QString name = match.captured(1).toLower();
        if (name != u"http" && name != u"https" && name != u"mailto")
            return std::nullopt;
    } else {
        address.prepend(QStringLiteral("https://"));
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString urlScheme = url.scheme().toLower();
    if (urlScheme == u"mailto") {
        if (url.path().isEmpty())
            return std::nullopt;
    } else if (url.host().isEmpty()) {
        return std::nullopt;
    }
    return address;
}

} // namespace quelt::chat
