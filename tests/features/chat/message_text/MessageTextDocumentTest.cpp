// Runs written into text documents: what a copied selection holds, where
// markers, task boxes, quote bars and table lines go, and long texts that
// skip cosmetic shaping while emojis keep theirs.
#include "MarkdownBlocks.h"
#include "MessageTextDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace quelt {
namespace {

MessageTextStyle style()
{
    // The size is given in pixels, so it does not depend on the screen's resolution. The font may
    // be missing on a machine and replaced by another, which is why the tests below take text
    // positions from the layout instead of using fixed numbers.
    MessageTextStyle s;
    s.font = QFont(QStringLiteral("Inter"));
    s.font.setPixelSize(16);
    s.text = Qt::black;
    s.link = Qt::blue;
    s.blockSpacing = 12;
    return s;
}

// A spoiler number of -1 means that the run belongs to no spoiler; real numbers start at 0.
MessageRun run(const QString &text, int spoiler = -1)
{
    MessageRun r;
    r.text = text;
    r.spoiler = spoiler;
    return r;
}

TEST(MessageTextDocument, CopiedTextLeavesOutHiddenSpoilersAndTheInfoRoom)
{
    QTextDocument document;
    MessageTextStyle s = style();
    s.reserveWidth = 60;
    // U+2028 is the line break Qt uses inside a paragraph. It has to come out of the copy as "\n",
    // and the room reserved above must add nothing after the "c".
    MessageTextDocument::fill(document, {run(QStringLiteral("a ")), run(QStringLiteral("secret"), 0),
                                         run(QStringLiteral(" b") + QChar(0x2028) + QStringLiteral("c"))},
                              s);
    // characterCount() includes the paragraph end that every document has, so the last cursor
    // position is one less.
    const int end = document.characterCount() - 1;
    // The set names the spoilers that are revealed, the reverse of the one plainTextOf takes. With
    // an empty set "secret" is left out and the spaces on both sides of it stay, hence the two
    // spaces in "a  b".
    EXPECT_EQ(MessageTextDocument::textBetween(document, 0, end, {}), QStringLiteral("a  b\nc"));
    // A selection dragged backwards passes its ends in reverse order and must give the same text
    // as a forward one.
    EXPECT_EQ(MessageTextDocument::textBetween(document, end, 0, {0}), QStringLiteral("a secret b\nc"));
    EXPECT_EQ(MessageTextDocument::spoilers(document), QList<int>{0});
    document.setTextWidth(400);
    const QList<QRectF> rects = MessageTextDocument::spoilerRects(document, 0);
    ASSERT_EQ(rects.size(), 1);
    // The middle of the rectangle hits spoiler 0. A point at the same height but at x = 1 lies on
    // the "a" before it and hits none, so -1 comes back.
    EXPECT_EQ(MessageTextDocument::spoilerAt(document, rects.front().center()), 0);
    EXPECT_EQ(MessageTextDocument::spoilerAt(document, QPointF(1, rects.front().center().y())), -1);
}

TEST(MessageTextDocument, InlineCodeGetsOneChipPerLine)
{
    const MessageBlocks blocks = markdownBlocks(QStringLiteral("a `code` b `more code` c"));
    QTextDocument document;
    document.setTextWidth(400);
    MessageTextDocument::fillGroup(document, blocks, 0, 0, style());
    const QList<QRectF> chips = MessageTextDocument::codeRects(document);
    ASSERT_EQ(chips.size(), 2);
    const QTextLine line = document.begin().layout()->lineAt(0);
    const QString text = document.toPlainText();
    // The first "code" in the text is the first chip, as "more code" comes later. The chip must
    // run from the start of that word to the start of " b", within half a pixel.
    EXPECT_NEAR(chips[0].left(), line.cursorToX(text.indexOf(QLatin1String("code"))), 0.5);
    EXPECT_NEAR(chips[0].right(), line.cursorToX(text.indexOf(QLatin1String(" b"))), 0.5);
    EXPECT_GT(chips[1].left(), chips[0].right());
    // No painted background of their own: the chip is the background.
    EXPECT_FALSE(document.begin().begin().fragment().charFormat().hasProperty(QTextFormat::BackgroundBrush));
}

TEST(MessageTextDocument, GroupsPlaceMarkersBoxesAndQuoteBars)
{
    // This body makes four blocks: a quoted paragraph, a quoted task and two numbered items.
    const MessageBlocks blocks = markdownBlocks(QStringLiteral("> quoted\n> - [x] done\n\n1. one\n2. two"));
    ASSERT_EQ(blocks.size(), 4);
    QTextDocument document;
    document.setTextWidth(400);
    // The two numbers are the first and the last block, both included: 0 to 3 writes four blocks.
    // The same range has to go to decorations(), which matches the blocks to the document's
    // paragraphs.
    MessageTextDocument::fillGroup(document, blocks, 0, 3, style());
    EXPECT_EQ(document.blockCount(), 4);
    const QList<TextDecoration> decorations = MessageTextDocument::decorations(document, blocks, 0, 3, style());
    QStringList markers;
    int bars = 0;
    for (const TextDecoration &d : decorations) {
        if (d.kind == TextDecoration::Kind::QuoteBar) {
            // Two neighbouring quoted blocks share one bar instead of having one each, so it must
            // reach the bottom of the second paragraph.
            ++bars;
            // Along the two quoted blocks and no further.
            const QRectF second = document.documentLayout()->blockBoundingRect(document.begin().next());
            EXPECT_NEAR(d.rect.bottom(), second.bottom(), 1);
            EXPECT_EQ(d.rect.x(), 0);
        } else {
            // A task is one decoration holding both the list marker and the box, hence "•[x]". The
            // first block has neither, so four blocks give three entries.
            markers.append(d.text + (d.kind == TextDecoration::Kind::Checkbox ? (d.checked ? "[x]" : "[ ]") : ""));
            // Left of the block's text.
            EXPECT_LE(d.rect.right(), document.findBlockByNumber(0).blockFormat().leftMargin() + 18 + 24 + 0.5);
        }
    }
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(markers, (QStringList{QStringLiteral("•[x]"), QStringLiteral("1."), QStringLiteral("2.")}));
}

TEST(MessageTextDocument, TablesAreOneTextWithLinesBetweenRowsAndColumns)
{
    const MessageBlocks blocks = markdownBlocks(QStringLiteral("| a | bbbbbbbb |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |"));
    ASSERT_EQ(blocks.size(), 1);
    QTextDocument document;
    MessageTextDocument::fillTable(document, blocks.front(), style());
    // Each table row is one paragraph of the document, so the head row and two body rows make
    // three.
    EXPECT_EQ(document.blockCount(), 3);
    const QList<QRectF> lines = MessageTextDocument::tableLines(document);
    // Three rows have two gaps and two columns have one, which makes three lines. The column line
    // is expected last.
    ASSERT_EQ(lines.size(), 3);
    // The column line sits between the first column's widest cell and the
    // second column's text.
    const QRectF column = lines.back();
    EXPECT_EQ(column.width(), 1);
    const QTextLayout *row = document.begin().layout();
    EXPECT_GT(column.x(), row->lineAt(0).cursorToX(1));
    EXPECT_LT(column.x(), row->lineAt(0).cursorToX(3));
    // Head row bold.
    EXPECT_EQ(document.begin().begin().fragment().charFormat().fontWeight(), QFont::Bold);
}

TEST(MessageTextDocument, LongTextsSkipCosmeticShapingButNotForEmojis)
{
    QTextDocument document;
    MessageTextStyle s = style();
    s.preferNoShaping = true;
    MessageTextDocument::fill(document, {run(QStringLiteral("family ") + QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"))}, s);
    // The document's default font turns shaping off for the whole text, so an emoji needs a
    // character format that overrides it.
    EXPECT_TRUE(document.defaultFont().styleStrategy() & QFont::PreferNoShaping);
    bool emojiShaped = false;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it) {
        // The property has to be present and not just free of the flag: a format without it
        // reports a strategy of 0, which would pass although the default font still applies.
        const QTextCharFormat format = it.fragment().charFormat();
        // 0xD83D is the first half of a UTF-16 pair. The fragment has to begin with it, so the
        // test also fails if the emoji shares a fragment, and with it a format, with the plain
        // word before it.
        if (it.fragment().text().startsWith(QChar(0xD83D)))
            emojiShaped = format.hasProperty(QTextFormat::FontStyleStrategy) &&
                          !(format.fontStyleStrategy() & QFont::PreferNoShaping);
    }
    EXPECT_TRUE(emojiShaped);
}

} // namespace
} // namespace quelt
