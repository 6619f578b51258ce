#include "MessageInputFormatManager.h"

#include "FormatHtml.h"
#include "FormatTree.h"

namespace quelt::chat {

namespace {

// The differ's time limit per comparison: the composer diffs on every
// keystroke and must never stall typing.
constexpr std::chrono::milliseconds kDiffTimeLimit{10};

FormatNodes emptyTree(int length = 0)
{
    return {FormatNode::text(length)};
}

// Finds the spoiler tag covering `position`, innermost first.
FormatNode *spoilerAt(FormatNodes &list, int position, int listStart)
{
    int start = listStart;
    for (FormatNode &node : list) {
        const int end = start + node.length();
        if (node.isTag() && position >= start && position < end) {
            if (FormatNode *inner = spoilerAt(node.children(), position, start))
                return inner;
            if (node.type() == FormatStyleType::spoiler)
                return &node;
        }
        start = end;
    }
    return nullptr;
}

void collectStyles(const FormatNodes &list, int position, int listStart, QList<FormatStyleType> &out)
{
    int start = listStart;
    for (const FormatNode &node : list) {
        const int end = start + node.length();
        if (node.isTag() && position >= start && position < end) {
            out.append(node.type());
            collectStyles(node.children(), position, start, out);
            return;
        }
        start = end;
    }
}

} // namespace

MessageInputFormatManager::MessageInputFormatManager(QObject *parent)
    : QObject(parent)
    , m_differ(kDiffTimeLimit)
    , m_tree(emptyTree())
{
}

void MessageInputFormatManager::onSelectionChange(std::optional<FormatSelection> selection)
{
    if (!selection) {
        m_available.clear();
    } else {
        m_available.clear();
        const bool wholeLines = format_tree::checkLine(selection->length, selection->start, m_text);
        for (FormatStyleType type : allFormatStylesTypes()) {
            if (wholeLines || !isFormatHeader(type))
                m_available.insert(type);
        }
    }
    m_selection = selection;
    emit changed();
}

void MessageInputFormatManager::updateSelection(int start, int end)
{
    if (start == end || start < 0 || end < 0) {
        onSelectionChange(std::nullopt);
        return;
    }
    onSelectionChange(FormatSelection{std::abs(end - start), std::min(start, end)});
}

void MessageInputFormatManager::onTextChange(const QString &text)
{
    if (isRegular()) {
        m_tree = emptyTree(int(text.size()));
    } else if (text == m_text) {
        return;
    } else {
        TextDiffs diffs = m_differ.diff(m_text, text);
        TextDiffer::cleanupSemantic(diffs);
        if (diffs.size() == 1) {
            m_tree = emptyTree(int(text.size()));
        } else {
            int position = 0;
            for (const TextDiff &diff : diffs) {
                const int count = int(diff.text.size());
                switch (diff.operation) {
                case DiffOperation::Delete:
                    format_tree::removeCharacters(m_tree, count, position);
                    break;
                case DiffOperation::Insert:
                    format_tree::insertCharacters(m_tree, count, position);
                    position += count;
                    break;
                case DiffOperation::Equal:
                    position += count;
                    break;
                }
            }
        }
    }
    m_text = text;
    finishChange();
}

void MessageInputFormatManager::setStyle(int length, int start, const FormatStyle &style)
{
    if (length > 0 && start >= 0) {
        if (style.type == FormatStyleType::regular)
            format_tree::removeFormatting(m_tree, length, start);
        else
            format_tree::applyStyle(m_tree, length, start, style);
    }
    finishChange();
}

void MessageInputFormatManager::finishChange()
{
    format_tree::cleanupHeaders(m_tree, m_text);
    format_tree::mergeTextNodes(m_tree);
    ++m_revision;
    emit treeChanged();
    emit changed();
}

QString MessageInputFormatManager::setHtml(const QString &html)
{
    format_html::Parsed parsed = format_html::fromHtml(html);
    m_text = std::move(parsed.text);
    m_tree = std::move(parsed.nodes);
    // Painting picks the new tree up when the composer's field reports the
    // text (which changes nothing else here).
    ++m_revision;
    return m_text;
}

bool MessageInputFormatManager::isRegular() const
{
    return format_tree::isRegular(m_tree);
}

QString MessageInputFormatManager::formatToHtml() const
{
    if (isRegular())
        return m_text;
    return format_html::toHtml(m_tree, m_text);
}

bool MessageInputFormatManager::toggleSpoilerAt(int position)
{
    FormatNode *spoiler = spoilerAt(m_tree, position, 0);
    if (!spoiler)
        return false;
    const bool revealed = spoiler->style().text() == QStringLiteral("true");
    spoiler->style() = FormatStyle::spoiler(!revealed);
    ++m_revision;
    emit treeChanged();
    emit changed();
    return true;
}

bool MessageInputFormatManager::isSpoilerAt(int position) const
{
    return stylesAt(position).contains(FormatStyleType::spoiler);
}

QList<FormatStyleType> MessageInputFormatManager::stylesAt(int position) const
{
    QList<FormatStyleType> styles;
    collectStyles(m_tree, position, 0, styles);
    return styles;
}

bool MessageInputFormatManager::isAvailable(int type) const
{
    return m_available.contains(FormatStyleType(type));
}

QVariantList MessageInputFormatManager::availableStylesList() const
{
    QVariantList list;
    for (FormatStyleType type : allFormatStylesTypes()) {
        if (m_available.contains(type))
            list.append(int(type));
    }
    return list;
}

void MessageInputFormatManager::applyToSelection(int type)
{
    if (!m_selection || type < 0 || type > int(FormatStyleType::reply))
        return;
    setStyle(m_selection->length, m_selection->start, FormatStyle::simple(FormatStyleType(type)));
}

void MessageInputFormatManager::applySpoilerToSelection()
{
    if (!m_selection)
        return;
    setStyle(m_selection->length, m_selection->start, FormatStyle::spoiler(false));
}

void MessageInputFormatManager::applyLink(int length, int start, const QString &address)
{
    setStyle(length, start, FormatStyle::link(address));
}

} // namespace quelt::chat
