// Any text: the web-link elements put back together give the text again,
// every link has a web scheme, every address has its "@", and the searches
// return links inside the text.
#include "Linkify.h"

#include <cstdint>
#include <cstdlib>

using namespace quelt;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QString joined;
    for (const LinkifyElement &element : linkify(text, {Linkifier::Url})) {
        joined += elementSourceText(element);
        if (isLinkable(element))
            check(hasWebScheme(elementUrl(element)));
    }
    check(joined == text);
    for (const LinkifyElement &element : linkify(text, {Linkifier::Url, Linkifier::Email})) {
        if (const auto *email = std::get_if<EmailElement>(&element))
            check(email->emailAddress.contains(QLatin1Char('@')) && email->url.startsWith(QLatin1String("mailto:")));
    }
    for (qsizetype at = 0; at < text.size();) {
        const auto span = findEmailAddress(text, at);
        if (!span)
            break;
        check(span->start >= at && span->end > span->start && span->end <= text.size());
        at = span->end;
    }
    return 0;
}
