#include "MessageInputTextEditingController.h"

#include <EmojiTextSpans.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <QScopedValueRollback>

#include <algorithm>
#include <vector>

namespace quelt::chat {

namespace {

struct StyledRun {
    int start = 0;
    int end = 0;
    QTextCharFormat format;
};

// A heading's characters and the line height of its lines, in percent of
// the natural line height.
struct HeadingRun {
    int start = 0;
    int end = 0;
    int lineHeight = 100;
};

// A text of more than this many characters is large. Qt's TextEdit builds
// scene nodes only for the blocks in view when it observes its viewport, and
// it turns that on only when its text property is set to more than this many
// characters (the same figure as Qt's own). Text that arrives by typing or
// pasting never goes through that property, so without this every key
// rebuilt the nodes of the whole document.
constexpr int kLargeTextCharacters = 10000;

bool isLarge(const QTextDocument *document) { return document->characterCount() > kLargeTextCharacters; }

// Whether a line reads the same without OpenType shaping: Latin, Greek and
// Cyrillic letters, digits and punctuation, without combining marks, joiners,
// variation selectors or emoji (which need the font's substitution and
// positioning rules to look right). Shaping such lines only adds ligatures
// and finer kerning.
bool readsWithoutShaping(QStringView text)
{
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x0300)
            continue;
        if (unit >= 0x0370 && unit <= 0x052F && !(unit >= 0x0483 && unit <= 0x0489))
            continue;
        return false;
    }
    return true;
}

QTextCharFormat unshaped(QTextCharFormat format)
{
    format.setFontStyleStrategy(QFont::PreferNoShaping);
    return format;
}

} // namespace

// A run as laid over one block: offsets within the block.
struct BlockRun {
    int from = 0;
    int to = 0;
    QTextCharFormat format;

    bool operator==(const BlockRun &) const = default;
};

// What the highlighter last laid over a block.
class BlockPaint : public QTextBlockUserData {
public:
    std::vector<BlockRun> runs;
};

// Lays the tree's character formats over the document, block by block,
// without touching the document's own contents or undo history.
//
// New runs are laid only over the blocks whose runs differ from those they
// carry: asking a block again lays out the document from that block on, so
// asking every block of a long text took seconds per key.
//
// In a large text, lines that read the same without shaping are laid out
// without it: shaping a megabyte took most of a paste's time. Each line is
// judged when its text changes; lines that the text's growing or shrinking
// past the size did not touch keep how they were laid out.
class FormatHighlighter : public QSyntaxHighlighter {
public:
    explicit FormatHighlighter(QTextDocument *document)
        : QSyntaxHighlighter(document)
    {
    }

    // `runs` are in the order of the text and do not overlap.
    void setRuns(std::vector<StyledRun> runs)
    {
        m_runs = std::move(runs);
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            const auto *paint = dynamic_cast<const BlockPaint *>(block.userData());
            const std::vector<BlockRun> wanted = runsOver(block.position(), block.length() - 1);
            if (paint ? paint->runs != wanted : !wanted.empty())
                rehighlightBlock(block);
        }
    }

protected:
    void highlightBlock(const QString &text) override
    {
        auto *paint = dynamic_cast<BlockPaint *>(currentBlockUserData());
        if (!paint) {
            paint = new BlockPaint;
            setCurrentBlockUserData(paint);
        }
        paint->runs = runsOver(currentBlock().position(), int(text.size()));
        const bool plain = isLarge(document()) && readsWithoutShaping(text);
        if (plain)
            setFormat(0, int(text.size()), unshaped(QTextCharFormat()));
        for (const BlockRun &run : paint->runs)
            setFormat(run.from, run.to - run.from, plain ? unshaped(run.format) : run.format);
    }

private:
    std::vector<BlockRun> runsOver(int blockStart, int length) const
    {
        const int blockEnd = blockStart + length;
        std::vector<BlockRun> over;
        auto run = std::upper_bound(m_runs.cbegin(), m_runs.cend(), blockStart,
                                    [](int position, const StyledRun &r) { return position < r.end; });
        for (; run != m_runs.cend() && run->start < blockEnd; ++run) {
            const int from = std::max(run->start, blockStart);
            const int to = std::min(run->end, blockEnd);
            if (from < to)
                over.push_back(BlockRun{from - blockStart, to - blockStart, run->format});
        }
        return over;
    }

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
    std::vector<HeadingRun> *headings = nullptr;
};

int headingLineHeight(FormatStyleType type)
{
    switch (type) {
    case FormatStyleType::h1: return 250;
    case FormatStyleType::h2: return 200;
    case FormatStyleType::h3: return 170;
    default: return 0;
    }
}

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
        if (const int lineHeight = headingLineHeight(node.style().type); lineHeight > 0 && context.headings)
            context.headings->push_back(HeadingRun{position, position + node.length(), lineHeight});
        QTextCharFormat format = inherited;
        format.merge(styleFormat(node.style(), context.linkColor, context.baseSize));
        collectRuns(context, node.children(), position, format, true);
    }
}

int wantedLineHeight(const QTextBlock &block, const std::vector<HeadingRun> &headings)
{
    const int start = block.position();
    const int end = start + block.length() - 1;
    int wanted = 100;
    for (const HeadingRun &heading : headings) {
        if (heading.start < end && heading.end > start)
            wanted = std::max(wanted, heading.lineHeight);
    }
    return wanted;
}

int currentLineHeight(const QTextBlockFormat &format)
{
    if (!format.hasProperty(QTextFormat::LineHeight)
        || format.lineHeightType() != QTextBlockFormat::ProportionalHeight)
        return 100;
    return int(std::lround(format.lineHeight()));
}

// Sets the line height of every block from the headings over it, as one
// edit block. Returns whether anything changed. A document with no history
// at all (a text just put in) takes the change outside the history.
bool applyLineHeights(QTextDocument *document, const std::vector<HeadingRun> &headings)
{
    QTextCursor cursor(document);
    bool editing = false;
    bool undoPaused = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int wanted = wantedLineHeight(block, headings);
        QTextBlockFormat format = block.blockFormat();
        if (currentLineHeight(format) == wanted)
            continue;
        if (!editing) {
            if (document->isUndoRedoEnabled() && document->availableUndoSteps() == 0
                && document->availableRedoSteps() == 0) {
                document->setUndoRedoEnabled(false);
                undoPaused = true;
            }
            cursor.beginEditBlock();
            editing = true;
        }
        if (wanted == 100) {
            format.clearProperty(QTextFormat::LineHeight);
            format.clearProperty(QTextFormat::LineHeightType);
        } else {
            format.setLineHeight(wanted, QTextBlockFormat::ProportionalHeight);
        }
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
    }
    if (editing)
        cursor.endEditBlock();
    if (undoPaused)
        document->setUndoRedoEnabled(true);
    return editing;
}

// The text item whose document this is, if a Qt Quick one.
QQuickItem *areaOf(QQuickTextDocument *document)
{
    return document ? qobject_cast<QQuickItem *>(document->parent()) : nullptr;
}

} // namespace

MessageInputTextEditingController::MessageInputTextEditingController(QObject *parent)
    : QObject(parent)
{
    m_pasteTimer.setInterval(0);
    connect(&m_pasteTimer, &QTimer::timeout, this, &MessageInputTextEditingController::pasteNextPiece);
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
    m_hadHeadings = false;
    m_lineHeightSteps.clear();
    disconnect(m_undoConnection);
    disconnect(m_sizeConnection);
    if (document && document->textDocument()) {
        QTextDocument *text = document->textDocument();
        m_highlighter = new FormatHighlighter(text);
        m_sizeConnection = connect(text, &QTextDocument::contentsChanged, this, [this, text] { followSize(text); });
        followSize(text);
        // A step of the user's own cuts off every step above it.
        m_undoConnection = connect(text, &QTextDocument::undoCommandAdded, this, [this, text] {
            if (m_settingLineHeights)
                return;
            const int steps = text->availableUndoSteps();
            m_lineHeightSteps.removeIf([steps](const auto &step) { return step.key() >= steps; });
        });
    }
    emit documentChanged();
    repaint();
}

void MessageInputTextEditingController::followSize(QTextDocument *document)
{
    const bool large = isLarge(document);
    if (QQuickItem *area = areaOf(m_document); area && area->flags().testFlag(QQuickItem::ItemObservesViewport) != large)
        area->setFlag(QQuickItem::ItemObservesViewport, large);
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

QString MessageInputTextEditingController::clipboardText() const
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

void MessageInputTextEditingController::pasteInPieces(QQuickItem *area, const QString &text, int at, int pieceSize)
{
    if (!area || text.isEmpty() || pasting())
        return;
    m_pasteArea = area;
    m_pasteRest = text;
    m_pasteFrom = 0;
    m_pasteAt = at;
    m_pieceSize = std::max(pieceSize, 2);
    emit pastingChanged();
    pasteNextPiece();
    m_pasteTimer.start();
}

void MessageInputTextEditingController::pasteNextPiece()
{
    const int length = pastePieceLength(m_pasteRest, int(m_pasteFrom), m_pieceSize);
    if (m_pasteArea && length > 0) {
        QMetaObject::invokeMethod(m_pasteArea, "insert", Q_ARG(int, m_pasteAt),
                                  Q_ARG(QString, m_pasteRest.mid(m_pasteFrom, length)));
        m_pasteAt += length;
        m_pasteFrom += length;
        m_pasteArea->setProperty("cursorPosition", m_pasteAt);
    }
    if (!m_pasteArea || m_pasteFrom >= m_pasteRest.size()) {
        m_pasteTimer.stop();
        m_pasteRest.clear();
        m_pasteFrom = 0;
        emit pastingChanged();
    }
}

int MessageInputTextEditingController::pastePieceLength(const QString &text, int from, int size)
{
    const int left = int(text.size()) - from;
    if (left <= size)
        return std::max(left, 0);
    int length = std::max(size, 2);
    const QChar last = text.at(from + length - 1);
    if (last.isHighSurrogate() || (last == QLatin1Char('\r') && text.at(from + length) == QLatin1Char('\n')))
        --length;
    return length;
}

void MessageInputTextEditingController::undoLineHeights()
{
    QTextDocument *document = m_highlighter ? m_highlighter->document() : nullptr;
    if (!document)
        return;
    while (document->isUndoAvailable() && m_lineHeightSteps.contains(document->availableUndoSteps()))
        document->undo();
}

void MessageInputTextEditingController::redoLineHeights()
{
    QTextDocument *document = m_highlighter ? m_highlighter->document() : nullptr;
    if (!document)
        return;
    for (bool more = true; more && document->isRedoAvailable();) {
        const int steps = document->availableUndoSteps();
        more = std::any_of(m_lineHeightSteps.cbegin(), m_lineHeightSteps.cend(),
                           [steps](int before) { return before == steps; });
        if (more)
            document->redo();
    }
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
    // Setting line heights changes the document, which reports its text
    // again; that report must not paint over a paint in progress.
    if (!m_highlighter || m_repainting)
        return;
    const QScopedValueRollback<bool> guard(m_repainting, true);
    // Laying formats over the document makes the area report its text
    // again; the revision tells that nothing is left to paint then.
    m_paintedRevision = m_manager ? m_manager->revision() : 0;
    std::vector<StyledRun> runs;
    std::vector<HeadingRun> headings;
    if (m_manager && !m_manager->isRegular()) {
        static const QTextCharFormat emoji = emojiFormat();
        const RunContext context{m_manager->text(), m_linkColor, m_baseFontSize, emoji, &runs, &headings};
        int position = 0;
        collectRuns(context, m_manager->formatStyles(), position, QTextCharFormat(), false);
    }
    if (QTextDocument *document = m_highlighter->document(); document && (!headings.empty() || m_hadHeadings)) {
        m_settingLineHeights = true;
        const int before = document->availableUndoSteps();
        if (applyLineHeights(document, headings) && document->availableUndoSteps() > before)
            m_lineHeightSteps.insert(document->availableUndoSteps(), before);
        m_settingLineHeights = false;
    }
    m_hadHeadings = !headings.empty();
    // Plain text keeps the area's ordinary painting: nothing to lay over,
    // nothing to clear after the first time.
    const bool painted = !runs.empty();
    if (!painted && !m_painted)
        return;
    m_painted = painted;
    m_highlighter->setRuns(std::move(runs));
}

} // namespace quelt::chat
