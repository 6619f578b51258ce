#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <vector>

namespace quelt {

// One node of a cleaned message body: an element (`tag` set) with its kept
// attributes and children, or a text (`tag` empty).
struct HtmlNode {
    QString tag;
    QString text;
    QList<QPair<QString, QString>> attributes;
    std::vector<HtmlNode> children;

    bool isText() const { return tag.isEmpty(); }
    QString attribute(const QString &name) const;
    bool hasAttribute(const QString &name) const;
};

// The HTML of a message body, parsed as a browser would (HTML5 tree
// building) and cut down to what Matrix clients may draw: the tags and
// attributes Matrix recommends to clients for
// "org.matrix.custom.html". Everything else goes:
// - scripts, styles and other non-text elements with their content;
// - other tags, keeping their text;
// - attributes not on the list (so every event handler and inline style);
// - links whose scheme is not http, https, ftp, mailto or magnet lose their
//   target and stay as text;
// - images whose source is not an mxc address, as a whole;
// - colours other than "#rrggbb", list starts other than numbers, code
//   classes other than "language-…";
// - whatever is nested deeper than 100 elements.
class HtmlSanitizer {
public:
    static constexpr int kMaxDepth = 100;

    // The cleaned body under one root element with the tag "body".
    static HtmlNode sanitize(const QString &html);
    // The tree written back as HTML (text and attribute values escaped).
    static QString toHtml(const HtmlNode &node);
    // Bare web addresses in text outside links become links: the target has
    // "https://" in front when typed without a scheme, the shown text stays
    // as typed and a sentence's final "." stays outside.
    static void linkifyText(HtmlNode &root);
    // The link target schemes a message may carry.
    static bool isAllowedLinkTarget(const QString &href);
};

} // namespace quelt
