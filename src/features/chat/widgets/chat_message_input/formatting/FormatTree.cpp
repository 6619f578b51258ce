#include "FormatTree.h"

#include <algorithm>

namespace quelt::chat::format_tree {

namespace {

void insertNode(FormatNodes &list, std::size_t index, FormatNode node)
{
    list.insert(list.begin() + std::ptrdiff_t(index), std::move(node));
}

void replaceNode(FormatNodes &list, std::size_t index, FormatNodes with)
{
    list.erase(list.begin() + std::ptrdiff_t(index));
    list.insert(list.begin() + std::ptrdiff_t(index), std::make_move_iterator(with.begin()),
                std::make_move_iterator(with.end()));
}

void wrap(FormatNodes &list, std::size_t index, const FormatStyle &style)
{
    FormatNodes inner;
    inner.push_back(std::move(list[index]));
    list[index] = FormatNode::tag(style, std::move(inner));
}

// Replaces the nodes first … last by one tag of the style holding, for each
// of them, the node itself when it is text and its children when it is a tag.
void gather(FormatNodes &list, std::size_t first, std::size_t last, const FormatStyle &style)
{
    FormatNodes children;
    for (std::size_t i = first; i <= last; ++i) {
        FormatNode &node = list[i];
        if (node.isText()) {
            children.push_back(std::move(node));
        } else {
            for (FormatNode &child : node.children())
                children.push_back(std::move(child));
        }
    }
    list.erase(list.begin() + std::ptrdiff_t(first), list.begin() + std::ptrdiff_t(last) + 1);
    insertNode(list, first, FormatNode::tag(style, std::move(children)));
}

// A deep copy of a tag that keeps only its characters from `keepFirst` to
// `keepLast` (text positions; the tag starts at `tagStart`).
FormatNode keptPart(const FormatNode &tag, int tagStart, int keepFirst, int keepLast)
{
    FormatNode copy = tag;
    const int tagLast = tagStart + tag.length() - 1;
    if (keepLast < tagLast)
        removeCharacters(copy.children(), tagLast - keepLast, keepLast + 1, 0, tagStart);
    if (keepFirst > tagStart)
        removeCharacters(copy.children(), keepFirst - tagStart, tagStart, 0, tagStart);
    return copy;
}

} // namespace

void insertCharacters(FormatNodes &list, int count, int position, int listStart)
{
    int start = listStart;
    for (std::size_t i = 0; i < list.size(); ++i) {
        FormatNode &node = list[i];
        const int end = start + node.length();
        if (end < position) {
            start = end;
            continue;
        }
        if (node.isText()) {
            node.setTextLength(node.length() + count);
        } else if (start == position) {
            insertNode(list, i, FormatNode::text(count));
        } else if (end == position) {
            insertNode(list, i + 1, FormatNode::text(count));
        } else {
            insertCharacters(node.children(), count, position, start);
        }
        return;
    }
}

void removeCharacters(FormatNodes &list, int count, int start, std::size_t index, int nodeStart)
{
    int position = nodeStart;
    while (index < list.size() && count > 0) {
        FormatNode &node = list[index];
        const int length = node.length();
        const int last = position + length - 1;
        if (last < start) {
            position += length;
            ++index;
            continue;
        }
        const int deletedLast = start + count - 1;
        if (position <= start && deletedLast <= last) {
            if (length == count) {
                if (list.size() == 1)
                    list[0] = FormatNode::text(0);
                else
                    list.erase(list.begin() + std::ptrdiff_t(index));
            } else if (node.isText()) {
                node.setTextLength(length - count);
            } else {
                removeCharacters(node.children(), count, start, 0, position);
            }
            return;
        }
        if (position >= start) {
            // The range starts at this node and runs past it.
            list.erase(list.begin() + std::ptrdiff_t(index));
            count -= length;
            continue;
        }
        const int cut = last - start + 1;
        if (node.isText())
            node.setTextLength(length - cut);
        else
            removeCharacters(node.children(), cut, start, 0, position);
        count -= cut;
        position = start;
        ++index;
    }
}

void applyStyle(FormatNodes &list, int length, int start, const FormatStyle &style, int listStart)
{
    const int rangeLast = start + length - 1;
    int position = listStart;
    std::optional<std::size_t> runStart;
    std::size_t i = 0;
    while (i < list.size()) {
        FormatNode &node = list[i];
        const int nodeLength = node.length();
        const int nodeLast = position + nodeLength - 1;
        if (nodeLast < start) {
            position += nodeLength;
            ++i;
            continue;
        }
        const bool sameType = node.isTag() && node.type() == style.type;
        const int startCmp = start < position ? -1 : start == position ? 0 : 1;
        const int lastCmp = rangeLast < nodeLast ? -1 : rangeLast == nodeLast ? 0 : 1;

        if (startCmp >= 0 && lastCmp <= 0) {
            // The range ends within this node.
            if (startCmp == 0 && lastCmp == 0) {
                if (!sameType)
                    wrap(list, i, style);
                return;
            }
            if (sameType)
                return;
            if (node.isTag()) {
                applyStyle(node.children(), length, start, style, position);
                return;
            }
            FormatNodes parts;
            if (startCmp > 0)
                parts.push_back(FormatNode::text(start - position));
            parts.push_back(FormatNode::create(length, style));
            if (lastCmp < 0)
                parts.push_back(FormatNode::text(nodeLast - rangeLast));
            replaceNode(list, i, std::move(parts));
            return;
        }
        if (startCmp > 0) {
            // Starts inside this node and runs past its end.
            if (node.isText()) {
                replaceNode(list, i, {FormatNode::text(start - position), FormatNode::create(nodeLast - start + 1, style)});
                i += 2;
            } else {
                applyStyle(node.children(), length, start, style, position);
                ++i;
            }
            position += nodeLength;
            continue;
        }
        // The range began before this node (or exactly at it and runs past).
        if (lastCmp >= 0) {
            if (!sameType)
                wrap(list, i, style);
            if (lastCmp == 0) {
                if (runStart)
                    gather(list, *runStart, i, style);
                return;
            }
            if (!runStart)
                runStart = i;
            position += nodeLength;
            ++i;
            continue;
        }
        // The range began before this node and ends inside it.
        if (node.isText()) {
            replaceNode(list, i, {FormatNode::create(rangeLast - position + 1, style), FormatNode::text(nodeLast - rangeLast)});
            if (runStart)
                gather(list, *runStart, i, style);
        } else {
            FormatNode inside = keptPart(node, position, position, rangeLast);
            FormatNode outside = keptPart(node, position, rangeLast + 1, nodeLast);
            FormatNodes wrapped;
            wrapped.push_back(std::move(inside));
            replaceNode(list, i, {FormatNode::tag(style, std::move(wrapped)), std::move(outside)});
            if (runStart && i > 0 && *runStart <= i - 1)
                gather(list, *runStart, i - 1, style);
        }
        return;
    }
}

void removeFormatting(FormatNodes &list, int length, int start)
{
    while (length > 0) {
        int position = 0;
        std::size_t i = 0;
        while (i < list.size() && position + list[i].length() - 1 < start) {
            position += list[i].length();
            ++i;
        }
        if (i >= list.size())
            return;
        FormatNode &node = list[i];
        const int nodeLength = node.length();
        const int nodeLast = position + nodeLength - 1;
        const int rangeLast = start + length - 1;
        if (rangeLast <= nodeLast) {
            // The range ends within this node.
            if (node.isText())
                return;
            if (start == position && rangeLast == nodeLast) {
                list[i] = FormatNode::text(nodeLength);
            } else if (start == position) {
                removeCharacters(node.children(), length, start, 0, position);
                insertNode(list, i, FormatNode::text(length));
            } else if (rangeLast == nodeLast) {
                removeCharacters(node.children(), length, start, 0, position);
                insertNode(list, i + 1, FormatNode::text(length));
            } else {
                FormatNode before = keptPart(node, position, position, start - 1);
                FormatNode after = keptPart(node, position, rangeLast + 1, nodeLast);
                replaceNode(list, i, {std::move(before), FormatNode::text(length), std::move(after)});
            }
            return;
        }
        // The range runs past this node: clear its part, then go on from
        // the next node's start.
        const int cut = nodeLast - start + 1;
        if (node.isTag()) {
            if (start == position) {
                list[i] = FormatNode::text(nodeLength);
            } else {
                removeCharacters(node.children(), cut, start, 0, position);
                insertNode(list, i + 1, FormatNode::text(cut));
            }
        }
        length -= cut;
        start += cut;
    }
}

bool checkLine(int length, int start, QStringView text)
{
    const int size = int(text.size());
    const int first = std::clamp(start, 0, size);
    const int end = std::max(first, start + length);
    const bool startsLine = first == 0 || text[first - 1] == u'\n';
    const bool endsLine = end >= size || text[end] == u'\n';
    return startsLine && endsLine;
}

void cleanupHeaders(FormatNodes &list, QStringView text, int listStart)
{
    int position = listStart;
    std::size_t i = 0;
    while (i < list.size()) {
        FormatNode &node = list[i];
        const int length = node.length();
        if (node.isTag() && isFormatHeader(node.type()) && !checkLine(length, position, text)) {
            FormatNodes children = std::move(node.children());
            replaceNode(list, i, std::move(children));
            continue;
        }
        if (node.isTag())
            cleanupHeaders(node.children(), text, position);
        position += length;
        ++i;
    }
}

void mergeTextNodes(FormatNodes &list)
{
    std::size_t i = 0;
    while (i < list.size()) {
        if (i > 0 && list[i].isText() && list[i - 1].isText()) {
            list[i - 1].setTextLength(list[i - 1].length() + list[i].length());
            list.erase(list.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (list[i].isTag())
            mergeTextNodes(list[i].children());
        ++i;
    }
}

bool isRegular(const FormatNodes &list)
{
    return std::all_of(list.begin(), list.end(), [](const FormatNode &node) { return node.isText(); });
}

} // namespace quelt::chat::format_tree
