#pragma once

#include "MessageBlocks.h"
#include "MessageTextRendering.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>

class QTextDocument;

namespace quelt {

// The look of one block's text.
struct MessageTextStyle {
    QFont font;
    QColor text;
    QColor link;
    QColor codeBackground;
    QFont codeFont;
    MentionPrefixes mentions;
    // Width kept free at the end of the last line for the info line drawn
    // over it; 0 for none.
    qreal reserveWidth = 0;
    // Spoilers shown as they are.
    QList<int> revealed;
    // Levels 1 to 6; the body font where missing.
    QList<QFont> headingFonts;
    // Between the blocks of a group.
    qreal blockSpacing = 0;
    // Long texts skip the cosmetic shaping of simple scripts (kerning and
    // ligatures of Latin text): laying out tens of kilobytes then costs
    // half. Scripts that need shaping, and emojis, are shaped still.
    bool preferNoShaping = false;
    // Left indent per quote and per list level.
    qreal quoteIndent = 18;
    qreal listIndent = 24;
};

// What the view draws beside a group's text: list markers and task boxes
// left of their block, and one bar per quote level along its blocks.
struct TextDecoration {
    enum class Kind { Marker, Checkbox, QuoteBar };
    Kind kind = Kind::Marker;
    QRectF rect;
    QString text;
    bool checked = false;
};

// Fills text documents with runs, and answers what sits where in them. The
// runs are written through the document's own API, so every position a
// view reports maps straight back to a run.
class MessageTextDocument {
public:
    // From this many characters on a message is a long text.
    static constexpr qsizetype kLongText = 4096;

    static void fill(QTextDocument &document, const MessageRuns &runs, const MessageTextStyle &style);
    // Consecutive paragraphs and headings [first, last] as the blocks of one
    // document, indented for their quotes and lists: one text to select
    // across, one document to lay out.
    static void fillGroup(QTextDocument &document, const MessageBlocks &blocks, int first, int last,
                          const MessageTextStyle &style);
    // A table as one document: one line per row, the cells at tab stops as
    // wide as each column's widest cell (the head row bold, line breaks in
    // cells as spaces), with room around each cell.
    static void fillTable(QTextDocument &document, const MessageBlock &table, const MessageTextStyle &style);
    // The lines between a laid-out table's rows and columns.
    static QList<QRectF> tableLines(const QTextDocument &document);
    static QList<TextDecoration> decorations(const QTextDocument &document, const MessageBlocks &blocks, int first,
                                             int last, const MessageTextStyle &style);

    // The link target under a point of the laid-out document, or empty.
    static QString linkAt(const QTextDocument &document, QPointF point);
    // The spoiler under a point, or -1.
    static int spoilerAt(const QTextDocument &document, QPointF point);
    // The spoilers the document holds, in order.
    static QList<int> spoilers(const QTextDocument &document);
    // One rectangle per line the spoiler's glyphs take.
    static QList<QRectF> spoilerRects(const QTextDocument &document, int spoiler);
    // One rectangle per line of inline code, for the chips under it.
    static QList<QRectF> codeRects(const QTextDocument &document);
    // The text between two positions as a reader copies it: spoilers not
    // in `revealed` and the room kept for the info line left out, line
    // breaks as "\n".
    static QString textBetween(const QTextDocument &document, int start, int end, const QList<int> &revealed);
};

} // namespace quelt
