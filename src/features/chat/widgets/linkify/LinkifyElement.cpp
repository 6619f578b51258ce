#include "LinkifyElement.h"

namespace quelt {

QString TextElement::toString() const
{
    return QStringLiteral("TextElement: '") + text + QLatin1Char('\'');
}

QString UrlElement::toString() const
{
    return QStringLiteral("LinkElement: '") + url + QStringLiteral("' (") + text + QLatin1Char(')');
}

QString EmailElement::toString() const
{
    return QStringLiteral("EmailElement: '") + emailAddress + QStringLiteral("' (") + text + QLatin1Char(')');
}

QString elementText(const LinkifyElement &element)
{
    return std::visit([](const auto &e) { return e.text; }, element);
}

QString elementSourceText(const LinkifyElement &element)
{
    return std::visit([](const auto &e) { return e.sourceText(); }, element);
}

QString elementUrl(const LinkifyElement &element)
{
    if (const auto *url = std::get_if<UrlElement>(&element))
        return url->url;
    if (const auto *email = std::get_if<EmailElement>(&element))
        return email->url;
    return {};
}

bool isLinkable(const LinkifyElement &element)
{
    return !std::holds_alternative<TextElement>(element);
}

QString toString(const LinkifyElement &element)
{
    return std::visit([](const auto &e) { return e.toString(); }, element);
}

} // namespace quelt
