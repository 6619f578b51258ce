/*
 * Writes message runs, blocks and tables into a QTextDocument, then answers questions about the
 * result: links and spoilers under a point, rectangles, decorations and copied text. The filling
 * side marks character and block formats with custom properties, and the query side reads most of
 * its answers back from those marks, so no table is kept beside the document. Geometry comes from
 * the document's own layout, so it holds only for the text width the document has at the time of
 * the call.
 */
#include "MessageTextDocument.h"

#include "EmojiTextSpans.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <cmath>
#include <map>

namespace quelt {

namespace {

// Each id must stay distinct, since the queries tell formats apart by them alone. The offset 3 is
// taken by `kColumnStartsProperty` further down.
constexpr int kSpoilerProperty = QTextFormat::UserProperty + 1;
constexpr int kReservedProperty = QTextFormat::UserProperty + 2;
constexpr int kCodeProperty = QTextFormat::UserProperty + 4;

// The order of the steps matters: the link branch comes after the style flags and overrides
// colour, weight and underline. A bold run that is a mention therefore ends at normal weight in
// the link colour.
QTextCharFormat formatOf(const MessageRun &run, const MessageTextStyle &style)
{
    // Only what differs from the document's default font is set: lighter
    // formats lay out faster.
    QTextCharFormat format;
    if (run.has(MessageRun::Code)) {
        format.setFontFamilies(QStringList{style.codeFont.family()});
        // A QFont sized in points reports a pixel size of -1. The size is then left out, and the
        // document's default size applies.
        if (style.codeFont.pixelSize() > 0)
            format.setProperty(QTextFormat::FontPixelSize, style.codeFont.pixelSize());
    }
    if (run.has(MessageRun::Bold))
        format.setFontWeight(QFont::Bold);
    if (run.has(MessageRun::Italic))
        format.setFontItalic(true);
    format.setForeground(run.color.isValid() ? run.color : style.text);
    if (run.background.isValid())
        format.setBackground(run.background);
    // Inline code sits on a rounded chip the view draws under it.
    if (run.has(MessageRun::Code))
        format.setProperty(kCodeProperty, true);
    if (run.has(MessageRun::Underline)) {
        format.setFontUnderline(true);
        format.setUnderlineColor(style.text);
    }
    if (run.has(MessageRun::Strike))
        format.setFontStrikeOut(true);
    if (run.has(MessageRun::Superscript))
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (run.has(MessageRun::Subscript))
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (!run.href.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(run.href);
        format.setForeground(style.link);
        if (style.mentions.isMention(run.href)) {
            // Mentions: the link colour at regular weight, never underlined.
            format.setFontWeight(QFont::Normal);
            format.setFontUnderline(false);
        } else {
            format.setFontUnderline(true);
            format.setUnderlineColor(style.link);
        }
    }
    // Spoiler numbers start at 0, so absence is told by the property being missing and not by its
    // value.
    if (run.spoiler >= 0)
        format.setProperty(kSpoilerProperty, run.spoiler);
    return format;
}

// Built once, on the first call. A later change of the emoji style does not reach the list.
const QStringList &emojiFamilies()
{
    static const QStringList families = [] {
        const EmojiTextStyle emoji = getEmojiTextStyle();
        return QStringList{emoji.fontFamily} + emoji.fontFamilyFallback;
    }();
    return families;
}

// Splits the text where emojis begin and end. An emoji span starts from a copy of the run's
// format, so it keeps the link, spoiler and code marks and differs only in its font.
void insertRun(QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    for (const EmojiTextSpan &span : getFormattedEmojisTextSpans(text)) {
        if (!span.emoji) {
            cursor.insertText(span.text, format);
            continue;
        }
        QTextCharFormat emojiFormat = format;
        emojiFormat.setFontFamilies(emojiFamilies());
        // Joined emoji sequences need shaping, also in long texts.
        emojiFormat.setFontStyleStrategy(QFont::PreferDefault);
        cursor.insertText(span.text, emojiFormat);
    }
}

// Walks the fragments of the block that holds the position, each taken as a half-open range. A
// position at the end of a block lies in no fragment and gives an empty format, which carries none
// of the custom properties.
QTextCharFormat charFormatAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return {};
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (position >= fragment.position() && position < fragment.position() + fragment.length())
            return fragment.charFormat();
    }
    return {};
}

void setDefaultFont(QTextDocument &document, const MessageTextStyle &style)
{
    QFont font = style.font;
    // The flag is added to the font's strategy, so the hints already set there stay.
    if (style.preferNoShaping)
        font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    // Setting the default font makes the document lay out again, so an equal font is not set
    // twice.
    if (document.defaultFont() != font)
        document.setDefaultFont(font);
}

// With an exact hit, a point beside the text gives -1 and not the nearest character.
int hitPosition(const QTextDocument &document, QPointF point)
{
    auto *layout = document.documentLayout();
    return layout ? layout->hitTest(point, Qt::ExactHit) : -1;
}

} // namespace

// A single text goes through `fillGroup` as a group of one block, so line breaks and the reserved
// room are handled in one place.
void MessageTextDocument::fill(QTextDocument &document, const MessageRuns &runs, const MessageTextStyle &style)
{
    MessageBlock block;
    block.runs = runs;
    fillGroup(document, {block}, 0, 0, style);
}

// `last` is inclusive and is cut at the end of `blocks`. Every message block becomes exactly one
// text block, in the same order; `decorations` pairs the two by counting and depends on this.
void MessageTextDocument::fillGroup(QTextDocument &document, const MessageBlocks &blocks, int first, int last,
                                    const MessageTextStyle &style)
{
    // Read-only text: no undo history to record.
    document.setUndoRedoEnabled(false);
    if (!document.isEmpty())
        document.clear();
    document.setDocumentMargin(0);
    setDefaultFont(document, style);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (int i = first; i <= last && i < blocks.size(); ++i) {
        const MessageBlock &block = blocks[i];
        QTextBlockFormat blockFormat;
        // With the default indents, a block at quote depth 1 and list depth 2 starts at 1 * 18 + 2
        // * 24 = 66. `decorations` computes the same sum to place markers, so both must change
        // together.
        blockFormat.setLeftMargin(block.quoteDepth * style.quoteIndent + block.listDepth * style.listIndent);
        if (i > first)
            blockFormat.setTopMargin(style.blockSpacing);
        // An empty document already holds one block. The first message block reuses it; inserting
        // instead would leave a blank line on top and shift the pairing in `decorations` by one.
        if (i == first)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat);
        MessageTextStyle blockStyle = style;
        // Levels count from 1 and the list from 0: level 2 reads `headingFonts[1]`. A level beyond
        // the list keeps the body font.
        if (block.kind == MessageBlock::Kind::Heading && block.level >= 1 && block.level <= style.headingFonts.size())
            blockStyle.font = style.headingFonts[block.level - 1];
        // Decided by the font and not by the kind: a heading whose font equals the body font is
        // written like body text.
        const bool heading = blockStyle.font != style.font;
        for (const MessageRun &run : block.runs) {
            QTextCharFormat format = formatOf(run, blockStyle);
            // The document's default font is the body font, so a heading's font has to be set on
            // every run. This comes after `formatOf` and replaces the family and size of inline
            // code too, which keeps its chip mark.
            if (heading) {
                format.setFontFamilies(QStringList{blockStyle.font.family()});
                format.setProperty(QTextFormat::FontPixelSize, blockStyle.font.pixelSize());
                if (!run.has(MessageRun::Bold))
                    format.setFontWeight(blockStyle.font.weight());
                format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
                format.setFontLetterSpacing(blockStyle.font.letterSpacing());
            }
            // A block's text holds no paragraph break of its own.
            QString text = run.text;
            // `insertText` starts a new block at a newline or U+2029. U+2028 breaks the line but
            // stays inside the block, which keeps one text block per message block.
            text.replace(QLatin1Char('\n'), QChar(0x2028));
            text.replace(QChar(0x2029), QChar(0x2028));
            insertRun(cursor, text, format);
        }
    }
    if (style.reserveWidth > 0) {
        // Invisible non-breaking spaces as wide as the info line; the space
        // before them lets the whole room move to a new line.
        QTextCharFormat reserved;
        reserved.setForeground(Qt::transparent);
        // The mark lets `textBetween` leave this room out of copied text.
        reserved.setProperty(kReservedProperty, true);
        const QFontMetricsF metrics(style.font);
        // At least 1, so that a font without a width for this character cannot cause a division by
        // zero below.
        const qreal space = std::max<qreal>(1, metrics.horizontalAdvance(QChar(0x00A0)));
        // Rounded up so the room is never narrower than asked: a width of 50 with spaces of 4
        // gives 12.5, so 13 spaces, 52 wide.
        const int count = int(std::ceil(style.reserveWidth / space));
        cursor.insertText(QStringLiteral(" ") + QString(count, QChar(0x00A0)), reserved);
    }
    cursor.endEditBlock();
}

namespace {

// Shared by `fillTable`, which spaces the text with it, and `tableLines`, which finds the column
// lines from it.
constexpr qreal kCellPaddingX = 8;
constexpr qreal kCellPaddingY = 6;
// Sits on the block format of the table's rows and holds where each column starts, measured from
// the row's left margin.
constexpr int kColumnStartsProperty = QTextFormat::UserProperty + 3;

// The font a run will be drawn with, used for measuring only. It has to agree with `formatOf`: a
// difference in family, size, weight or slant would make the columns too narrow or too wide for
// their text.
QFont runFont(const MessageRun &run, const MessageTextStyle &style, bool bold)
{
    QFont font = run.has(MessageRun::Code) ? style.codeFont : style.font;
    // Matches `formatOf`, which sets no size in this case and so leaves the code at the body's
    // size.
    if (run.has(MessageRun::Code) && style.codeFont.pixelSize() <= 0)
        font.setPixelSize(style.font.pixelSize());
    if (bold || run.has(MessageRun::Bold))
        font.setWeight(QFont::Bold);
    if (run.has(MessageRun::Italic))
        font.setItalic(true);
    return font;
}

} // namespace

// Works in two passes: the first measures all cells to find the tab stops, the second writes each
// row as one block with tabs between its cells. The first row sets the number of columns; further
// cells in longer rows are dropped, and an empty first row leaves the document empty.
void MessageTextDocument::fillTable(QTextDocument &document, const MessageBlock &table, const MessageTextStyle &style)
{
    document.setUndoRedoEnabled(false);
    if (!document.isEmpty())
        document.clear();
    document.setDocumentMargin(0);
    setDefaultFont(document, style);
    const int columns = table.rows.isEmpty() ? 0 : int(table.rows.front().size());
    if (columns == 0)
        return;
    // Each column as wide as its widest cell. Fonts differ only in code,
    // weight and slant: one set of metrics each.
    std::map<int, QFontMetricsF> metrics;
    const auto metricsOf = [&](const MessageRun &run, bool head) -> const QFontMetricsF & {
        // One bit each for code (1), bold (2) and italic (4), so a bold italic run has key 6 and
        // at most eight metrics are made. A run in the head row counts as bold.
        const int key = (run.has(MessageRun::Code) ? 1 : 0) | ((head || run.has(MessageRun::Bold)) ? 2 : 0) |
                        (run.has(MessageRun::Italic) ? 4 : 0);
        auto found = metrics.find(key);
        if (found == metrics.end())
            found = metrics.emplace(key, QFontMetricsF(runFont(run, style, head))).first;
        return found->second;
    };
    QList<qreal> widths(columns, 0);
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const bool head = r == 0 && table.headerRow;
        for (int c = 0; c < columns && c < table.rows[r].size(); ++c) {
            qreal width = 0;
            for (const MessageRun &run : table.rows[r][c]) {
                QString text = run.text;
                // The same replacement is made when the cell is written, so the measured text is
                // the written one.
                text.replace(QChar(0x2028), QLatin1Char(' '));
                width += metricsOf(run, head).horizontalAdvance(text);
            }
            // Rounded up to whole pixels, so a cell 40.2 wide makes its column at least 41 and its
            // text does not run past the next tab stop.
            widths[c] = std::max(widths[c], std::ceil(width));
        }
    }
    // The last row's padding below, as the frame's: a block's bottom
    // margin at the end of a document is not counted in its height.
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setBottomMargin(kCellPaddingY);
    document.rootFrame()->setFrameFormat(frame);
    QList<QTextOption::Tab> tabs;
    // The first entry stands for the first column, which has no line on its left; `tableLines`
    // skips it.
    QVariantList starts{0.0};
    qreal x = 0;
    // The last column needs no tab stop after it, so its width is not used here.
    for (int c = 0; c + 1 < columns; ++c) {
        // Tabs count from the row's left margin. With columns 40 and 60 wide, the first stop is 40
        // + 16 = 56 and the second 56 + 60 + 16 = 132; the columns start one padding earlier, at
        // 48 and 124.
        x += widths[c] + 2 * kCellPaddingX;
        tabs.append(QTextOption::Tab(x, QTextOption::LeftTab));
        starts.append(x - kCellPaddingX);
    }
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        QTextBlockFormat row;
        row.setLeftMargin(kCellPaddingX);
        row.setRightMargin(kCellPaddingX);
        // Adjacent margins of blocks collapse: rows after the first carry
        // both paddings above them.
        row.setTopMargin(r == 0 ? kCellPaddingY : 2 * kCellPaddingY);
        row.setBottomMargin(0);
        row.setTabPositions(tabs);
        // Every row gets the list, though `tableLines` reads it from the first one only.
        row.setProperty(kColumnStartsProperty, starts);
        if (r == 0)
            cursor.setBlockFormat(row);
        else
            cursor.insertBlock(row);
        const bool head = r == 0 && table.headerRow;
        for (int c = 0; c < columns; ++c) {
            // Written even when the row has no such cell, so a short row holds as many tabs as a
            // full one.
            if (c > 0)
                cursor.insertText(QStringLiteral("\t"), QTextCharFormat());
            if (c >= table.rows[r].size())
                continue;
            // Each run is copied because the head row's weight and the line breaks are changed
            // here, while the table itself stays as it was.
            for (MessageRun run : table.rows[r][c]) {
                if (head)
                    run.styles |= MessageRun::Bold;
                run.text.replace(QChar(0x2028), QLatin1Char(' '));
                insertRun(cursor, run.text, formatOf(run, style));
            }
        }
    }
    cursor.endEditBlock();
}

// Expects a document filled by `fillTable`, where each block is one row. The lines between rows
// come first in the list, then those between columns, each a rectangle one pixel thick.
QList<QRectF> MessageTextDocument::tableLines(const QTextDocument &document)
{
    QList<QRectF> lines;
    auto *layout = document.documentLayout();
    if (!layout)
        return lines;
    // Asking for the size also makes the layout finish, so the line positions read below are
    // there.
    const QSizeF size = layout->documentSize();
    const qreal width = std::max(size.width(), document.idealWidth());
    // Rows: one line between each pair, halfway between their texts.
    const auto textTop = [](const QTextBlock &block) {
        const QTextLayout *text = block.layout();
        return text && text->lineCount() ? text->position().y() + text->lineAt(0).y() : 0.0;
    };
    const auto textBottom = [](const QTextBlock &block) {
        const QTextLayout *text = block.layout();
        if (!text || !text->lineCount())
            return 0.0;
        const QTextLine last = text->lineAt(text->lineCount() - 1);
        return text->position().y() + last.y() + last.height();
    };
    // Starts at the second row and looks back at the one before. If that text ends at 26 and this
    // one begins at 38, the line lies at 32, one padding of 6 from both.
    for (QTextBlock block = document.begin().next(); block.isValid(); block = block.next())
        lines.append(QRectF(0, std::round((textBottom(block.previous()) + textTop(block)) / 2), width, 1));
    const QVariantList starts = document.begin().blockFormat().property(kColumnStartsProperty).toList();
    // The starts count from the row's left margin, so the margin is added back: a start of 48 puts
    // the line at 56, halfway between the two columns' padding.
    for (qsizetype c = 1; c < starts.size(); ++c)
        lines.append(QRectF(kCellPaddingX + starts[c].toReal(), 0, 1, size.height()));
    return lines;
}

// Pairs text blocks with message blocks by walking both at once, so `first` and `last` must be the
// ones given to `fillGroup`. Markers come first in the result, then the quote bars, level by
// level.
QList<TextDecoration> MessageTextDocument::decorations(const QTextDocument &document, const MessageBlocks &blocks,
                                                      int first, int last, const MessageTextStyle &style)
{
    QList<TextDecoration> out;
    auto *layout = document.documentLayout();
    if (!layout)
        return out;
    (void)layout->documentSize();
    struct Placed {
        const MessageBlock *block;
        QRectF rect;
        qreal firstLineHeight;
    };
    QList<Placed> placed;
    int i = first;
    for (QTextBlock text = document.begin(); text.isValid() && i <= last && i < blocks.size(); text = text.next(), ++i) {
        const QTextLayout *lines = text.layout();
        // A block without lines gets no place, but the loop still moves both sides on, so the
        // pairing holds.
        if (!lines || lines->lineCount() == 0)
            continue;
        // Lines carry the block's margins; the layout's position its place.
        const QPointF origin = lines->position();
        const QTextLine firstLine = lines->lineAt(0);
        const QTextLine lastLine = lines->lineAt(lines->lineCount() - 1);
        const qreal top = origin.y() + firstLine.y();
        const qreal bottom = origin.y() + lastLine.y() + lastLine.height();
        // Measured from the first line's top to the last line's bottom, so the spacing above the
        // block is not part of it.
        placed.append({&blocks[i], QRectF(0, top, document.textWidth(), bottom - top), firstLine.height()});
    }
    for (const Placed &p : placed) {
        if (p.block->marker.isEmpty())
            continue;
        TextDecoration marker;
        // A negative `checkbox` means a plain marker; 1 is a ticked box and 0 an empty one.
        marker.kind = p.block->checkbox >= 0 ? TextDecoration::Kind::Checkbox : TextDecoration::Kind::Marker;
        const qreal left = p.block->quoteDepth * style.quoteIndent + p.block->listDepth * style.listIndent;
        // The marker fills the last list indent before the text. At quote depth 1 and list depth 1
        // the text starts at 42 and the marker takes 18 to 42. It is one line high, so it stays
        // beside the first line of a longer block.
        marker.rect = QRectF(left - style.listIndent, p.rect.top(), style.listIndent, p.firstLineHeight);
        marker.text = p.block->marker;
        marker.checked = p.block->checkbox == 1;
        out.append(marker);
    }
    // One bar per quote level along each run of blocks inside that level.
    int deepest = 0;
    for (const Placed &p : placed)
        deepest = std::max(deepest, p.block->quoteDepth);
    // For blocks with quote depths 1, 2, 2, 1, level 0 gives one bar along all four and level 1 a
    // second bar, 18 further right by default, along the middle two.
    for (int level = 0; level < deepest; ++level) {
        qsizetype at = 0;
        while (at < placed.size()) {
            if (placed[at].block->quoteDepth <= level) {
                ++at;
                continue;
            }
            qsizetype end = at;
            // Blocks that follow each other inside the level share one bar, which also covers the
            // spacing between them.
            while (end + 1 < placed.size() && placed[end + 1].block->quoteDepth > level)
                ++end;
            TextDecoration bar;
            bar.kind = TextDecoration::Kind::QuoteBar;
            const qreal top = placed[at].rect.top();
            bar.rect = QRectF(level * style.quoteIndent, top, 2, placed[end].rect.bottom() - top);
            out.append(bar);
            at = end + 1;
        }
    }
    return out;
}

QString MessageTextDocument::linkAt(const QTextDocument &document, QPointF point)
{
    auto *layout = document.documentLayout();
    return layout ? layout->anchorAt(point) : QString();
}

// Gives -1 both when no text lies under the point and when the text there belongs to no spoiler.
int MessageTextDocument::spoilerAt(const QTextDocument &document, QPointF point)
{
    const int position = hitPosition(document, point);
    if (position < 0)
        return -1;
    const QTextCharFormat format = charFormatAt(document, position);
    return format.hasProperty(kSpoilerProperty) ? format.intProperty(kSpoilerProperty) : -1;
}

QList<int> MessageTextDocument::spoilers(const QTextDocument &document)
{
    QList<int> found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Bold text or an emoji inside a spoiler splits it into several fragments; the check
            // lists it once, at its first place.
            if (format.hasProperty(kSpoilerProperty) && !found.contains(format.intProperty(kSpoilerProperty)))
                found.append(format.intProperty(kSpoilerProperty));
        }
    }
    return found;
}

namespace {

// One rectangle per line over the runs whose format `matches`; neighbouring
// runs on one line make one rectangle.
template <typename Matches>
QList<QRectF> rectsWhere(const QTextDocument &document, Matches matches)
{
    QList<QRectF> rects;
    // Lines exist once the document is laid out.
    auto *layout = document.documentLayout();
    if (!layout)
        return rects;
    (void)layout->documentSize();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout *text = block.layout();
        if (!text)
            continue;
        const QPointF origin = text->position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!matches(fragment.charFormat()))
                continue;
            // Fragment positions count from the start of the document, line positions from the
            // start of their block.
            const int from = fragment.position() - block.position();
            const int to = from + fragment.length();
            for (int i = 0; i < text->lineCount(); ++i) {
                const QTextLine line = text->lineAt(i);
                // The part of the fragment on this line. A fragment from 5 to 20 over lines
                // starting at 0 and 12 gives 5 to 12 on the first and 12 to 20 on the second.
                const int lineFrom = std::max(from, line.textStart());
                const int lineTo = std::min(to, line.textStart() + line.textLength());
                if (lineFrom >= lineTo)
                    continue;
                const qreal x1 = line.cursorToX(lineFrom);
                const qreal x2 = line.cursorToX(lineTo);
                // In right-to-left text the later position has the smaller x, so the edges are put
                // in order here.
                QRectF rect(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height());
                // Only the latest rectangle is compared, which works because fragments come in
                // text order. Code with a bold word in it is three fragments but makes one chip
                // per line.
                if (!rects.isEmpty() && qFuzzyCompare(rects.back().y(), rect.y()) &&
                    std::abs(rects.back().right() - rect.left()) < 0.5)
                    rects.back() = rects.back().united(rect);
                else
                    rects.append(rect);
            }
        }
    }
    return rects;
}

} // namespace

QList<QRectF> MessageTextDocument::spoilerRects(const QTextDocument &document, int spoiler)
{
    return rectsWhere(document, [spoiler](const QTextCharFormat &format) {
        // `intProperty` gives 0 for a missing property, which would pass for spoiler 0, so its
        // presence is checked first.
        return format.hasProperty(kSpoilerProperty) && format.intProperty(kSpoilerProperty) == spoiler;
    });
}

QList<QRectF> MessageTextDocument::codeRects(const QTextDocument &document)
{
    return rectsWhere(document, [](const QTextCharFormat &format) { return format.hasProperty(kCodeProperty); });
}

// Positions count through the whole document, may come in either order, and `end` itself is not
// included. Tabs are kept, so cells copied from a table stay separated by them.
QString MessageTextDocument::textBetween(const QTextDocument &document, int start, int end, const QList<int> &revealed)
{
    if (start > end)
        std::swap(start, end);
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.position() > end)
            break;
        // A break is added when the block's start lies after `start` and up to `end`. With a
        // second block at 6, selecting 2 to 6 ends with a break, while 6 to 9 begins without one.
        if (block != document.begin() && block.position() > start && block.position() <= end)
            out += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(kReservedProperty))
                continue;
            if (format.hasProperty(kSpoilerProperty) && !revealed.contains(format.intProperty(kSpoilerProperty)))
                continue;
            out += fragment.text().mid(from - fragment.position(), to - from);
        }
    }
    // Turns the line breaks made in `fillGroup` back. Non-breaking spaces become plain ones,
    // including those the message itself held.
    out.replace(QChar(0x2028), QLatin1Char('\n'));
    out.replace(QChar(0x00A0), QLatin1Char(' '));
    return out;
}

} // namespace quelt
