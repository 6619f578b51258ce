#pragma once

#include "MessageBlocks.h"

namespace quelt {

// The look that inline markup gives the text inside it.
struct InlineStyle {
    quint16 styles = 0;
    QString href;
    int spoiler = -1;
    QColor color;
    QColor background;
};

// Collects runs into blocks for the HTML and markdown readers: it opens a
// paragraph on the first text, hands a pending list marker to the first
// block of an item, and can divert text into the cells of a table.
class BlockWriter {
public:
    // HTML collapses white space; markdown has already done so.
    explicit BlockWriter(bool collapseWhiteSpace) : m_collapse(collapseWhiteSpace) {}

    void text(const QString &text, const InlineStyle &style);
    void lineBreak(const InlineStyle &style);
    // Ends the open paragraph or heading, if any.
    void endParagraph();
    void setHeading(int level) { m_heading = level; }
    void addBlock(MessageBlock block);

    void setItemMarker(const QString &marker, int checkbox);
    // Writes an empty item when its marker was never used.
    void endItem();

    int quoteDepth = 0;
    int listDepth = 0;

    void beginTable();
    void beginRow(bool header);
    void beginCell();
    void endCell();
    void endTable();
    bool inTable() const { return m_table.has_value(); }

    MessageBlocks take();

private:
    MessageRuns &sink();
    MessageBlock blockHere(MessageBlock::Kind kind);

    bool m_collapse;
    MessageBlocks m_blocks;
    std::optional<MessageBlock> m_paragraph;
    std::optional<MessageBlock> m_table;
    std::optional<MessageRuns> m_cell;
    int m_heading = 0;
    QString m_marker;
    int m_checkbox = -1;
    bool m_markerPending = false;
    bool m_afterSpace = true;
};

} // namespace quelt
