#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace quelt {

// A stretch of text with one look. A line break inside a block is U+2028.
struct MessageRun {
    enum Style : quint16 {
        Bold = 1 << 0,
        Italic = 1 << 1,
        Underline = 1 << 2,
        Strike = 1 << 3,
        Code = 1 << 4,
        Superscript = 1 << 5,
        Subscript = 1 << 6,
    };

    QString text;
    quint16 styles = 0;
    // A link target; empty for plain text.
    QString href;
    // Numbered from 0 in the order spoilers start in the body; -1 outside.
    int spoiler = -1;
    QColor color;
    QColor background;

    bool has(Style style) const { return styles & style; }
    bool operator==(const MessageRun &) const = default;
};

using MessageRuns = QList<MessageRun>;

// One block of a message body, in reading order. Nesting is flattened: a
// block knows how many quotes and lists it sits in, and the first block of
// a list item carries the item's marker.
struct MessageBlock {
    enum class Kind { Paragraph, Heading, Code, Rule, Table, Image };

    Kind kind = Kind::Paragraph;
    // 1 to 6 for headings.
    int level = 0;
    int quoteDepth = 0;
    int listDepth = 0;
    // "•" or "3." on the first block of a list item, else empty.
    QString marker;
    // Task list items: -1 none, 0 open, 1 done.
    int checkbox = -1;

    MessageRuns runs;
    // Code blocks: the code without its final line feed.
    QString code;
    // Tables: rows of cells; the first row is the head when `headerRow`.
    QList<QList<MessageRuns>> rows;
    bool headerRow = false;
    // Images: the address as written, its alternative text and title.
    QString source;
    QString alt;
    QString title;

    bool operator==(const MessageBlock &) const = default;
};

using MessageBlocks = QList<MessageBlock>;

// The plain text of runs: spoilers in `hidden` are left out, line breaks
// become "\n".
QString plainTextOf(const MessageRuns &runs, const QList<int> &hidden = {});

} // namespace quelt
