/*
 * Turns markdown into a flat list of message blocks: cmark-gfm parses the text into a tree, and
 * one walk over its enter and exit events drives a BlockWriter. The state of the walk lies beside
 * the writer: a stack of text styles, a stack of open lists with their item counts, and the image
 * being read, if one is open. Containers open on enter and close on exit, so the calls to the
 * writer follow the nesting of the source. If parsing gives no tree, the result is empty.
 */
#include "MarkdownBlocks.h"

#include "BlockWriter.h"
#include "HtmlSanitizer.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>
#include <mutex>
#include <vector>

namespace quelt {

namespace {

// Container nodes carry no literal and cmark returns null for them, which becomes an empty string
// here, so callers may ask any node.
QString literalOf(cmark_node *node)
{
    const char *literal = cmark_node_get_literal(node);
    return literal ? QString::fromUtf8(literal) : QString();
}

// Extensions get their node types when they are registered, so those types can't be case labels in
// a switch; they are told apart by name instead.
bool typeIs(cmark_node *node, const char *name)
{
    const char *type = cmark_node_get_type_string(node);
    return type && qstrcmp(type, name) == 0;
}

struct ParserDeleter {
    void operator()(cmark_parser *parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node *node) const { cmark_node_free(node); }
};
struct IterDeleter {
    void operator()(cmark_iter *iter) const { cmark_iter_free(iter); }
};

// The caller owns the returned tree; the parser is freed on return, after cmark_parser_finish has
// handed the tree over.
std::unique_ptr<cmark_node, NodeDeleter> parseGfm(const QByteArray &source)
{
    static std::once_flag registered;
    // The lookup below finds an extension only once it is registered. call_once makes threads that
    // arrive together wait until that is done.
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
    for (const char *name : {"table", "strikethrough", "autolink", "tasklist"}) {
        // An extension that isn't found is skipped, and its syntax then stays ordinary text.
        if (cmark_syntax_extension *extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    cmark_parser_feed(parser.get(), source.constData(), size_t(source.size()));
    return std::unique_ptr<cmark_node, NodeDeleter>(cmark_parser_finish(parser.get()));
}

// The task list extension leaves items inside block quotes alone; GitHub
// draws them as tasks all the same. An item whose text starts with "[ ] ",
// "[x] " or "[X] " is a task: the box is taken off its text.
int quotedTaskBox(cmark_node *item)
{
    cmark_node *paragraph = cmark_node_first_child(item);
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH)
        return -1;
    cmark_node *text = cmark_node_first_child(paragraph);
    if (!text || cmark_node_get_type(text) != CMARK_NODE_TEXT)
        return -1;
    // A copy, because setting the new literal below replaces the node's own string.
    const QByteArray literal(cmark_node_get_literal(text));
    // The size is tested first, so indexes 0 to 3 exist. "[x]" with nothing after it has three
    // bytes and is no task.
    if (literal.size() < 4 || literal[0] != '[' || literal[2] != ']' || literal[3] != ' ')
        return -1;
    const char mark = literal[1];
    if (mark != ' ' && mark != 'x' && mark != 'X')
        return -1;
    // "[x] milk" leaves "milk" in the node and returns 1; "[ ] milk" returns 0. On every -1 path
    // the tree is unchanged.
    cmark_node_set_literal(text, literal.mid(4).constData());
    return mark == ' ' ? 0 : 1;
}

} // namespace

MessageBlocks markdownBlocks(const QString &markdown)
{
    const auto document = parseGfm(markdown.toUtf8());
    if (!document)
        return {};
    BlockWriter writer(false);
    // The bottom entry is the plain style. It is never popped, so styles.back() is valid
    // throughout the walk.
    std::vector<InlineStyle> styles{InlineStyle{}};
    struct List {
        bool ordered;
        int count;
    };
    // One entry for each open list. A nested list counts from its own 0, and the outer list goes
    // on where it was: after item "2." with a list inside, the next outer item is "3.".
    std::vector<List> lists;
    // Inside an image its text is the alternative text, not drawn text.
    std::optional<MessageBlock> image;
    int headerRows = 0;

    std::unique_ptr<cmark_iter, IterDeleter> iter(cmark_iter_new(document.get()));
    cmark_event_type event;
    // The walk is iterative: deeply nested quotes and lists cost no stack.
    while ((event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE) {
        cmark_node *node = cmark_iter_get_node(iter.get());
        const bool enter = event == CMARK_EVENT_ENTER;
        // pushStyle may move the stack's storage and leave this reference dangling, so a case that
        // calls pushStyle must not read `style` afterwards.
        const InlineStyle &style = styles.back();
        if (image) {
            if (node == nullptr)
                continue;
            if (cmark_node_get_type(node) == CMARK_NODE_IMAGE && !enter) {
                // A cell holds text only: an image there shows its text.
                if (writer.inTable())
                    writer.text(image->alt, styles.back());
                else
                    writer.addBlock(std::move(*image));
                // A moved-from optional still holds a value; without the reset the walk would stay
                // in this branch and swallow the rest of the message.
                image.reset();
            } else if (enter) {
                // Emphasis and links add nothing themselves, only the text in them does: "![a
                // *b*](u)" gives the alternative text "a b".
                image->alt += literalOf(node);
            }
            continue;
        }
        // Entering copies the current style and changes the copy, so nested styles add up: text in
        // emphasis inside strong is both italic and bold. Leaving drops the copy, and `change`
        // isn't called.
        const auto pushStyle = [&](auto change) {
            if (enter) {
                InlineStyle next = styles.back();
                change(next);
                styles.push_back(std::move(next));
            } else if (styles.size() > 1) {
                styles.pop_back();
            }
        };
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_BLOCK_QUOTE:
            // Ended before the depth changes, so that text ahead of the quote's edge is closed off
            // while the old depth still holds.
            writer.endParagraph();
            writer.quoteDepth += enter ? 1 : -1;
            break;
        case CMARK_NODE_LIST:
            writer.endParagraph();
            if (enter) {
                lists.push_back({cmark_node_get_list_type(node) == CMARK_ORDERED_LIST, 0});
                ++writer.listDepth;
            } else {
                lists.pop_back();
                --writer.listDepth;
            }
            break;
        case CMARK_NODE_ITEM:
            if (enter) {
                List &list = lists.empty() ? lists.emplace_back(List{false, 0}) : lists.back();
                ++list.count;
                int checkbox =
                    typeIs(node, "tasklist") ? (cmark_gfm_extensions_get_tasklist_item_checked(node) ? 1 : 0) : -1;
                // Runs on entering the item, before the walk reaches the text child, so the text
                // is later written without its box.
                if (checkbox < 0)
                    checkbox = quotedTaskBox(node);
                writer.setItemMarker(list.ordered ? QString::number(list.count) + QLatin1Char('.') : QStringLiteral("•"),
                                     checkbox);
            } else {
                writer.endItem();
            }
            break;
        case CMARK_NODE_PARAGRAPH:
            writer.endParagraph();
            break;
        case CMARK_NODE_HEADING:
            writer.endParagraph();
            // By now endParagraph has closed the heading's text under its own level; the 0 on exit
            // keeps that level from what follows.
            writer.setHeading(enter ? cmark_node_get_heading_level(node) : 0);
            break;
        // Code blocks, like the other leaf nodes below, get an enter event and no exit event, so
        // `enter` isn't tested.
        case CMARK_NODE_CODE_BLOCK: {
            QString code = literalOf(node);
            // Only one line feed goes; blank lines at the end of the code stay: "a\n\n" becomes
            // "a\n".
            if (code.endsWith(QLatin1Char('\n')))
                code.chop(1);
            MessageBlock block;
            block.kind = MessageBlock::Kind::Code;
            block.code = code;
            writer.addBlock(std::move(block));
            break;
        }
        case CMARK_NODE_HTML_BLOCK: {
            writer.endParagraph();
            QString html = literalOf(node);
            // Here all final line feeds go, and the inner ones become the line break used inside a
            // block, so the HTML stays one paragraph.
            while (html.endsWith(QLatin1Char('\n')))
                html.chop(1);
            writer.text(html.replace(QLatin1Char('\n'), QChar(0x2028)), style);
            writer.endParagraph();
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK: {
            MessageBlock block;
            block.kind = MessageBlock::Kind::Rule;
            writer.addBlock(std::move(block));
            break;
        }
        case CMARK_NODE_TEXT:
        case CMARK_NODE_HTML_INLINE:
            writer.text(literalOf(node), style);
            break;
        case CMARK_NODE_CODE: {
            // The style is changed in a copy, not pushed: a code span has no exit event that would
            // pop it again.
            InlineStyle code = style;
            code.styles |= MessageRun::Code;
            writer.text(literalOf(node), code);
            break;
        }
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            writer.lineBreak(style);
            break;
        case CMARK_NODE_EMPH:
            pushStyle([](InlineStyle &s) { s.styles |= MessageRun::Italic; });
            break;
        case CMARK_NODE_STRONG:
            pushStyle([](InlineStyle &s) { s.styles |= MessageRun::Bold; });
            break;
        case CMARK_NODE_LINK:
            // A target of a refused scheme (javascript:, data:, a relative
            // path) leaves its text plain.
            pushStyle([node](InlineStyle &s) {
                const QString url = QString::fromUtf8(cmark_node_get_url(node));
                if (HtmlSanitizer::isAllowedLinkTarget(url))
                    s.href = url;
            });
            break;
        case CMARK_NODE_IMAGE:
            // Only the start is handled here. Once `image` is set, the branch at the top of the
            // loop takes the events up to the image's exit.
            if (enter) {
                image.emplace();
                image->kind = MessageBlock::Kind::Image;
                image->source = QString::fromUtf8(cmark_node_get_url(node));
                image->title = QString::fromUtf8(cmark_node_get_title(node));
            }
            break;
        default:
            if (typeIs(node, "strikethrough")) {
                pushStyle([](InlineStyle &s) { s.styles |= MessageRun::Strike; });
            } else if (typeIs(node, "table")) {
                if (enter) {
                    writer.beginTable();
                    headerRows = 0;
                } else {
                    writer.endTable();
                }
            } else if (typeIs(node, "table_row") || typeIs(node, "table_header")) {
                // headerRows is raised only for a "table_header" row, so just the first such row
                // of a table is begun as its head; entering the next table sets the count back to
                // 0.
                if (enter)
                    writer.beginRow(typeIs(node, "table_header") && headerRows++ == 0);
            } else if (typeIs(node, "table_cell")) {
                if (enter)
                    writer.beginCell();
                else
                    writer.endCell();
            }
            break;
        }
    }
    return writer.take();
}

} // namespace quelt
