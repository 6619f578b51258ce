#include "MessageInputTextEditingController.h"

#include <EmojiTextSpans.h>

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

#include <vector>

namespace quelt::chat {

namespace {

struct StyledRun {
    int start = 0;
    int end = 0;
    QTextCharFormat format;
};

} // namespace

// Lays the tree's character formats over the document, block by block,
// without touching the document's own contents or undo history.
class FormatHighlighter : public QSyntaxHighlighter {
public:
    explicit FormatHighlighter(QTextDocument *document)
        : QSyntaxHighlighter(document)
    {
    }

    void setRuns(std::vector<StyledRun> runs) { m_runs = std::move(runs); }

protected:
    void highlightBlock(const QString &text) override
    {
        const int blockStart = currentBlock().position();
        const int blockEnd = blockStart + int(text.size());
        for (const StyledRun &run : m_runs) {
            if (run.end <= blockStart || run.start >= blockEnd)
                continue;
            const int from = std::max(run.start, blockStart);
            const int to = std::min(run.end, blockEnd);
            setFormat(from - blockStart, to - from, run.format);
        }
    }

private:
    std::vector<StyledRun> m_runs;
};

namespace {

const QColor kSpoilerGrey(0x9E, 0x9E, 0x9E);

QTextCharFormat styleFormat(const FormatStyle &style, const QColor &linkColor, qreal baseSize)
{
    QTextCharFormat format;
    auto heading = [&](qreal scale) {
        format.setProperty(QTextFormat::FontPixelSize, int(std::lround(baseSize * scale)));
        format.setFontWeight(QFont::Bold);
    };
    switch (style.type) {
    case FormatStyleType::bold: format.setFontWeight(QFont::Bold); break;
    case FormatStyleType::italic: format.setFontItalic(true); break;
    case FormatStyleType::lineThrough: format.setFontStrikeOut(true); break;
    case FormatStyleType::underline: format.setFontUnderline(true); break;
    case FormatStyleType::h1: heading(2.0); break;
    case FormatStyleType::h2: heading(1.5); break;
    case FormatStyleType::h3: heading(1.17); break;
    case FormatStyleType::link:
        format.setForeground(linkColor);
        format.setFontUnderline(true);
        format.setUnderlineColor(linkColor);
        break;
    case FormatStyleType::mention:
        format.setForeground(linkColor);
        format.setFontWeight(QFont::Bold);
        break;
    case FormatStyleType::code:
        format.setFontFamilies(QStringList{QStringLiteral("Courier"), QStringLiteral("monospace")});
        break;
    case FormatStyleType::spoiler: {
        QColor background = kSpoilerGrey;
        background.setAlpha(80);
        format.setBackground(background);
        format.setForeground(style.text() == QStringLiteral("true") ? QColor(Qt::black) : kSpoilerGrey);
        break;
    }
    default: break;
    }
    return format;
}

QTextCharFormat emojiFormat()
{
    const EmojiTextStyle style = getEmojiTextStyle();
    QStringList families{style.fontFamily};
    for (const QString &family : style.fontFamilyFallback) {
        if (!families.contains(family))
            families << family;
    }
    QTextCharFormat format;
    format.setFontFamilies(families);
    return format;
}

struct RunContext {
    QStringView text;
    QColor linkColor;
    qreal baseSize = 16;
    QTextCharFormat emoji;
    std::vector<StyledRun> *runs = nullptr;
};

// A text node's characters are split into plain and emoji runs; emoji runs
// take the colour-emoji fonts over the style around them.
void addTextRuns(const RunContext &context, int start, int length, const QTextCharFormat &inherited, bool styled)
{
    const int end = start + length;
    if (start >= context.text.size() || length <= 0)
        return;
    int position = start;
    for (const EmojiTextSpan &span : getFormattedEmojisTextSpans(context.text.mid(start, end - start))) {
        const int spanEnd = position + int(span.text.size());
        if (span.emoji) {
            QTextCharFormat format = inherited;
            format.merge(context.emoji);
            context.runs->push_back(StyledRun{position, spanEnd, format});
        } else if (styled) {
            context.runs->push_back(StyledRun{position, spanEnd, inherited});
        }
        position = spanEnd;
    }
}

void collectRuns(const RunContext &context, const FormatNodes &nodes, int &position, const QTextCharFormat &inherited,
                 bool styled)
{
    for (const FormatNode &node : nodes) {
        if (node.isText()) {
            addTextRuns(context, position, node.length(), inherited, styled);
            position += node.length();
            continue;
        }
        QTextCharFormat format = inherited;
        format.merge(styleFormat(node.style(), context.linkColor, context.baseSize));
        collectRuns(context, node.children(), position, format, true);
    }
}

} // namespace

MessageInputTextEditingController::MessageInputTextEditingController(QObject *parent)
    : QObject(parent)
{
}

MessageInputTextEditingController::~MessageInputTextEditingController()
{
    delete m_highlighter.data();
}

void MessageInputTextEditingController::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    delete m_highlighter.data();
    m_painted = false;
    if (document && document->textDocument())
        m_highlighter = new FormatHighlighter(document->textDocument());
    emit documentChanged();
    repaint();
}

void MessageInputTextEditingController::paintDocument(QTextDocument *document)
{
    delete m_highlighter.data();
    m_painted = false;
    if (document)
        m_highlighter = new FormatHighlighter(document);
    repaint();
}

void MessageInputTextEditingController::setManager(MessageInputFormatManager *manager)
{
    if (m_manager == manager)
        return;
    disconnect(m_treeConnection);
    m_manager = manager;
    if (manager)
        m_treeConnection = connect(manager, &MessageInputFormatManager::treeChanged, this,
                                   &MessageInputTextEditingController::repaint);
    emit managerChanged();
    repaint();
}

void MessageInputTextEditingController::setLinkColor(const QColor &color)
{
    if (m_linkColor == color)
        return;
    m_linkColor = color;
    emit linkColorChanged();
    repaint();
}

void MessageInputTextEditingController::setBaseFontSize(qreal size)
{
    if (qFuzzyCompare(m_baseFontSize, size))
        return;
    m_baseFontSize = size;
    emit baseFontSizeChanged();
    repaint();
}

void MessageInputTextEditingController::edited(const QString &text, int selectionStart, int selectionEnd)
{
    if (!m_manager)
        return;
    m_manager->updateSelection(selectionStart, selectionEnd);
    m_manager->onTextChange(text);
    // A tree read from HTML arrives without a signal, with its text.
    if (m_manager->revision() != m_paintedRevision)
        repaint();
}

bool MessageInputTextEditingController::tapAt(int position)
{
    return m_manager && m_manager->toggleSpoilerAt(position);
}

bool MessageInputTextEditingController::isSpoilerAt(int position) const
{
    return m_manager && m_manager->isSpoilerAt(position);
}

void MessageInputTextEditingController::repaint()
{
    if (!m_highlighter)
        return;
    // Laying formats over the document makes the area report its text
    // again; the revision tells that nothing is left to paint then.
    m_paintedRevision = m_manager ? m_manager->revision() : 0;
    std::vector<StyledRun> runs;
    if (m_manager && !m_manager->isRegular()) {
        static const QTextCharFormat emoji = emojiFormat();
        const RunContext context{m_manager->text(), m_linkColor, m_baseFontSize, emoji, &runs};
        int position = 0;
        collectRuns(context, m_manager->formatStyles(), position, QTextCharFormat(), false);
    }
    // Plain text keeps the area's ordinary painting: nothing to lay over,
    // nothing to clear after the first time.
    const bool painted = !runs.empty();
    if (!painted && !m_painted)
        return;
    m_painted = painted;
    m_highlighter->setRuns(std::move(runs));
    m_highlighter->rehighlight();
}

} // namespace quelt::chat
