#include "BlockWriter.h"

namespace quelt {

namespace {

bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

void appendRun(MessageRuns &runs, const QString &text, const InlineStyle &style)
{
    if (text.isEmpty())
        return;
    if (!runs.isEmpty()) {
        MessageRun &last = runs.back();
        if (last.styles == style.styles && last.href == style.href && last.spoiler == style.spoiler &&
            last.color == style.color && last.background == style.background) {
            last.text += text;
            return;
        }
    }
    runs.append(MessageRun{text, style.styles, style.href, style.spoiler, style.color, style.background});
}

void trimTrailingSpace(MessageRuns &runs)
{
    while (!runs.isEmpty()) {
        QString &text = runs.back().text;
        while (!text.isEmpty() && text.back() == u' ')
            text.chop(1);
        if (!text.isEmpty())
            return;
        runs.removeLast();
    }
}

} // namespace

MessageBlock BlockWriter::blockHere(MessageBlock::Kind kind)
{
    MessageBlock block;
    block.kind = kind;
    block.quoteDepth = quoteDepth;
    block.listDepth = listDepth;
    if (m_markerPending) {
        block.marker = m_marker;
        block.checkbox = m_checkbox;
        m_markerPending = false;
    }
    return block;
}

MessageRuns &BlockWriter::sink()
{
    if (m_cell)
        return *m_cell;
    if (!m_paragraph) {
        m_paragraph = blockHere(m_heading > 0 ? MessageBlock::Kind::Heading : MessageBlock::Kind::Paragraph);
        m_paragraph->level = m_heading;
        m_afterSpace = true;
    }
    return m_paragraph->runs;
}

void BlockWriter::text(const QString &text, const InlineStyle &style)
{
    if (!m_collapse) {
        MessageRuns &runs = sink();
        // A paragraph that goes on after a picture starts without the space.
        QString kept = text;
        if (runs.isEmpty()) {
            while (!kept.isEmpty() && kept.front() == u' ')
                kept.remove(0, 1);
        }
        appendRun(runs, kept, style);
        return;
    }
    // White space alone opens no paragraph.
    if (!m_cell && !m_paragraph && std::all_of(text.begin(), text.end(), isHtmlSpace))
        return;
    MessageRuns &runs = sink();
    QString collapsed;
    collapsed.reserve(text.size());
    for (const QChar c : text) {
        if (isHtmlSpace(c)) {
            if (!m_afterSpace)
                collapsed += QLatin1Char(' ');
            m_afterSpace = true;
        } else {
            collapsed += c;
            m_afterSpace = false;
        }
    }
    appendRun(runs, collapsed, style);
}

void BlockWriter::lineBreak(const InlineStyle &style)
{
    MessageRuns &runs = sink();
    trimTrailingSpace(runs);
    InlineStyle plain = style;
    plain.href.clear();
    appendRun(runs, QString(QChar(0x2028)), plain);
    m_afterSpace = true;
}

void BlockWriter::endParagraph()
{
    if (m_cell) {
        // A block inside a cell: the cell goes on on a new line.
        if (!m_cell->isEmpty() && m_cell->back().text != QString(QChar(0x2028)))
            appendRun(*m_cell, QString(QChar(0x2028)), {});
        m_afterSpace = true;
        return;
    }
    if (!m_paragraph)
        return;
    trimTrailingSpace(m_paragraph->runs);
    while (!m_paragraph->runs.isEmpty() && m_paragraph->runs.back().text.endsWith(QChar(0x2028))) {
        m_paragraph->runs.back().text.chop(1);
        if (m_paragraph->runs.back().text.isEmpty())
            m_paragraph->runs.removeLast();
    }
    if (!m_paragraph->runs.isEmpty() || !m_paragraph->marker.isEmpty())
        m_blocks.append(std::move(*m_paragraph));
    m_paragraph.reset();
    m_afterSpace = true;
}

void BlockWriter::addBlock(MessageBlock block)
{
    endParagraph();
    MessageBlock placed = blockHere(block.kind);
    block.quoteDepth = placed.quoteDepth;
    block.listDepth = placed.listDepth;
    block.marker = placed.marker;
    block.checkbox = placed.checkbox;
    m_blocks.append(std::move(block));
}

void BlockWriter::setItemMarker(const QString &marker, int checkbox)
{
    endParagraph();
    m_marker = marker;
    m_checkbox = checkbox;
    m_markerPending = true;
}

void BlockWriter::endItem()
{
    endParagraph();
    if (m_markerPending)
        m_blocks.append(blockHere(MessageBlock::Kind::Paragraph));
}

void BlockWriter::beginTable()
{
    endParagraph();
    m_table = blockHere(MessageBlock::Kind::Table);
}

void BlockWriter::beginRow(bool header)
{
    if (!m_table)
        return;
    if (m_table->rows.isEmpty())
        m_table->headerRow = header;
    m_table->rows.append(QList<MessageRuns>());
}

void BlockWriter::beginCell()
{
    if (!m_table)
        return;
    if (m_table->rows.isEmpty())
        m_table->rows.append(QList<MessageRuns>());
    m_cell = MessageRuns();
    m_afterSpace = true;
}

void BlockWriter::endCell()
{
    if (!m_table || !m_cell)
        return;
    trimTrailingSpace(*m_cell);
    while (!m_cell->isEmpty() && m_cell->back().text == QString(QChar(0x2028)))
        m_cell->removeLast();
    m_table->rows.back().append(std::move(*m_cell));
    m_cell.reset();
}

void BlockWriter::endTable()
{
    if (!m_table)
        return;
    if (m_cell)
        endCell();
    // Rows of one table have as many cells as its widest row.
    qsizetype columns = 0;
    for (const auto &row : m_table->rows)
        columns = std::max(columns, row.size());
    for (auto &row : m_table->rows)
        row.resize(columns);
    m_table->rows.removeIf([](const QList<MessageRuns> &row) { return row.isEmpty(); });
    if (!m_table->rows.isEmpty())
        m_blocks.append(std::move(*m_table));
    m_table.reset();
}

MessageBlocks BlockWriter::take()
{
    endTable();
    endParagraph();
    return std::move(m_blocks);
}

QString plainTextOf(const MessageRuns &runs, const QList<int> &hidden)
{
    QString out;
    for (const MessageRun &run : runs) {
        if (run.spoiler >= 0 && hidden.contains(run.spoiler))
            continue;
        out += run.text;
    }
    out.replace(QChar(0x2028), QLatin1Char('\n'));
    return out;
}

} // namespace quelt
