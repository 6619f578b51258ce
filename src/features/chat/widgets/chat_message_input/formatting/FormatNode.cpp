#include "FormatNode.h"

#include <QStringList>

namespace quelt::chat {

FormatNode FormatNode::text(int length)
{
    FormatNode node;
    node.m_textLength = length;
    return node;
}

FormatNode FormatNode::tag(FormatStyle style, std::vector<FormatNode> children)
{
    FormatNode node;
    node.m_isTag = true;
    node.m_style = std::move(style);
    node.m_children = std::move(children);
    return node;
}

FormatNode FormatNode::create(int length, FormatStyle style)
{
    return tag(std::move(style), {text(length)});
}

int FormatNode::length() const
{
    return m_isTag ? totalLength(m_children) : m_textLength;
}

QString FormatNode::toString() const
{
    if (!m_isTag)
        return QStringLiteral("{Text: %1}").arg(m_textLength);
    QStringList parts;
    for (const FormatNode &child : m_children)
        parts << child.toString();
    return QStringLiteral("{style: %1, children: [%2]}").arg(formatStyleTypeName(m_style.type), parts.join(u", "));
}

int totalLength(const FormatNodes &nodes)
{
    int sum = 0;
    for (const FormatNode &node : nodes)
        sum += node.length();
    return sum;
}

QString formatNodesToString(const FormatNodes &nodes)
{
    QStringList parts;
    for (const FormatNode &node : nodes)
        parts << node.toString();
    return u'[' + parts.join(u", ") + u']';
}

} // namespace quelt::chat
