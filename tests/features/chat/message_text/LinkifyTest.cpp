// The program's linkify: which elements a text splits into, what each link
// shows and opens, and that long texts with many links cost neither stack
// nor quadratic time.
#include "Linkify.h"

#include <gtest/gtest.h>

namespace quelt {

void PrintTo(const TextElement &e, std::ostream *os) { *os << e.toString().toStdString(); }
void PrintTo(const UrlElement &e, std::ostream *os) { *os << e.toString().toStdString(); }
void PrintTo(const EmailElement &e, std::ostream *os) { *os << e.toString().toStdString(); }

namespace {

TextElement text(const char *t)
{
    return TextElement{QString::fromUtf8(t)};
}

UrlElement url(const char *shown, const char *target)
{
    return UrlElement{QString::fromUtf8(shown), QString::fromUtf8(target), {}};
}

EmailElement email(const char *address)
{
    const QString a = QString::fromUtf8(address);
    return EmailElement{a, QStringLiteral("mailto:") + a, a, {}};
}

TEST(Linkify, SplitsTextsIntoPlainWebAndMailElements)
{
    struct Case {
        const char *input;
        LinkifyElements expected;
    };
    const std::vector<Case> cases{
        // A sentence ending in a scheme-less link: the "." stays text.
        {"see www.x.com.", {text("see "), url("https://www.x.com", "https://www.x.com"), text(".")}},
        // Only one trailing dot is split off.
        {"www.x.com..", {url("https://www.x.com.", "https://www.x.com."), text(".")}},
        // A scheme in capitals is kept and gets no second one.
        {"HTTPS://Example.org/a", {url("HTTPS://Example.org/a", "HTTPS://Example.org/a")}},
        {"Http://a.b", {url("Http://a.b", "Http://a.b")}},
        // ")" , "," , "'" , a space and non-ASCII letters end a link.
        {"(https://a.io/x) y", {text("("), url("https://a.io/x", "https://a.io/x"), text(") y")}},
        {"https://a.io/é", {url("https://a.io/", "https://a.io/"), text("é")}},
        {"https://abc,d", {url("https://abc", "https://abc"), text(",d")}},
        {"https://ab,c", {text("https://ab,c")}},
        // Three characters after the scheme at least; the first may not be
        // "/", "." or white space, the second may be anything.
        {"https://ab", {text("https://ab")}},
        {"https:///abc", {text("https:///abc")}},
        {"https://a bc", {url("https://a bc", "https://a bc")}},
        {"https://a\nbc", {url("https://a\nbc", "https://a\nbc")}},
        {"www. example", {text("www. example")}},
        // Mail: with and without the scheme; a one-letter last label is no
        // address; the letters after the last usable dot end the address.
        {"mail bob@example.com now", {text("mail "), email("bob@example.com"), text(" now")}},
        {"mailto:bob@example.com", {email("bob@example.com")}},
        {"MAILTO:bob@example.com", {EmailElement{QStringLiteral("MAILTO:bob@example.com"),
                                                 QStringLiteral("mailto:MAILTO:bob@example.com"),
                                                 QStringLiteral("MAILTO:bob@example.com"),
                                                 {}}}},
        {"bob@example.c", {text("bob@example.c")}},
        {"bob@a.com.x", {email("bob@a.com"), text(".x")}},
        {"bob@a.museum1", {email("bob@a.museum"), text("1")}},
        // An address inside a web link stays part of it.
        {"https://x.org/?to=bob@example.com", {url("https://x.org/?to=bob@example.com",
                                                   "https://x.org/?to=bob@example.com")}},
        // Several links in order with the text between them.
        {"a https://one.io b www.two.io c d@e.fr",
         {text("a "), url("https://one.io", "https://one.io"), text(" b "),
          url("https://www.two.io", "https://www.two.io"), text(" c "), email("d@e.fr")}},
        {"", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(linkify(QString::fromUtf8(c.input), {Linkifier::Url, Linkifier::Email}), c.expected) << c.input;
    }
}

TEST(Linkify, KeepsWhatWasTypedAsTheSourceText)
{
    const LinkifyElements elements = linkify(QStringLiteral("go www.x.com."), {Linkifier::Url});
    ASSERT_EQ(elements.size(), 3);
    const auto &link = std::get<UrlElement>(elements[1]);
    EXPECT_EQ(link.sourceText(), QStringLiteral("www.x.com"));
    EXPECT_EQ(link.url, QStringLiteral("https://www.x.com"));
    // The source text takes no part in equality.
    EXPECT_EQ(link, (UrlElement{link.text, link.url, QStringLiteral("other")}));
    EXPECT_NE(LinkifyElement(TextElement{QStringLiteral("a")}), LinkifyElement(UrlElement{QStringLiteral("a"), QStringLiteral("a"), {}}));
    // Without linkifiers the text is one element; the URL linkifier alone
    // leaves addresses alone.
    EXPECT_EQ(linkify(QStringLiteral("a@b.cd"), {}), LinkifyElements{text("a@b.cd")});
    EXPECT_EQ(linkify(QStringLiteral("a@b.cd"), {Linkifier::Url}), LinkifyElements{text("a@b.cd")});
    EXPECT_EQ(toString(LinkifyElement(url("x", "y"))), QStringLiteral("LinkElement: 'y' (x)"));
    EXPECT_EQ(toString(LinkifyElement(email("a@b.cd"))), QStringLiteral("EmailElement: 'a@b.cd' (a@b.cd)"));
    EXPECT_EQ(toString(LinkifyElement(text("t"))), QStringLiteral("TextElement: 't'"));
}

TEST(Linkify, ManyLinksInALongTextAreAllFound)
{
    // 50,000 links in a row would exhaust the stack of a recursive split.
    QString input;
    for (int i = 0; i < 50000; ++i)
        input += QStringLiteral("w https://h%1.io ").arg(i);
    const LinkifyElements elements = linkify(input, {Linkifier::Url, Linkifier::Email});
    qsizetype links = 0;
    for (const auto &element : elements)
        links += isLinkable(element);
    EXPECT_EQ(links, 50000);
    EXPECT_EQ(elementUrl(elements[1]), QStringLiteral("https://h0.io"));
}

} // namespace
} // namespace quelt
