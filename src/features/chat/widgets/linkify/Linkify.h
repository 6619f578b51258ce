#pragma once

#include "LinkifyElement.h"

#include <QStringView>

#include <optional>

namespace quelt {

// Where a link was found in a text: [start, end).
struct LinkSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const LinkSpan &) const = default;
};

// The web-link and e-mail searches behave exactly as these patterns do in a
// JavaScript engine (no Unicode flag, so a text is searched as UTF-16 code
// units and "\s" is JavaScript's white space):
//   web link: ^(.*?)((?:https?:\/\/|www\.)[^\s/$.?#<].[a-zA-Z0-9@:;%_\+.~#?&//=!-]+)  flags "is"
//   e-mail:   ^(.*?)((mailto:)?[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z][A-Z]+)               flags "is"
// They are written out by hand: they run in time linear in the text, and no
// regular-expression engine's idea of white space or case folding leaks in.
// Each returns the leftmost link that starts at or after `from`, treating
// `from` as the start of the text.
std::optional<LinkSpan> findWebLink(QStringView text, qsizetype from = 0);
std::optional<LinkSpan> findEmailAddress(QStringView text, qsizetype from = 0);

// True when the text starts with "http://" or "https://" in any case.
bool hasWebScheme(QStringView url);

// Web links: "www." links get "https://" in front, a single trailing "." is
// split off into its own text element.
struct UrlLinkifier {
    static LinkifyElements parse(const LinkifyElements &elements);
};

// E-mail addresses, with or without "mailto:" in front.
struct EmailLinkifier {
    static LinkifyElements parse(const LinkifyElements &elements);
};

enum class Linkifier { Url, Email };

// The text split into elements by the linkifiers, in the order given: an
// empty text gives no element, no linkifier gives the text as one element.
// Only plain-text elements are searched by later linkifiers, so an address
// inside a web link stays part of it.
LinkifyElements linkify(const QString &text, const QList<Linkifier> &linkifiers);

} // namespace quelt
