#pragma once

#include "FormatStyle.h"

#include <QString>

#include <vector>

namespace quelt::chat {

// One node of the composer's format tree: either a run of plain characters
// (a text node, which only stores its length) or a styled span (a tag) around
// the nodes it covers. A tag's length is the sum of its children's lengths;
// the top-level lengths add up to the length of the composer's text.
class FormatNode {
public:
    static FormatNode text(int length);
    static FormatNode tag(FormatStyle style, std::vector<FormatNode> children);
    // A tag holding one text node of the given length.
    static FormatNode create(int length, FormatStyle style);

    bool isText() const { return !m_isTag; }
    bool isTag() const { return m_isTag; }
    const FormatStyle &style() const { return m_style; }
    FormatStyle &style() { return m_style; }
    FormatStyleType type() const { return m_style.type; }
    int length() const;
    // Text nodes only.
    void setTextLength(int length) { m_textLength = length; }

    std::vector<FormatNode> &children() { return m_children; }
    const std::vector<FormatNode> &children() const { return m_children; }

    // "{Text: 5}" or "{style: bold, children: [{Text: 5}]}"
    QString toString() const;

    bool operator==(const FormatNode &) const = default;

private:
    FormatStyle m_style;
    int m_textLength = 0;
    bool m_isTag = false;
    std::vector<FormatNode> m_children;
};

using FormatNodes = std::vector<FormatNode>;

int totalLength(const FormatNodes &nodes);
// "[{Text: 2}, {style: bold, children: [{Text: 2}]}]"
QString formatNodesToString(const FormatNodes &nodes);

} // namespace quelt::chat
