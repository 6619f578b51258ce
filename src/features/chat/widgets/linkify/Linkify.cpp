#include "Linkify.h"

namespace quelt {

namespace {

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlnum(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// JavaScript's "\s": its white space and line terminators.
bool isJsSpace(char16_t c)
{
    switch (c) {
    case u'\t': case u'\n': case 0x0B: case 0x0C: case u'\r': case u' ':
    case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

bool isUrlTail(char16_t c)
{
    if (isAsciiAlnum(c))
        return true;
    switch (c) {
    case u'@': case u':': case u';': case u'%': case u'_': case u'+': case u'.': case u'~':
    case u'#': case u'?': case u'&': case u'/': case u'=': case u'!': case u'-':
        return true;
    default:
        return false;
    }
}

bool isEmailLocal(char16_t c)
{
    return isAsciiAlnum(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

bool isEmailDomain(char16_t c)
{
    return isAsciiAlnum(c) || c == u'.' || c == u'-';
}

// ASCII-only case-insensitive prefix test; `lower` is in lower case.
bool startsWithAsciiCi(QStringView text, qsizetype at, QLatin1StringView lower)
{
    if (text.size() - at < lower.size())
        return false;
    for (qsizetype i = 0; i < lower.size(); ++i) {
        char16_t c = text[at + i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c + 32);
        if (c != char16_t(lower[i].unicode()))
            return false;
    }
    return true;
}

// The end of a web link starting at `s`, or -1.
qsizetype webLinkEndAt(QStringView text, qsizetype s)
{
    const qsizetype n = text.size();
    qsizetype p;
    if (startsWithAsciiCi(text, s, QLatin1StringView("https://")))
        p = s + 8;
    else if (startsWithAsciiCi(text, s, QLatin1StringView("http://")))
        p = s + 7;
    else if (startsWithAsciiCi(text, s, QLatin1StringView("www.")))
        p = s + 4;
    else
        return -1;
    // One character that cannot start a host, then any one character, then
    // at least one of the link characters.
    if (p + 2 >= n)
        return -1;
    const char16_t first = text[p].unicode();
    if (isJsSpace(first) || first == u'/' || first == u'$' || first == u'.' || first == u'?' || first == u'#' ||
        first == u'<')
        return -1;
    qsizetype end = p + 2;
    while (end < n && isUrlTail(text[end].unicode()))
        ++end;
    return end > p + 2 ? end : -1;
}

// The end of "@domain.tld" for the "@" at `at`, or -1. The domain part is
// greedy and gives back characters until a "." followed by two letters is
// found, as the pattern's backtracking does.
qsizetype emailDomainEnd(QStringView text, qsizetype at)
{
    const qsizetype n = text.size();
    qsizetype runEnd = at + 1;
    while (runEnd < n && isEmailDomain(text[runEnd].unicode()))
        ++runEnd;
    for (qsizetype dot = runEnd - 3; dot >= at + 2; --dot) {
        if (text[dot] != u'.' || !isAsciiLetter(text[dot + 1].unicode()) || !isAsciiLetter(text[dot + 2].unicode()))
            continue;
        qsizetype end = dot + 3;
        while (end < n && isAsciiLetter(text[end].unicode()))
            ++end;
        return end;
    }
    return -1;
}

qsizetype localRunEnd(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && isEmailLocal(text[end].unicode()))
        ++end;
    return end;
}

template <typename Find, typename Make>
LinkifyElements parseWith(const LinkifyElements &elements, Find find, Make make)
{
    LinkifyElements result;
    result.reserve(elements.size());
    for (const LinkifyElement &element : elements) {
        const auto *plain = std::get_if<TextElement>(&element);
        if (!plain) {
            result.append(element);
            continue;
        }
        const QString &text = plain->text;
        // The rest after each link is searched again, in a loop: a text
        // with thousands of links costs no stack.
        qsizetype at = 0;
        while (true) {
            const auto span = find(QStringView(text), at);
            if (!span) {
                if (at == 0)
                    result.append(element);
                else if (at < text.size())
                    result.append(TextElement{text.mid(at)});
                break;
            }
            if (span->start > at)
                result.append(TextElement{text.mid(at, span->start - at)});
            make(result, text.mid(span->start, span->end - span->start));
            at = span->end;
            if (at >= text.size())
                break;
        }
    }
    return result;
}

} // namespace

std::optional<LinkSpan> findWebLink(QStringView text, qsizetype from)
{
    for (qsizetype s = std::max<qsizetype>(from, 0); s < text.size(); ++s) {
        const char16_t c = text[s].unicode();
        if (c != u'h' && c != u'H' && c != u'w' && c != u'W')
            continue;
        const qsizetype end = webLinkEndAt(text, s);
        if (end >= 0)
            return LinkSpan{s, end};
    }
    return std::nullopt;
}

std::optional<LinkSpan> findEmailAddress(QStringView text, qsizetype from)
{
    const qsizetype n = text.size();
    qsizetype s = std::max<qsizetype>(from, 0);
    while (s < n) {
        if (!isEmailLocal(text[s].unicode())) {
            ++s;
            continue;
        }
        // Every start inside one run of address characters reaches the same
        // end of the run, so the run's first character is the leftmost start.
        const qsizetype runStart = s;
        const qsizetype runEnd = localRunEnd(text, s);
        if (runEnd < n && text[runEnd] == u'@') {
            const qsizetype end = emailDomainEnd(text, runEnd);
            if (end >= 0)
                return LinkSpan{runStart, end};
        }
        // "mailto:" can only end a run (":" is no address character).
        const qsizetype scheme = runEnd - 6;
        if (runEnd < n && text[runEnd] == u':' && scheme >= runStart &&
            startsWithAsciiCi(text, scheme, QLatin1StringView("mailto"))) {
            const qsizetype local = runEnd + 1;
            const qsizetype localEnd = localRunEnd(text, local);
            if (localEnd > local && localEnd < n && text[localEnd] == u'@') {
                const qsizetype end = emailDomainEnd(text, localEnd);
                if (end >= 0)
                    return LinkSpan{scheme, end};
            }
        }
        s = runEnd;
    }
    return std::nullopt;
}

bool hasWebScheme(QStringView url)
{
    return startsWithAsciiCi(url, 0, QLatin1StringView("https://")) ||
           startsWithAsciiCi(url, 0, QLatin1StringView("http://"));
}

LinkifyElements UrlLinkifier::parse(const LinkifyElements &elements)
{
    return parseWith(
        elements, [](QStringView text, qsizetype from) { return findWebLink(text, from); },
        [](LinkifyElements &out, QString typed) {
            const bool endsSentence = typed.endsWith(QLatin1Char('.'));
            if (endsSentence)
                typed.chop(1);
            const QString url = hasWebScheme(typed) ? typed : QStringLiteral("https://") + typed;
            out.append(UrlElement{url, url, typed});
            if (endsSentence)
                out.append(TextElement{QStringLiteral(".")});
        });
}

LinkifyElements EmailLinkifier::parse(const LinkifyElements &elements)
{
    return parseWith(
        elements, [](QStringView text, qsizetype from) { return findEmailAddress(text, from); },
        [](LinkifyElements &out, const QString &typed) {
            QString address = typed;
            const auto scheme = address.indexOf(QLatin1String("mailto:"));
            if (scheme >= 0)
                address.remove(scheme, 7);
            out.append(EmailElement{address, QStringLiteral("mailto:") + address, address, address});
        });
}

LinkifyElements linkify(const QString &text, const QList<Linkifier> &linkifiers)
{
    if (text.isEmpty())
        return {};
    LinkifyElements elements{TextElement{text}};
    for (const Linkifier linkifier : linkifiers)
        elements = linkifier == Linkifier::Url ? UrlLinkifier::parse(elements) : EmailLinkifier::parse(elements);
    return elements;
}

} // namespace quelt
