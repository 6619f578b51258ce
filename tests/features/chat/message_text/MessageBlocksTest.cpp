// Markdown and HTML bodies as blocks: headings, lists and their numbers,
// task boxes, tables, code, quotes, pictures, links, mentions and spoilers.
#include "HtmlBlocks.h"
#include "MarkdownBlocks.h"

#include <gtest/gtest.h>

namespace quelt {
namespace {

// One line per block: kind, nesting, marker and text.
QString describe(const MessageBlocks &blocks)
{
    // A part that is not set adds nothing to its line, so an expected string also proves that no
    // quote, list level, marker or box is there: a plain paragraph reads "p: text" and nothing
    // more.
    QStringList lines;
    for (const MessageBlock &b : blocks) {
        QString line;
        switch (b.kind) {
        case MessageBlock::Kind::Paragraph: line = QStringLiteral("p"); break;
        case MessageBlock::Kind::Heading: line = QStringLiteral("h%1").arg(b.level); break;
        case MessageBlock::Kind::Code: line = QStringLiteral("code"); break;
        case MessageBlock::Kind::Rule: line = QStringLiteral("hr"); break;
        case MessageBlock::Kind::Table: line = QStringLiteral("table"); break;
        case MessageBlock::Kind::Image: line = QStringLiteral("img"); break;
        }
        if (b.quoteDepth)
            line += QStringLiteral(" q%1").arg(b.quoteDepth);
        if (b.listDepth)
            line += QStringLiteral(" l%1").arg(b.listDepth);
        if (!b.marker.isEmpty())
            line += QStringLiteral(" [") + b.marker + QLatin1Char(']');
        // The box has three states: negative for none, 0 for open and above 0 for ticked. Testing
        // for non-zero here would lose open boxes and give every block without a box a ticked one.
        if (b.checkbox >= 0)
            line += b.checkbox ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        // Code, pictures and tables keep their content in fields of their own, while the other
        // kinds keep it in runs. Code gets its colon even when it is empty, but a block without
        // runs gets none, which is why the body "-" reads as "p l1 [•]".
        if (b.kind == MessageBlock::Kind::Code)
            line += QStringLiteral(": ") + b.code;
        else if (b.kind == MessageBlock::Kind::Image)
            line += QStringLiteral(": ") + b.source + QLatin1Char(' ') + b.alt + QLatin1Char('/') + b.title;
        else if (b.kind == MessageBlock::Kind::Table) {
            // Cells are joined with "|" and rows with " / ", so a table fits on one line. The head
            // row is simply the first of the rows, and the word "head" tells that headerRow is
            // set: "table head: a|b / 1|2".
            QStringList rows;
            for (const auto &row : b.rows) {
                QStringList cells;
                for (const auto &cell : row)
                    cells.append(plainTextOf(cell));
                rows.append(cells.join(QLatin1Char('|')));
            }
            line += (b.headerRow ? QStringLiteral(" head: ") : QStringLiteral(": ")) + rows.join(QStringLiteral(" / "));
        } else if (!b.runs.isEmpty())
            line += QStringLiteral(": ") + plainTextOf(b.runs);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

// A body and the blocks it reads as, in the words of describe().
struct BodyCase {
    const char *body;
    const char *blocks;
};

// The reader comes in as a function pointer, so Markdown and HTML bodies go through the same
// comparison. Both sides are compared as std::string so that a failure prints readable text, and
// the body is added to it to tell which case failed. A failed case does not stop the ones after
// it.
void expectBlocks(MessageBlocks (*read)(const QString &), const std::vector<BodyCase> &cases)
{
    for (const BodyCase &c : cases)
        EXPECT_EQ(describe(read(QString::fromUtf8(c.body))).toStdString(), std::string(c.blocks)) << c.body;
}

// Each case covers one rule of the reader. Nesting shows as depths rather than as blocks inside
// blocks: "> > deeper" is a single paragraph with q2. Fenced code loses just its last line break,
// so a block holding "int x;" and an empty line keeps one "\n" at its end.
TEST(MessageBlocks, MarkdownBodies)
{
    expectBlocks(markdownBlocks, {
        {"# One\n## Two\n### Three\n#### Four", "h1: One\nh2: Two\nh3: Three\nh4: Four"},
        // Ordered lists count from 1 whatever the first number.
        {"3. three\n4. four", "p l1 [1.]: three\np l1 [2.]: four"},
        {"- a\n  - b\n- c", "p l1 [•]: a\np l2 [•]: b\np l1 [•]: c"},
        {"- [x] done\n- [ ] open", "p l1 [•] [x]: done\np l1 [•] [ ]: open"},
        {"> - [x] done", "p q1 l1 [•] [x]: done"},
        {"| a | b |\n|---|---|\n| 1 | 2 |", "table head: a|b / 1|2"},
        {"```\nint x;\n\n```", "code: int x;\n"},
        {"    indented", "code: indented"},
        {"> quoted\n>\n> > deeper", "p q1: quoted\np q2: deeper"},
        // A single line break stays a line break.
        {"one\ntwo", "p: one\ntwo"},
        {"a\n\n---\n\nb", "p: a\nhr\np: b"},
        {"![cat *pic*](mxc://s/m \"Title\") after", "img: mxc://s/m cat pic/Title\np: after"},
        // Raw HTML is shown as written.
        {"<b>not bold</b>", "p: <b>not bold</b>"},
        {"~~gone~~ `code`", "p: gone code"},
        {"-", "p l1 [•]"},
    });
}

TEST(MessageBlocks, MarkdownRunsCarryTheirLook)
{
    // Everything stands on one line and so makes one paragraph, whose runs differ in look. Each
    // text occurs once, which lets the lookup below go by text alone.
    const MessageBlocks blocks = markdownBlocks(QStringLiteral("**b** *i* ~~s~~ `c` [l](https://x.io) www.y.io"));
    ASSERT_EQ(blocks.size(), 1);
    const MessageRuns &runs = blocks.front().runs;
    // The whole text of a run has to match, so this also checks where runs are split: "b" is not
    // found if it was merged with the space after it. A text without a run gives a default-made
    // run.
    const auto find = [&runs](const QString &text) {
        for (const MessageRun &run : runs) {
            if (run.text == text)
                return run;
        }
        return MessageRun{};
    };
    EXPECT_TRUE(find(QStringLiteral("b")).has(MessageRun::Bold));
    EXPECT_TRUE(find(QStringLiteral("i")).has(MessageRun::Italic));
    EXPECT_TRUE(find(QStringLiteral("s")).has(MessageRun::Strike));
    EXPECT_TRUE(find(QStringLiteral("c")).has(MessageRun::Code));
    EXPECT_EQ(find(QStringLiteral("l")).href, QStringLiteral("https://x.io"));
    // One target has a refused scheme and the other has no scheme at all. Both links must lose
    // their address, so the check goes over every run of the first block instead of looking for
    // certain texts.
    const MessageBlocks dead = markdownBlocks(QStringLiteral("[a](javascript:alert(1)) [b](relative)"));
    for (const MessageRun &run : dead.front().runs)
        EXPECT_TRUE(run.href.isEmpty()) << run.text.toStdString();
    // The autolink extension links bare addresses.
    EXPECT_EQ(find(QStringLiteral("www.y.io")).href, QStringLiteral("http://www.y.io"));
}

// White space outside <pre> collapses as in a browser, so "a   b\n c" becomes "a b c", while <br>
// gives a real line break. A picture in the middle of a text cuts it into three blocks, and the
// spaces next to the picture are dropped.
TEST(MessageBlocks, HtmlBodies)
{
    expectBlocks(htmlMessageBlocks, {
        {"<h1>T</h1><p>a   b\n c</p>", "h1: T\np: a b c"},
        // HTML lists keep their start.
        {"<ol start=\"3\"><li>x</li><li>y</li></ol>", "p l1 [3.]: x\np l1 [4.]: y"},
        {"<ul><li>a<ul><li>b</li></ul></li></ul>", "p l1 [•]: a\np l2 [•]: b"},
        {"<blockquote><p>q</p></blockquote>after", "p q1: q\np: after"},
        {"<pre><code>a\n  b\n</code></pre>", "code: a\n  b"},
        {"one<br>two<br/>three", "p: one\ntwo\nthree"},
        {"<table><tr><th>h</th><th>i</th></tr><tr><td>1</td><td><b>2</b></td></tr></table>",
         "table head: h|i / 1|2"},
        {"<table><caption>Scores</caption><tr><td>1</td></tr></table>", "p: Scores\ntable: 1"},
        {"text <img src=\"mxc://s/m\" alt=\"a\" title=\"t\"> more", "p: text\nimg: mxc://s/m a/t\np: more"},
        {"<i>read</i> <a href=\"https://x.io\">this</a> <b>now</b>", "p: read this now"},
        {"<hr><details><summary>s</summary>d</details>", "hr\np: s\np: d"},
    });
}

TEST(MessageBlocks, HtmlLinksMentionsSpoilersAndColours)
{
    // The body has no block tags, so it has to come out as a single block. The spaces between the
    // elements matter: the checks on the plain text further down rely on "red" and "dead" being
    // one space apart.
    const MessageBlocks blocks = htmlMessageBlocks(QStringLiteral(
        "<a href=\"https://matrix.to/#/@bob:x.org\">Bob</a> <span data-mx-spoiler>secret <a href=\"https://s.io\">"
        "link</a></span> <span data-mx-spoiler=\"r\">two</span> <font color=\"#ff0000\">red</font> "
        "<a href=\"javascript:x\">dead</a>"));
    ASSERT_EQ(blocks.size(), 1);
    const MessageRuns &runs = blocks.front().runs;
    const auto find = [&runs](const QString &text) {
        for (const MessageRun &run : runs) {
            if (run.text == text)
                return run;
        }
        // ADD_FAILURE records the missing text and carries on. A fatal assertion would not compile
        // here, since it returns without a value and this lambda has to return a run.
        ADD_FAILURE() << "no run " << text.toStdString();
        return MessageRun{};
    };
    EXPECT_EQ(find(QStringLiteral("Bob")).href, QStringLiteral("https://matrix.to/#/@bob:x.org"));
    // Spoilers are numbered from 0 in the order they appear. A link inside a spoiler carries both
    // marks: "link" has its address and the same number as "secret ", so the two are hidden and
    // shown together.
    EXPECT_EQ(find(QStringLiteral("secret ")).spoiler, 0);
    EXPECT_EQ(find(QStringLiteral("link")).spoiler, 0);
    EXPECT_EQ(find(QStringLiteral("link")).href, QStringLiteral("https://s.io"));
    EXPECT_EQ(find(QStringLiteral("two")).spoiler, 1);
    EXPECT_EQ(find(QStringLiteral("red")).color, QColor(QStringLiteral("#ff0000")));
    // A link with a refused scheme is plain text.
    for (const MessageRun &run : runs)
        EXPECT_FALSE(run.href.startsWith(QLatin1String("javascript"))) << run.text.toStdString();
    // Hidden spoilers are left out of the plain text.
    const QString hidden = plainTextOf(runs, {0, 1});
    // The set given to plainTextOf names the spoilers to hide. With 0 and 1 hidden, the text still
    // starts with the mention and ends with the refused link's words, so losing its address does
    // not cost a link its text.
    EXPECT_TRUE(hidden.startsWith(QLatin1String("Bob")));
    EXPECT_TRUE(hidden.endsWith(QLatin1String("red dead")));
    EXPECT_FALSE(hidden.contains(QLatin1String("secret")) || hidden.contains(QLatin1String("two")));
    // Hiding spoiler 1 alone brings back spoiler 0, whose two runs "secret " and "link" join into
    // one phrase.
    EXPECT_TRUE(plainTextOf(runs, {1}).contains(QLatin1String("secret link")));
}

} // namespace
} // namespace quelt
