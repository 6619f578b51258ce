// Any formatted body: the cleaned tree keeps only allowed tags with allowed
// links and mxc pictures within the nesting limit, linking bare addresses
// keeps links out of links, and the blocks are whole.
#include "HtmlBlocks.h"
#include "HtmlSanitizer.h"

#include <QSet>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

using namespace quelt;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void walk(const HtmlNode &node, int depth, bool insideLink)
{
    static const QSet<QString> allowed{
        QStringLiteral("body"), QStringLiteral("font"), QStringLiteral("del"), QStringLiteral("h1"),
        QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"), QStringLiteral("h5"), QStringLiteral("h6"),
        QStringLiteral("blockquote"), QStringLiteral("p"), QStringLiteral("a"), QStringLiteral("ul"),
        QStringLiteral("ol"), QStringLiteral("sup"), QStringLiteral("sub"), QStringLiteral("li"), QStringLiteral("b"),
        QStringLiteral("i"), QStringLiteral("u"), QStringLiteral("strong"), QStringLiteral("em"),
        QStringLiteral("strike"), QStringLiteral("s"), QStringLiteral("code"), QStringLiteral("hr"),
        QStringLiteral("br"), QStringLiteral("div"), QStringLiteral("table"), QStringLiteral("thead"),
        QStringLiteral("tbody"), QStringLiteral("tr"), QStringLiteral("th"), QStringLiteral("td"),
        QStringLiteral("caption"), QStringLiteral("pre"), QStringLiteral("span"), QStringLiteral("img"),
        QStringLiteral("details"), QStringLiteral("summary"), QStringLiteral("mx-reply")};
    if (node.isText())
        return;
    check(allowed.contains(node.tag));
    check(depth <= HtmlSanitizer::kMaxDepth + 1);
    for (const auto &[name, value] : node.attributes) {
        check(!name.startsWith(QLatin1String("on")) && name != QLatin1String("style"));
        if (name == QLatin1String("href"))
            check(HtmlSanitizer::isAllowedLinkTarget(value));
    }
    if (node.tag == QLatin1String("img"))
        check(node.attribute(QStringLiteral("src")).startsWith(QLatin1String("mxc://")));
    for (const HtmlNode &child : node.children)
        walk(child, depth + 1, insideLink || node.tag == QLatin1String("a"));
}

// Links that sit inside another link.
int nestedLinks(const HtmlNode &node, bool insideLink)
{
    int count = 0;
    for (const HtmlNode &child : node.children) {
        if (child.isText())
            continue;
        const bool link = child.tag == QLatin1String("a");
        count += (link && insideLink) + nestedLinks(child, insideLink || link);
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    HtmlNode body = HtmlSanitizer::sanitize(html);
    walk(body, 0, false);
    const QString before = HtmlSanitizer::toHtml(body);
    const int nested = nestedLinks(body, false);
    HtmlSanitizer::linkifyText(body);
    walk(body, 0, false);
    // Linking bare addresses never puts a link inside a link.
    check(nestedLinks(body, false) == nested);
    // Text outside links is the only thing linking changes.
    check(HtmlSanitizer::toHtml(body).size() >= before.size());
    for (const MessageBlock &block : htmlBlocks(body)) {
        check(block.marker.isEmpty() || block.listDepth > 0);
        if (block.kind == MessageBlock::Kind::Table)
            for (const auto &row : block.rows)
                check(row.size() == block.rows.front().size());
        for (const MessageRun &run : block.runs)
            check(run.href.isEmpty() || HtmlSanitizer::isAllowedLinkTarget(run.href));
    }
    return 0;
}
