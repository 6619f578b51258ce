// The cleaner of formatted bodies: what it keeps and drops, link schemes,
// mxc-only pictures, bare addresses linked only outside links, and bodies
// nested deeper than any message should be.
#include "HtmlBlocks.h"
#include "HtmlSanitizer.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

// Checks the sanitizer by its serialised output: input HTML is parsed into an HtmlNode tree,
// cleaned, and written back as text to compare with an exact string. The linking test runs a
// second pass over the tree before serialising it. The nesting test skips serialising and walks
// the tree itself, then hands it to the block builder.
QString cleaned(const QString &html)
{
    return HtmlSanitizer::toHtml(HtmlSanitizer::sanitize(html));
}

TEST(HtmlSanitizer, KeepsTheAllowlistAndDropsTheRest)
{
    struct Case {
        const char *input;
        const char *output;
    };
    // Outputs are matched character for character, so spacing and attribute order count. Rows
    // separate two kinds of removal: script, style, iframe and svg vanish with their contents,
    // while center loses only its tags and keeps its children. A rejected attribute leaves its
    // element in place, as with the bare <a>.
    const std::vector<Case> cases{
        {"<b onclick=\"steal()\">bold</b>", "<b>bold</b>"},
        {"hi<script>alert(1)</script><style>*{}</style>!", "hi!"},
        {"<img src=\"https://evil.example/track.png\">x", "x"},
        {"<img src=\"mxc://srv/id\" alt=\"cat\" onerror=\"x\" style=\"w\">", "<img src=\"mxc://srv/id\" alt=\"cat\">"},
        {"<a href=\"javascript:alert(1)\">js</a>", "<a>js</a>"},
        {"<a href=\" javascript:x\">js</a><a href=\"JAVASCRIPT:x\">J</a>", "<a>js</a><a>J</a>"},
        {"<a href=\"HTTPS://ok.io\" target=\"_blank\" rel=\"x\">ok</a>",
         "<a href=\"HTTPS://ok.io\" target=\"_blank\">ok</a>"},
        {"<a href=\"/relative\">r</a><a href=\"data:text/html,x\">d</a>", "<a>r</a><a>d</a>"},
        {"<center>kept <u>text</u></center>", "kept <u>text</u>"},
        {"<span data-mx-spoiler=\"\" data-mx-color=\"red\" data-mx-bg-color=\"#00ff00\">s</span>",
         "<span data-mx-spoiler=\"\" data-mx-bg-color=\"#00ff00\">s</span>"},
        {"<ol start=\"3\" type=\"a\"><li>x</li></ol><ol start=\"x\"><li>y</li></ol>",
         "<ol start=\"3\"><li>x</li></ol><ol><li>y</li></ol>"},
        {"<code class=\"language-cpp\">a</code><code class=\"evil x\">b</code>",
         "<code class=\"language-cpp\">a</code><code>b</code>"},
        {"<iframe src=\"https://x\">inner</iframe><svg><text>t</text></svg>end", "end"},
        {"a <!-- comment --> b", "a  b"},
        {"<p>1 &lt; 2 &amp; \"q\"</p>", "<p>1 &lt; 2 &amp; \"q\"</p>"},
    };
    // Streaming the input names the failing row, since all rows share one assertion.
    for (const Case &c : cases)
        EXPECT_EQ(cleaned(QString::fromUtf8(c.input)), QString::fromUtf8(c.output)) << c.input;
}

TEST(HtmlSanitizer, LinksBareAddressesOnlyInTextOutsideLinks)
{
    HtmlNode body = HtmlSanitizer::sanitize(QStringLiteral(
        "<p>see www.x.com. <a href=\"https://y.io\">https://y.io</a> <img src=\"mxc://s/https://z.io\"></p>"
        "<b>and http://b.io/p?q=1</b>"));
    HtmlSanitizer::linkifyText(body);
    EXPECT_EQ(HtmlSanitizer::toHtml(body),
              QStringLiteral("<p>see <a href=\"https://www.x.com\">www.x.com</a>. <a href=\"https://y.io\">https://y.io</a> "
                             "<img src=\"mxc://s/https://z.io\"></p>"
                             "<b>and <a href=\"http://b.io/p?q=1\">http://b.io/p?q=1</a></b>"));
}

TEST(HtmlSanitizer, DeepNestingIsCutWithoutExhaustingTheStack)
{
    QString deep;
    // Nothing is closed, so 4000 rounds leave 8000 tags open.
    for (int i = 0; i < 4000; ++i)
        deep += QStringLiteral("<div><x-unknown>");
    deep += QStringLiteral("bottom");
    const HtmlNode body = HtmlSanitizer::sanitize(deep);
    int depth = 0;
    const HtmlNode *node = &body;
    // Follows first children in a loop, so measuring depth needs no recursion. The root counts as
    // 0.
    while (!node->children.empty()) {
        node = &node->children.front();
        ++depth;
    }
    EXPECT_LE(depth, HtmlSanitizer::kMaxDepth + 1);
    // Still drawable.
    EXPECT_NO_THROW(htmlBlocks(body));
}

} // namespace
} // namespace quelt
