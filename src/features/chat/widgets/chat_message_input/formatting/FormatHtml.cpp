#include "FormatHtml.h"

#include <gumbo.h>

#include <QByteArray>

#include <memory>

namespace quelt::chat::format_html {

namespace {

void escapeInto(QString &out, QStringView text, bool attribute)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"':
            if (attribute)
                out += QLatin1String("&quot;");
            else
                out += c;
            break;
        case u'\n':
            if (attribute)
                out += QLatin1String("&#10;");
            else
                out += QLatin1String("<br>");
            break;
        default: out += c;
        }
    }
}

// Anchors cannot nest in HTML (a parser closes the outer one), so a link or
// mention inside a link keeps its text under the outer link only.
void writeNodes(QString &out, const FormatNodes &nodes, QStringView text, int &position, bool inAnchor);

void writeTag(QString &out, const FormatNode &node, QStringView text, int &position, bool inAnchor)
{
    auto wrapped = [&](QLatin1String open, QLatin1String close) {
        out += open;
        writeNodes(out, node.children(), text, position, inAnchor);
        out += close;
    };
    switch (node.type()) {
    case FormatStyleType::bold: wrapped(QLatin1String("<strong>"), QLatin1String("</strong>")); return;
    case FormatStyleType::italic: wrapped(QLatin1String("<em>"), QLatin1String("</em>")); return;
    case FormatStyleType::underline: wrapped(QLatin1String("<u>"), QLatin1String("</u>")); return;
    case FormatStyleType::lineThrough: wrapped(QLatin1String("<del>"), QLatin1String("</del>")); return;
    case FormatStyleType::code: wrapped(QLatin1String("<code>"), QLatin1String("</code>")); return;
    case FormatStyleType::h1: wrapped(QLatin1String("<h1>"), QLatin1String("</h1>")); return;
    case FormatStyleType::h2: wrapped(QLatin1String("<h2>"), QLatin1String("</h2>")); return;
    case FormatStyleType::h3: wrapped(QLatin1String("<h3>"), QLatin1String("</h3>")); return;
    case FormatStyleType::spoiler:
        wrapped(QLatin1String("<span data-mx-spoiler>"), QLatin1String("</span>"));
        return;
    case FormatStyleType::link:
        if (inAnchor) {
            writeNodes(out, node.children(), text, position, true);
            return;
        }
        if (const auto address = node.style().text()) {
            out += QLatin1String("<a href=\"");
            escapeInto(out, *address, true);
            out += QLatin1String("\">");
        } else {
            out += QLatin1String("<a>");
        }
        writeNodes(out, node.children(), text, position, true);
        out += QLatin1String("</a>");
        return;
    case FormatStyleType::mention:
        if (const MentionUser *user = node.style().mentionUser(); user && inAnchor) {
            escapeInto(out, user->displayText, false);
        } else if (user) {
            out += QLatin1String("<a href=\"");
            escapeInto(out, user->link, true);
            out += QLatin1String("\">");
            escapeInto(out, user->displayText, false);
            out += QLatin1String("</a>");
        }
        position += node.length();
        return;
    case FormatStyleType::regular:
    case FormatStyleType::lineBreak:
    case FormatStyleType::unknown:
    case FormatStyleType::reply:
        writeNodes(out, node.children(), text, position, inAnchor);
        return;
    }
}

void writeNodes(QString &out, const FormatNodes &nodes, QStringView text, int &position, bool inAnchor)
{
    for (const FormatNode &node : nodes) {
        if (node.isText()) {
            const int length = node.length();
            escapeInto(out, text.mid(std::min<qsizetype>(position, text.size()), length), false);
            position += length;
        } else {
            writeTag(out, node, text, position, inAnchor);
        }
    }
}

// Takes the reply quote out: everything from the first opening tag to the
// last closing tag after it, as a greedy pattern would, in one pass.
QString withoutReply(const QString &html)
{
    static const QLatin1String open("<mx-reply>");
    static const QLatin1String close("</mx-reply>");
    const qsizetype first = html.indexOf(open, 0, Qt::CaseInsensitive);
    if (first < 0)
        return html;
    const qsizetype last = html.lastIndexOf(close, -1, Qt::CaseInsensitive);
    if (last < first + open.size())
        return html;
    QString rest = html;
    rest.remove(first, last + close.size() - first);
    return rest;
}

QString elementName(const GumboElement &element)
{
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

bool hasAttribute(const GumboElement &element, const char *name)
{
    return gumbo_get_attribute(&element.attributes, name) != nullptr;
}

FormatStyle styleOf(const GumboElement &element)
{
    switch (element.tag) {
    case GUMBO_TAG_EM:
    case GUMBO_TAG_I: return FormatStyle::simple(FormatStyleType::italic);
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_B: return FormatStyle::simple(FormatStyleType::bold);
    case GUMBO_TAG_U:
    case GUMBO_TAG_INS: return FormatStyle::simple(FormatStyleType::underline);
    case GUMBO_TAG_DEL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_S: return FormatStyle::simple(FormatStyleType::lineThrough);
    case GUMBO_TAG_CODE: return FormatStyle::simple(FormatStyleType::code);
    case GUMBO_TAG_A:
        if (const GumboAttribute *href = gumbo_get_attribute(&element.attributes, "href"))
            return FormatStyle::link(QString::fromUtf8(href->value));
        return FormatStyle::simple(FormatStyleType::link);
    case GUMBO_TAG_H1: return FormatStyle::simple(FormatStyleType::h1);
    case GUMBO_TAG_H2: return FormatStyle::simple(FormatStyleType::h2);
    case GUMBO_TAG_H3: return FormatStyle::simple(FormatStyleType::h3);
    case GUMBO_TAG_BR: return FormatStyle::simple(FormatStyleType::lineBreak);
    case GUMBO_TAG_SPAN:
        return FormatStyle::simple(hasAttribute(element, "data-mx-spoiler") ? FormatStyleType::spoiler
                                                                           : FormatStyleType::unknown);
    case GUMBO_TAG_UNKNOWN:
        // Elements HTML does not define keep their own name.
        if (elementName(element) == u"mx-reply")
            return FormatStyle::simple(FormatStyleType::reply);
        return FormatStyle::simple(FormatStyleType::unknown);
    default: return FormatStyle::simple(FormatStyleType::unknown);
    }
}

bool isTextKind(GumboNodeType type)
{
    return type == GUMBO_NODE_TEXT || type == GUMBO_NODE_WHITESPACE || type == GUMBO_NODE_CDATA;
}

// Below the depth limit elements add no spans: their text (and line breaks)
// is collected with an explicit stack, so no input can exhaust ours.
void appendFlattened(const GumboVector &children, QString &text, FormatNodes &nodes)
{
    struct Frame {
        const GumboVector *children;
        unsigned int next;
    };
    std::vector<Frame> stack{{&children, 0}};
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next >= frame.children->length) {
            stack.pop_back();
            continue;
        }
        const auto *node = static_cast<const GumboNode *>(frame.children->data[frame.next++]);
        if (isTextKind(node->type)) {
            const QString piece = QString::fromUtf8(node->v.text.text);
            text += piece;
            nodes.push_back(FormatNode::text(int(piece.size())));
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            const FormatStyleType type = styleOf(node->v.element).type;
            if (type == FormatStyleType::lineBreak) {
                text += u'\n';
                nodes.push_back(FormatNode::text(1));
            } else if (type != FormatStyleType::reply) {
                stack.push_back(Frame{&node->v.element.children, 0});
            }
        }
    }
}

void convert(const GumboVector &children, QString &text, FormatNodes &nodes, int depth)
{
    for (unsigned int i = 0; i < children.length; ++i) {
        const auto *node = static_cast<const GumboNode *>(children.data[i]);
        if (isTextKind(node->type)) {
            const QString piece = QString::fromUtf8(node->v.text.text);
            text += piece;
            nodes.push_back(FormatNode::text(int(piece.size())));
            continue;
        }
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement &element = node->v.element;
        FormatStyle style = styleOf(element);
        if (style.type == FormatStyleType::lineBreak) {
            text += u'\n';
            nodes.push_back(FormatNode::text(1));
            continue;
        }
        if (style.type == FormatStyleType::reply)
            continue;
        FormatNodes content;
        if (depth + 1 >= kMaxNestingDepth)
            appendFlattened(element.children, text, content);
        else
            convert(element.children, text, content, depth + 1);
        nodes.push_back(FormatNode::tag(std::move(style), std::move(content)));
    }
}

} // namespace

QString escapeText(QStringView text)
{
    QString out;
    out.reserve(text.size());
    escapeInto(out, text, false);
    return out;
}

QString escapeAttribute(QStringView text)
{
    QString out;
    out.reserve(text.size());
    escapeInto(out, text, true);
    return out;
}

QString toHtml(const FormatNodes &nodes, QStringView text)
{
    QString out;
    out.reserve(text.size() + 16);
    int position = 0;
    writeNodes(out, nodes, text, position, false);
    return out;
}

Parsed fromHtml(const QString &html)
{
    const QByteArray utf8 = withoutReply(html).toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.fragment_context = GUMBO_TAG_DIV;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    options.max_errors = 0;
    GumboOutput *output = gumbo_parse_with_options(&options, utf8.constData(), std::size_t(utf8.size()));
    Parsed parsed;
    if (!output)
        return parsed;
    // A fragment is parsed under a synthetic <html> element.
    const GumboNode *root = output->root;
    if (root && root->type == GUMBO_NODE_ELEMENT)
        convert(root->v.element.children, parsed.text, parsed.nodes, 0);
    gumbo_destroy_output(&options, output);
    return parsed;
}

} // namespace quelt::chat::format_html
