#pragma once

#include <QList>
#include <QString>

#include <variant>

namespace quelt {

// Plain text: shown as it stood.
struct TextElement {
    QString text;

    QString sourceText() const { return text; }
    QString toString() const;
    bool operator==(const TextElement &other) const { return text == other.text; }
};

// A web link. `text` is what is shown and `url` where it goes (both carry
// "https://" when the link was typed without a scheme); `sourceText` is the
// text as typed.
struct UrlElement {
    QString text;
    QString url;
    QString source;

    QString sourceText() const { return source.isNull() ? text : source; }
    QString toString() const;
    // The source text takes no part: two links that show and open the same
    // address are the same link.
    bool operator==(const UrlElement &other) const { return text == other.text && url == other.url; }
};

// An e-mail link: `url` is "mailto:" + the address.
struct EmailElement {
    QString text;
    QString url;
    QString emailAddress;
    QString source;

    QString sourceText() const { return source.isNull() ? text : source; }
    QString toString() const;
    bool operator==(const EmailElement &other) const
    {
        return text == other.text && url == other.url && emailAddress == other.emailAddress;
    }
};

using LinkifyElement = std::variant<TextElement, UrlElement, EmailElement>;
using LinkifyElements = QList<LinkifyElement>;

QString elementText(const LinkifyElement &element);
QString elementSourceText(const LinkifyElement &element);
// The link target of a URL or e-mail element; empty for plain text.
QString elementUrl(const LinkifyElement &element);
bool isLinkable(const LinkifyElement &element);
QString toString(const LinkifyElement &element);

} // namespace quelt
