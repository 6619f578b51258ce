/*
 * Walks a cleaned HTML tree depth first and feeds it to a BlockWriter, which gathers text runs and
 * finished blocks. Two kinds of state are involved: the inline look goes down the recursion by
 * value, so it ends with its element, while heading, quote depth, list depth and table live in the
 * one writer and have to be set and put back around the children. Inside a table, code, rules and
 * pictures are turned into plain cell content. A formatted string is sanitized and linkified
 * before the walk, and a reader serves a single body.
 */
#include "HtmlBlocks.h"

#include "BlockWriter.h"

namespace quelt {

namespace {

// Tags that do no more than break the text: visit ends the paragraph before and after their
// content. Blockquote is caught by an earlier branch there, since it also changes the quote depth.
bool isBlockTag(const QString &tag)
{
    static const QStringList tags{QStringLiteral("p"),          QStringLiteral("div"),     QStringLiteral("blockquote"),
                                  QStringLiteral("details"),    QStringLiteral("summary"), QStringLiteral("mx-reply"),
                                  QStringLiteral("caption")};
    return tags.contains(tag);
}

// Gives 1 to 6 for h1 to h6 and 0 for anything else, which visit takes as "no heading". "h3" gives
// u'3' - u'0' = 3, while "hr" fails the digit test and goes on to its own branch.
int headingLevel(const QString &tag)
{
    if (tag.size() == 2 && tag[0] == u'h' && tag[1] >= u'1' && tag[1] <= u'6')
        return tag[1].unicode() - u'0';
    return 0;
}

// Flattens a subtree to bare text for a code block. Inline tags, including the links linkifyText
// puts in, are read through to their text; a picture adds nothing.
void collectText(const HtmlNode &node, QString &out)
{
    if (node.isText()) {
        out += node.text;
        return;
    }
    if (node.tag == QLatin1String("br")) {
        out += QLatin1Char('\n');
        return;
    }
    for (const HtmlNode &child : node.children)
        collectText(child, out);
}

class HtmlReader {
public:
    MessageBlocks read(const HtmlNode &body)
    {
        for (const HtmlNode &child : body.children)
            visit(child, {});
        return m_writer.take();
    }

private:
    void visitChildren(const HtmlNode &node, const InlineStyle &style)
    {
        for (const HtmlNode &child : node.children)
            visit(child, style);
    }

    void visit(const HtmlNode &node, InlineStyle style)
    {
        if (node.isText()) {
            m_writer.text(node.text, style);
            return;
        }
        const QString &tag = node.tag;
        if (tag == QLatin1String("br")) {
            m_writer.lineBreak(style);
        } else if (const int level = headingLevel(tag)) {
            // The level is set once the text before the heading is closed and cleared once the
            // heading's own text is closed. In another order the neighbouring text would take the
            // level, or the heading would lose it.
            m_writer.endParagraph();
            m_writer.setHeading(level);
            visitChildren(node, style);
            m_writer.endParagraph();
            m_writer.setHeading(0);
        } else if (tag == QLatin1String("blockquote")) {
            // The open paragraph is ended before the depth goes up and again before it comes down,
            // so the text before the quote stays outside and its last paragraph stays inside. A
            // quote within a quote counts 2.
            m_writer.endParagraph();
            ++m_writer.quoteDepth;
            visitChildren(node, style);
            m_writer.endParagraph();
            --m_writer.quoteDepth;
        } else if (isBlockTag(tag)) {
            m_writer.endParagraph();
            visitChildren(node, style);
            m_writer.endParagraph();
        } else if (tag == QLatin1String("ul") || tag == QLatin1String("ol")) {
            list(node, style);
        } else if (tag == QLatin1String("li")) {
            // An item outside any list: a paragraph of its own.
            m_writer.endParagraph();
            visitChildren(node, style);
            m_writer.endParagraph();
        } else if (tag == QLatin1String("pre")) {
            QString code;
            collectText(node, code);
            // The line end before the closing tag would show as an empty last line. Just one is
            // cut, so "a\n\n" keeps its other one.
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            // A block cannot stand in a cell, so the code goes in as text, with the code look
            // added to the look around it.
            if (m_writer.inTable()) {
                style.styles |= MessageRun::Code;
                m_writer.text(code, style);
                return;
            }
            MessageBlock block;
            block.kind = MessageBlock::Kind::Code;
            block.code = code;
            m_writer.addBlock(std::move(block));
        } else if (tag == QLatin1String("hr")) {
            if (m_writer.inTable())
                return m_writer.endParagraph();
            MessageBlock block;
            block.kind = MessageBlock::Kind::Rule;
            m_writer.addBlock(std::move(block));
        } else if (tag == QLatin1String("img")) {
            const QString alt = node.attribute(QStringLiteral("alt"));
            // In a cell the alternative text stands for the picture; its source and title are not
            // used.
            if (m_writer.inTable()) {
                m_writer.text(alt, style);
                return;
            }
            MessageBlock block;
            block.kind = MessageBlock::Kind::Image;
            block.source = node.attribute(QStringLiteral("src"));
            block.alt = alt;
            block.title = node.attribute(QStringLiteral("title"));
            m_writer.addBlock(std::move(block));
        } else if (tag == QLatin1String("table")) {
            table(node, style);
        } else {
            // Inline tags, and tags without a branch above such as a td met outside a row: the
            // latter leave the style unchanged and simply pass their children through.
            visitChildren(node, inlineStyle(node, style));
        }
    }

    // Builds on the inherited look: style bits are or-ed, so bold within italic is both, while an
    // inner link target or colour replaces the outer one.
    InlineStyle inlineStyle(const HtmlNode &node, InlineStyle style)
    {
        const QString &tag = node.tag;
        if (tag == QLatin1String("b") || tag == QLatin1String("strong")) {
            style.styles |= MessageRun::Bold;
        } else if (tag == QLatin1String("i") || tag == QLatin1String("em")) {
            style.styles |= MessageRun::Italic;
        } else if (tag == QLatin1String("u")) {
            style.styles |= MessageRun::Underline;
        } else if (tag == QLatin1String("s") || tag == QLatin1String("strike") || tag == QLatin1String("del")) {
            style.styles |= MessageRun::Strike;
        } else if (tag == QLatin1String("code")) {
            style.styles |= MessageRun::Code;
        } else if (tag == QLatin1String("sup")) {
            style.styles |= MessageRun::Superscript;
        } else if (tag == QLatin1String("sub")) {
            style.styles |= MessageRun::Subscript;
        } else if (tag == QLatin1String("a")) {
            style.href = node.attribute(QStringLiteral("href"));
        } else if (tag == QLatin1String("span") || tag == QLatin1String("font")) {
            const QString color = node.hasAttribute(QStringLiteral("data-mx-color"))
                                      ? node.attribute(QStringLiteral("data-mx-color"))
                                      : node.attribute(QStringLiteral("color"));
            // An empty name would make an invalid QColor and wipe out the inherited colour, so it
            // is skipped.
            if (!color.isEmpty())
                style.color = QColor(color);
            const QString background = node.attribute(QStringLiteral("data-mx-bg-color"));
            if (!background.isEmpty())
                style.background = QColor(background);
            // The attribute's presence counts, not its value, which may be empty. A spoiler within
            // a spoiler keeps the outer number, so both are one spoiler.
            if (tag == QLatin1String("span") && node.hasAttribute(QStringLiteral("data-mx-spoiler")) &&
                style.spoiler < 0)
                style.spoiler = m_nextSpoiler++;
        }
        return style;
    }

    void list(const HtmlNode &node, const InlineStyle &style)
    {
        const bool ordered = node.tag == QLatin1String("ol");
        int number = 1;
        // The sanitizer keeps at most nine digits here, so the number fits an int. A start of 5
        // marks the items "5.", "6.", "7."; without one they begin at 1.
        if (ordered && node.hasAttribute(QStringLiteral("start")))
            number = node.attribute(QStringLiteral("start")).toInt();
        m_writer.endParagraph();
        ++m_writer.listDepth;
        for (const HtmlNode &child : node.children) {
            // White space, or a list put straight into this one, is visited at the raised depth
            // and uses up no number.
            if (child.tag != QLatin1String("li")) {
                visit(child, style);
                continue;
            }
            m_writer.setItemMarker(ordered ? QString::number(number++) + QLatin1Char('.') : QStringLiteral("•"), -1);
            visitChildren(child, style);
            m_writer.endItem();
        }
        --m_writer.listDepth;
    }

    void table(const HtmlNode &node, const InlineStyle &style)
    {
        // Only the children are visited, since visiting the node itself would come straight back
        // here.
        if (m_writer.inTable()) {
            // A table in a cell reads as lines of text.
            visitChildren(node, style);
            m_writer.endParagraph();
            return;
        }
        // The caption reads as a paragraph above its table.
        for (const HtmlNode &part : node.children) {
            if (part.tag == QLatin1String("caption")) {
                m_writer.endParagraph();
                visitChildren(part, style);
                m_writer.endParagraph();
            }
        }
        // Begun after the captions are closed: from here on inTable() changes how pre, hr, img and
        // nested tables are read.
        m_writer.beginTable();
        for (const HtmlNode &part : node.children) {
            if (part.tag == QLatin1String("caption")) {
                continue;
            } else if (part.tag == QLatin1String("tr")) {
                // Rows also arrive here from a tfoot, which is not an allowed tag and so is
                // unwrapped by the sanitizer.
                row(part, style, false);
            } else if (part.tag == QLatin1String("thead") || part.tag == QLatin1String("tbody")) {
                for (const HtmlNode &tr : part.children) {
                    if (tr.tag == QLatin1String("tr"))
                        row(tr, style, part.tag == QLatin1String("thead"));
                }
            }
        }
        m_writer.endTable();
    }

    // One th among the cells is enough to make a header row, even outside thead. Whatever stands
    // between the cells, such as white space, is dropped.
    void row(const HtmlNode &tr, const InlineStyle &style, bool inHead)
    {
        bool header = inHead;
        if (!header) {
            header = std::any_of(tr.children.begin(), tr.children.end(),
                                 [](const HtmlNode &c) { return c.tag == QLatin1String("th"); });
        }
        m_writer.beginRow(header);
        for (const HtmlNode &cell : tr.children) {
            if (cell.tag != QLatin1String("td") && cell.tag != QLatin1String("th"))
                continue;
            m_writer.beginCell();
            InlineStyle cellStyle = style;
            if (cell.tag == QLatin1String("th"))
                cellStyle.styles |= MessageRun::Bold;
            visitChildren(cell, cellStyle);
            m_writer.endCell();
        }
    }

    BlockWriter m_writer{true};
    // Counts spoilers from 0 in document order. It belongs to the reader, so building the same
    // body again gives the same numbers.
    int m_nextSpoiler = 0;
};

} // namespace

MessageBlocks htmlBlocks(const HtmlNode &body)
{
    return HtmlReader().read(body);
}

MessageBlocks htmlMessageBlocks(const QString &html)
{
    // Cleaning comes first because it joins text parted by a dropped tag, so an address split that
    // way is whole when it is scanned for links.
    HtmlNode body = HtmlSanitizer::sanitize(html);
    HtmlSanitizer::linkifyText(body);
    return htmlBlocks(body);
}

} // namespace quelt
