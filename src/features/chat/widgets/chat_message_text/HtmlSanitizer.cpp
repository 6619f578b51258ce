/*
 * Parses message HTML with Gumbo and copies what an allow list permits into a tree of HtmlNode,
 * which can then have its bare addresses linked or be written back as HTML. Data goes from
 * sanitize through findBody to cleanChildren and cleanNode, which call each other down the tree;
 * tagName supplies the name that both tag lists are asked with, and small rule functions judge the
 * attribute values. The Gumbo tree lives only within sanitize, since the nodes hold their own
 * strings. Linking works on the finished tree and does not pass through the attribute rules again.
 */
#include "HtmlSanitizer.h"

#include "Linkify.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <gumbo.h>

#include <memory>

namespace quelt {

namespace {

using AttributeRule = bool (*)(const QString &value);

// For attributes whose value is free text or may be empty, like data-mx-spoiler, where presence
// alone has a meaning.
bool anyValue(const QString &)
{
    return true;
}

// Exactly six digits after the "#": "#a0B1c2" passes, while "#fff" and "red" are refused and the
// attribute is dropped.
bool isHexColor(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    return re.match(value).hasMatch();
}

// Nine digits at most keep the value within an int, as 999999999 is below 2147483647; the list
// reader relies on this when it converts "start".
bool isNumber(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,9}$"));
    return re.match(value).hasMatch();
}

// Plain digits without sign or unit, so "320" passes and "100%" or "-5" does not.
bool isSize(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,5}$"));
    return re.match(value).hasMatch();
}

// The whole class value has to be one language name: "language-c++" passes, but "language-cpp
// wide" fails at the space and the class is lost.
bool isCodeLanguage(const QString &value)
{
    static const QRegularExpression re(QStringLiteral("^language-[A-Za-z0-9_+#.-]{1,40}$"));
    return re.match(value).hasMatch();
}

bool isMxc(const QString &value)
{
    return value.startsWith(QLatin1String("mxc://")) && value.size() > 6;
}

using Rules = QHash<QString, AttributeRule>;

// The recommended tags, each with the attributes it may keep.
const QHash<QString, Rules> &allowedTags()
{
    // Built once, at the first call, and constant from then on, which lets cleanNode hold
    // iterators into it.
    static const QHash<QString, Rules> tags = [] {
        QHash<QString, Rules> t;
        // An empty rule table is not the same as a missing tag: these tags are kept and lose all
        // their attributes, while a missing tag is unwrapped.
        for (const char *tag : {"del", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "p", "ul", "sup", "sub",
                                "li", "b", "i", "u", "strong", "em", "strike", "s", "hr", "br", "table", "thead",
                                "tbody", "tr", "th", "td", "caption", "pre", "details", "summary", "mx-reply"})
            t.insert(QString::fromLatin1(tag), {});
        t.insert(QStringLiteral("font"), {{QStringLiteral("color"), isHexColor},
                                          {QStringLiteral("data-mx-color"), isHexColor},
                                          {QStringLiteral("data-mx-bg-color"), isHexColor}});
        t.insert(QStringLiteral("span"), {{QStringLiteral("data-mx-color"), isHexColor},
                                          {QStringLiteral("data-mx-bg-color"), isHexColor},
                                          {QStringLiteral("data-mx-spoiler"), anyValue},
                                          {QStringLiteral("data-mx-maths"), anyValue}});
        t.insert(QStringLiteral("div"), {{QStringLiteral("data-mx-maths"), anyValue}});
        t.insert(QStringLiteral("a"), {{QStringLiteral("name"), anyValue},
                                       {QStringLiteral("target"), anyValue},
                                       {QStringLiteral("href"), HtmlSanitizer::isAllowedLinkTarget}});
        t.insert(QStringLiteral("img"), {{QStringLiteral("width"), isSize},
                                         {QStringLiteral("height"), isSize},
                                         {QStringLiteral("alt"), anyValue},
                                         {QStringLiteral("title"), anyValue},
                                         {QStringLiteral("src"), isMxc}});
        t.insert(QStringLiteral("ol"), {{QStringLiteral("start"), isNumber}});
        t.insert(QStringLiteral("code"), {{QStringLiteral("class"), isCodeLanguage}});
        return t;
    }();
    return tags;
}

// Elements whose content is no text to read: dropped whole.
bool dropsContent(const QString &tag)
{
    static const QSet<QString> tags = [] {
        QSet<QString> s;
        for (const char *tag : {"script", "style", "noscript", "template", "textarea", "select", "option", "iframe",
                                "object", "embed", "applet", "title", "head", "svg", "math", "canvas", "audio",
                                "video", "noembed", "noframes", "xmp", "frameset", "frame"})
            s.insert(QString::fromLatin1(tag));
        return s;
    }();
    return tags.contains(tag);
}

// Gives the lower-case name of an element. Tags Gumbo does not know, such as mx-reply, share one
// enum value, so their name is cut out of the source text; an element with no source text gives an
// empty name, and cleanNode then drops it.
QString tagName(const GumboElement &element)
{
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    GumboStringPiece piece = element.original_tag;
    if (!piece.data || piece.length == 0)
        return {};
    // Narrows the piece from the whole tag as written to the name alone. It works on a local copy,
    // so the parsed element is left as it was.
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

// Joins neighbouring texts into one node. With "exam", an unknown tag around "ple" and ".org", the
// tag goes and a single text "example.org" remains, which the linkifier can see whole.
void appendText(std::vector<HtmlNode> &out, const QString &text)
{
    if (text.isEmpty())
        return;
    if (!out.empty() && out.back().isText())
        out.back().text += text;
    else
        out.push_back(HtmlNode{{}, text, {}, {}});
}

// Cleans the children of `parent` into `out`; `depth` counts the elements
// above them.
void cleanChildren(const GumboNode &parent, std::vector<HtmlNode> &out, int depth);

// Appends what is left of one node to `out`: merged text, a kept element, the content of an
// unwrapped one, or nothing.
void cleanNode(const GumboNode &node, std::vector<HtmlNode> &out, int depth)
{
    switch (node.type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        appendText(out, QString::fromUtf8(node.v.text.text));
        return;
    case GUMBO_NODE_ELEMENT: {
        const GumboElement &element = node.v.element;
        const QString tag = tagName(element);
        // Asked before the allow list: a script is not on that list either, and would otherwise be
        // unwrapped with its source left as readable text.
        if (tag.isEmpty() || dropsContent(tag))
            return;
        // Every element counts, kept or not: deep nesting costs no stack.
        if (depth >= HtmlSanitizer::kMaxDepth)
            return;
        const auto rules = allowedTags().constFind(tag);
        if (rules == allowedTags().constEnd()) {
            // An unknown wrapper: its text stays, its tag goes.
            cleanChildren(node, out, depth + 1);
            return;
        }
        HtmlNode kept;
        kept.tag = tag;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto *attribute = static_cast<const GumboAttribute *>(element.attributes.data[i]);
            const QString name = QString::fromUtf8(attribute->name).toLower();
            // A refused name or value costs only the attribute. An "a" whose href fails its rule
            // stays in the tree without a target.
            const auto rule = rules->constFind(name);
            if (rule == rules->constEnd())
                continue;
            const QString value = QString::fromUtf8(attribute->value);
            if ((*rule)(value))
                kept.attributes.append({name, value});
        }
        // A picture without an accepted mxc source has nothing to show, so the element goes, its
        // alternative text included.
        if (tag == QLatin1String("img") && !kept.hasAttribute(QStringLiteral("src")))
            return;
        // The children are cleaned into the node before it is moved to `out`; after the move
        // `kept` must not be used.
        cleanChildren(node, kept.children, depth + 1);
        out.push_back(std::move(kept));
        return;
    }
    case GUMBO_NODE_DOCUMENT:
        // A document is no element, so the depth stays the same.
        cleanChildren(node, out, depth);
        return;
    case GUMBO_NODE_COMMENT:
    case GUMBO_NODE_TEMPLATE:
        return;
    }
}

// Takes document or element nodes only: they keep their children in different members of the
// union, and other node types have no such list there.
void cleanChildren(const GumboNode &parent, std::vector<HtmlNode> &out, int depth)
{
    const GumboVector &children =
        parent.type == GUMBO_NODE_DOCUMENT ? parent.v.document.children : parent.v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        cleanNode(*static_cast<const GumboNode *>(children.data[i]), out, depth);
}

// Looks only at the direct children of the root, where the HTML parser puts the body, also for a
// fragment written without one. Gives null when there is none, as with a frameset page.
const GumboNode *findBody(const GumboNode *root)
{
    if (root->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    const GumboVector &children = root->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto *child = static_cast<const GumboNode *>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY)
            return child;
    }
    return nullptr;
}

// Escapes in a single pass over the source, so the ampersands it writes are not escaped again.
// Double quotes change only in attribute values, which writeHtml encloses in them.
QString escaped(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        case u'"':
            if (attribute) {
                out += QLatin1String("&quot;");
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
    return out;
}

bool isVoid(const QString &tag)
{
    return tag == QLatin1String("br") || tag == QLatin1String("hr") || tag == QLatin1String("img");
}

// Void elements end after their start tag; anything else gets an end tag even when it is empty.
void writeHtml(const HtmlNode &node, QString &out)
{
    if (node.isText()) {
        out += escaped(node.text, false);
        return;
    }
    out += QLatin1Char('<') + node.tag;
    for (const auto &[name, value] : node.attributes)
        out += QLatin1Char(' ') + name + QStringLiteral("=\"") + escaped(value, true) + QLatin1Char('"');
    out += QLatin1Char('>');
    if (isVoid(node.tag))
        return;
    for (const HtmlNode &child : node.children)
        writeHtml(child, out);
    out += QStringLiteral("</") + node.tag + QLatin1Char('>');
}

// Builds a new child list, because one text can turn into several nodes: "see", an address and
// "now" become text, link, text. `insideLink` is handed down, so text at any depth below an "a" is
// left alone and links never nest.
void linkifyChildren(HtmlNode &parent, bool insideLink)
{
    std::vector<HtmlNode> children;
    children.reserve(parent.children.size());
    for (HtmlNode &child : parent.children) {
        if (!child.isText()) {
            linkifyChildren(child, insideLink || child.tag == QLatin1String("a"));
            children.push_back(std::move(child));
            continue;
        }
        if (insideLink) {
            children.push_back(std::move(child));
            continue;
        }
        for (const LinkifyElement &part : UrlLinkifier::parse({TextElement{child.text}})) {
            if (const auto *url = std::get_if<UrlElement>(&part)) {
                // The target is the linkifier's url, while the visible text stays as the sender
                // wrote it.
                HtmlNode link{QStringLiteral("a"), {}, {{QStringLiteral("href"), url->url}}, {}};
                link.children.push_back(HtmlNode{{}, url->sourceText(), {}, {}});
                children.push_back(std::move(link));
            } else {
                // Parts that are no url go back as text and join the text before them, so they
                // leave no needless split.
                appendText(children, elementText(part));
            }
        }
    }
    parent.children = std::move(children);
}

} // namespace

// Gives an empty string both for a missing attribute and for an empty one; hasAttribute tells the
// two apart.
QString HtmlNode::attribute(const QString &name) const
{
    for (const auto &[key, value] : attributes) {
        if (key == name)
            return value;
    }
    return {};
}

bool HtmlNode::hasAttribute(const QString &name) const
{
    for (const auto &attribute : attributes) {
        if (attribute.first == name)
            return true;
    }
    return false;
}

// Needs an explicit scheme. No colon gives -1 and a leading one gives 0, so relative targets like
// "/page" and ":x" are refused. The scheme is lowered first, so "HTTPS:" counts as https.
bool HtmlSanitizer::isAllowedLinkTarget(const QString &href)
{
    const auto colon = href.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    const QString scheme = href.left(colon).toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("ftp") ||
           scheme == QLatin1String("mailto") || scheme == QLatin1String("magnet");
}

HtmlNode HtmlSanitizer::sanitize(const QString &html)
{
    HtmlNode root{QStringLiteral("body"), {}, {}, {}};
    // Must outlive `output`: Gumbo's original_tag pieces, which tagName reads, point into this
    // buffer.
    const QByteArray utf8 = html.toUtf8();
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    // Frees the parse tree on every way out. The default options fit here because the copy used
    // for parsing changed only max_errors, not the allocator.
    std::unique_ptr<GumboOutput, void (*)(GumboOutput *)> output(
        gumbo_parse_with_options(&options, utf8.constData(), size_t(utf8.size())),
        [](GumboOutput *o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
    // If parsing gives nothing, or no body is found below, the caller still gets a valid body node
    // without children.
    if (!output)
        return root;
    if (const GumboNode *body = findBody(output->root))
        cleanChildren(*body, root.children, 0);
    return root;
}

QString HtmlSanitizer::toHtml(const HtmlNode &node)
{
    QString out;
    // The body is only the holder of the message, so its children are written without a tag around
    // them.
    if (node.tag == QLatin1String("body")) {
        for (const HtmlNode &child : node.children)
            writeHtml(child, out);
        return out;
    }
    writeHtml(node, out);
    return out;
}

void HtmlSanitizer::linkifyText(HtmlNode &root)
{
    // The root may itself be a link, in which case its text is left as it is.
    linkifyChildren(root, root.tag == QLatin1String("a"));
}

} // namespace quelt
