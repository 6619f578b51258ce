#include "PeerProcess.h"

#include <QtGTestPrinters.h>

#include <FormatHtml.h>
#include <FormatTree.h>
#include <MessageInputFormatManager.h>
#include <TextDiffer.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace quelt::chat {
namespace {

using T = FormatStyleType;

FormatStyle S(T type)
{
    return FormatStyle::simple(type);
}

// Every list of the tree adds up: a tag's children to the tag's length (by
// construction) and the top level to the text's length; returns false with
// an explanation otherwise.
::testing::AssertionResult keepsInvariant(const MessageInputFormatManager &m)
{
    const int sum = totalLength(m.formatStyles());
    if (sum != m.text().size()) {
        return ::testing::AssertionFailure() << "tree length " << sum << " for text length " << m.text().size()
                                             << ": " << formatNodesToString(m.formatStyles()).toStdString();
    }
    std::function<bool(const FormatNodes &)> nonNegative = [&](const FormatNodes &nodes) {
        for (const FormatNode &n : nodes) {
            if (n.length() < 0 || (n.isTag() && !nonNegative(n.children())))
                return false;
        }
        return true;
    };
    if (!nonNegative(m.formatStyles()))
        return ::testing::AssertionFailure() << "negative length in " << formatNodesToString(m.formatStyles()).toStdString();
    return ::testing::AssertionSuccess();
}

// A step of a scenario: a new text (as the composer would report it), or a
// style over a range.
struct Step {
    enum Kind { Text, Style } kind;
    QString text;
    int start = 0;
    int length = 0;
    FormatStyle style;
};
Step typed(QString text)
{
    return Step{Step::Text, std::move(text), 0, 0, {}};
}
// A style over start..last (inclusive), as the examples give ranges.
Step styled(T type, int start, int last)
{
    return Step{Step::Style, {}, start, last - start + 1, S(type)};
}

TEST(FormatManagerTest, ScenariosGiveTheirTreeAndHtml)
{
    struct Case {
        const char *name;
        std::vector<Step> steps;
        QString tree;
        QString html;
    };
    const std::vector<Case> cases = {
        {"a fresh manager", {}, "[{Text: 0}]", ""},
        {"plain typing builds no tags",
         {typed("hel"), typed("hello"), typed("hello world")},
         "[{Text: 11}]",
         "hello world"},
        {"bold world, then ! at the end",
         {typed("hello world"), styled(T::bold, 6, 10), typed("hello world!")},
         "[{Text: 6}, {style: bold, children: [{Text: 5}]}, {Text: 1}]",
         "hello <strong>world</strong>!"},
        {"typing inside a bold span makes it bold",
         {typed("hello world"), styled(T::bold, 6, 10), typed("hello woXrld")},
         "[{Text: 6}, {style: bold, children: [{Text: 6}]}]",
         "hello <strong>woXrld</strong>"},
        {"typing right before a bold span stays plain",
         {typed("hello world"), styled(T::bold, 6, 10), typed("hello Xworld")},
         "[{Text: 7}, {style: bold, children: [{Text: 5}]}]",
         "hello X<strong>world</strong>"},
        {"the styled tail of the first node is not gathered with the run",
         {typed("abcdefghij"), styled(T::italic, 4, 5), styled(T::bold, 2, 7)},
         "[{Text: 2}, {style: bold, children: [{Text: 2}]}, {style: bold, children: [{style: italic, children: "
         "[{Text: 2}]}, {Text: 2}]}, {Text: 2}]",
         "ab<strong>cd</strong><strong><em>ef</em>gh</strong>ij"},
        {"italic inside bold nests",
         {typed("abcdef"), styled(T::bold, 0, 5), styled(T::italic, 2, 3)},
         "[{style: bold, children: [{Text: 2}, {style: italic, children: [{Text: 2}]}, {Text: 2}]}]",
         "<strong>ab<em>cd</em>ef</strong>"},
        {"bold over what is already bold changes nothing",
         {typed("abcdef"), styled(T::bold, 0, 5), styled(T::bold, 1, 3)},
         "[{style: bold, children: [{Text: 6}]}]",
         "<strong>abcdef</strong>"},
        {"regular clears nested marks",
         {typed("abcdef"), styled(T::bold, 0, 5), styled(T::italic, 2, 3), styled(T::regular, 0, 5)},
         "[{Text: 6}]",
         "abcdef"},
        {"regular inside a span splits it",
         {typed("abcdef"), styled(T::bold, 0, 5), styled(T::regular, 2, 3)},
         "[{style: bold, children: [{Text: 2}]}, {Text: 2}, {style: bold, children: [{Text: 2}]}]",
         "<strong>ab</strong>cd<strong>ef</strong>"},
        {"a heading over a whole line",
         {typed("Title\nbody"), styled(T::h1, 0, 4)},
         "[{style: h1, children: [{Text: 5}]}, {Text: 5}]",
         "<h1>Title</h1><br>body"},
        {"typing s after the heading's line removes the heading",
         {typed("Title\nbody"), styled(T::h1, 0, 4), typed("Titles\nbody")},
         "[{Text: 11}]",
         "Titles\nbody"},
        {"a line feed typed inside a heading keeps it",
         {typed("Title\nbody"), styled(T::h1, 0, 4), typed("Ti\ntle\nbody")},
         "[{style: h1, children: [{Text: 6}]}, {Text: 5}]",
         "<h1>Ti<br>tle</h1><br>body"},
        {"headings nest instead of replacing each other",
         {typed("Title"), styled(T::h1, 0, 4), styled(T::h2, 0, 4)},
         "[{style: h2, children: [{style: h1, children: [{Text: 5}]}]}]",
         "<h2><h1>Title</h1></h2>"},
        {"deleting exactly a span's characters removes it",
         {typed("ab cd ef"), styled(T::bold, 3, 4), typed("ab  ef")},
         "[{Text: 6}]",
         "ab  ef"},
        {"clearing the text drops all formatting",
         {typed("abc"), styled(T::bold, 0, 2), typed(""), typed("x")},
         "[{Text: 1}]",
         "x"},
        {"a link and a spoiler",
         {typed("see here now"), Step{Step::Style, {}, 4, 4, FormatStyle::link("https://example.org/?a=1&b=2")},
          Step{Step::Style, {}, 9, 3, FormatStyle::spoiler(false)}},
         "[{Text: 4}, {style: link, children: [{Text: 4}]}, {Text: 1}, {style: spoiler, children: [{Text: 3}]}]",
         "see <a href=\"https://example.org/?a=1&amp;b=2\">here</a> <span data-mx-spoiler>now</span>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageInputFormatManager m;
        for (const Step &step : c.steps) {
            if (step.kind == Step::Text)
                m.onTextChange(step.text);
            else
                m.setStyle(step.length, step.start, step.style);
            ASSERT_TRUE(keepsInvariant(m));
        }
        EXPECT_EQ(formatNodesToString(m.formatStyles()), c.tree);
        EXPECT_EQ(m.formatToHtml(), c.html);
    }
}

TEST(FormatManagerTest, HtmlOutEscapesWhatHtmlGivesAMeaning)
{
    struct Case {
        const char *name;
        std::function<void(MessageInputFormatManager &)> build;
        QString html;
    };
    const std::vector<Case> cases = {
        {"a plain part beside a tag",
         [](MessageInputFormatManager &m) {
             m.onTextChange("a<b & c x");
             m.setStyle(1, 8, S(T::bold));
         },
         "a&lt;b &amp; c <strong>x</strong>"},
        {"a typed entity stays text",
         [](MessageInputFormatManager &m) {
             m.onTextChange("&lt; x");
             m.setStyle(1, 5, S(T::bold));
         },
         "&amp;lt; <strong>x</strong>"},
        {"a link target with a quote cannot leave its attribute",
         [](MessageInputFormatManager &m) {
             m.onTextChange("click");
             m.setStyle(5, 0, FormatStyle::link(R"x(https://e.org/" onmouseover="alert(1))x"));
         },
         R"x(<a href="https://e.org/&quot; onmouseover=&quot;alert(1)">click</a>)x"},
        {"a mention's display text and link are escaped; its own characters are not written",
         [](MessageInputFormatManager &m) {
             m.onTextChange("hi @bob:x.org ");
             m.setStyle(10, 3, FormatStyle::mention(MentionUser{"@<b>ob ", "https://quelt.app/#/@bob:x.org?a&b"}));
         },
         R"(hi <a href="https://quelt.app/#/@bob:x.org?a&amp;b">@&lt;b&gt;ob </a> )"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageInputFormatManager m;
        c.build(m);
        EXPECT_EQ(m.formatToHtml(), c.html);
    }
    // Without any tag the text is the body as typed: no HTML at all.
    MessageInputFormatManager plain;
    plain.onTextChange("a<b & c");
    EXPECT_TRUE(plain.isRegular());
    EXPECT_EQ(plain.formatToHtml(), "a<b & c");
}

TEST(FormatManagerTest, HtmlInReadsTextAndSpans)
{
    struct Case {
        QString html, text, tree, htmlBack;
        bool regular;
    };
    const Case cases[] = {
        {"<mx-reply>quote</mx-reply><p>Hi <b>you</b></p>", "Hi you",
         "[{style: unknown, children: [{Text: 3}, {style: bold, children: [{Text: 3}]}]}]",
         "Hi <strong>you</strong>", false},
        {"a<br>b", "a\nb", "[{Text: 1}, {Text: 1}, {Text: 1}]", "a\nb", true},
        {"<MX-REPLY><a href=\"x\">In reply to</a><br>old</mx-reply>new", "new", "[{Text: 3}]", "new", true},
        {"<i>i</i><em>e</em><u>u</u><ins>n</ins><s>s</s><strike>k</strike><del>d</del><code>c</code>", "ieunskdc",
         "[{style: italic, children: [{Text: 1}]}, {style: italic, children: [{Text: 1}]}, {style: underline, "
         "children: [{Text: 1}]}, {style: underline, children: [{Text: 1}]}, {style: lineThrough, children: "
         "[{Text: 1}]}, {style: lineThrough, children: [{Text: 1}]}, {style: lineThrough, children: [{Text: 1}]}, "
         "{style: code, children: [{Text: 1}]}]",
         "<em>i</em><em>e</em><u>u</u><u>n</u><del>s</del><del>k</del><del>d</del><code>c</code>", false},
        {"<a href=\"https://x.org/?a=1&amp;b\">x</a><a>y</a><span data-mx-spoiler=\"r\">z</span><span>w</span>",
         "xyzw",
         "[{style: link, children: [{Text: 1}]}, {style: link, children: [{Text: 1}]}, {style: spoiler, children: "
         "[{Text: 1}]}, {style: unknown, children: [{Text: 1}]}]",
         "<a href=\"https://x.org/?a=1&amp;b\">x</a><a>y</a><span data-mx-spoiler>z</span>w", false},
        {"<h1>a</h1><h4>b</h4>&lt;3 &amp; <!-- c -->", "ab<3 & ",
         "[{style: h1, children: [{Text: 1}]}, {style: unknown, children: [{Text: 1}]}, {Text: 5}]",
         "<h1>a</h1>b&lt;3 &amp; ", false},
        // A reply quote the pattern cannot take out (no closing tag) is
        // still dropped, with all it holds.
        {"x<mx-reply><b>orphan</b>", "x", "[{Text: 1}]", "x", true},
        {"", "", "[]", "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.html.toStdString());
        MessageInputFormatManager m;
        QSignalSpy notified(&m, &MessageInputFormatManager::changed);
        EXPECT_EQ(m.setHtml(c.html), c.text);
        EXPECT_EQ(notified.count(), 0);
        EXPECT_EQ(m.text(), c.text);
        EXPECT_EQ(formatNodesToString(m.formatStyles()), c.tree);
        EXPECT_EQ(m.isRegular(), c.regular);
        EXPECT_EQ(m.formatToHtml(), c.htmlBack);
        EXPECT_TRUE(keepsInvariant(m));
    }
}

TEST(FormatManagerTest, DeeplyNestedBodiesKeepTheirTextWithinTheDepthLimit)
{
    QString html;
    for (int i = 0; i < 5000; ++i)
        html += i % 2 ? QStringLiteral("<b>") : QStringLiteral("<div>");
    html += QStringLiteral("deep<br>text");
    MessageInputFormatManager m;
    EXPECT_EQ(m.setHtml(html), "deep\ntext");
    EXPECT_TRUE(keepsInvariant(m));
    std::function<int(const FormatNodes &)> depth = [&](const FormatNodes &nodes) {
        int d = 0;
        for (const FormatNode &n : nodes)
            d = std::max(d, n.isTag() ? 1 + depth(n.children()) : 0);
        return d;
    };
    EXPECT_LE(depth(m.formatStyles()), format_html::kMaxNestingDepth);
    // Editing the text afterwards still works on the deep tree.
    m.onTextChange("deep\ntexts");
    EXPECT_TRUE(keepsInvariant(m));
}

TEST(FormatManagerTest, AvailableStylesFollowTheSelection)
{
    MessageInputFormatManager m;
    m.onTextChange("first line\nsecond");
    QSignalSpy notified(&m, &MessageInputFormatManager::changed);
    struct Case {
        std::optional<FormatSelection> selection;
        bool anyStyles, headings;
    };
    const Case cases[] = {
        {std::nullopt, false, false},
        {FormatSelection{5, 0}, true, false},     // "first": not a whole line
        {FormatSelection{10, 0}, true, true},     // "first line"
        {FormatSelection{6, 11}, true, true},     // "second", ends with the text
        {FormatSelection{17, 0}, true, true},     // everything
        {FormatSelection{4, 12}, true, false},    // "econ"
        {FormatSelection{3, 40}, true, false},    // past the end: read as the end, no line start
    };
    for (const Case &c : cases) {
        m.onSelectionChange(c.selection);
        EXPECT_EQ(m.isAvailable(int(T::bold)), c.anyStyles);
        EXPECT_EQ(m.isAvailable(int(T::link)), c.anyStyles);
        for (T h : {T::h1, T::h2, T::h3})
            EXPECT_EQ(m.isAvailable(int(h)), c.headings) << (c.selection ? c.selection->start : -1);
    }
    EXPECT_EQ(notified.count(), std::size(cases));
}

TEST(FormatManagerTest, UnchangedTextWithTagsNotifiesNobody)
{
    MessageInputFormatManager m;
    m.onTextChange("abc");
    m.setStyle(3, 0, S(T::bold));
    QSignalSpy notified(&m, &MessageInputFormatManager::changed);
    m.onTextChange("abc");
    EXPECT_EQ(notified.count(), 0);
    m.onTextChange("abcd");
    EXPECT_EQ(notified.count(), 1);
}

TEST(FormatManagerTest, SpoilerTapFlipsOnlyThePainting)
{
    MessageInputFormatManager m;
    m.onTextChange("a secret b");
    m.setStyle(6, 2, FormatStyle::spoiler(false));
    m.setStyle(2, 4, S(T::bold));
    const QString html = m.formatToHtml();
    EXPECT_FALSE(m.toggleSpoilerAt(0));
    EXPECT_TRUE(m.toggleSpoilerAt(5));
    const FormatNode &spoiler = m.formatStyles()[1];
    ASSERT_EQ(spoiler.type(), T::spoiler);
    EXPECT_EQ(spoiler.style().text(), QStringLiteral("true"));
    EXPECT_EQ(m.formatToHtml(), html);
    EXPECT_TRUE(m.toggleSpoilerAt(2));
    EXPECT_EQ(m.formatStyles()[1].style().text(), QStringLiteral("false"));
    EXPECT_EQ(m.stylesAt(4), (QList<T>{T::spoiler, T::bold}));
}

// Random typing, deleting, pasting and styling never breaks the invariant,
// and the HTML always reads back to the same text.
TEST(FormatManagerTest, RandomEditsAndStylesKeepTheInvariant)
{
    static const QString alphabet = QStringLiteral("abc de\nf<&>\"gé中 ");
    QRandomGenerator rng(41);
    MessageInputFormatManager m;
    QString text;
    const FormatStyleType styles[] = {T::regular, T::bold, T::italic, T::underline, T::lineThrough, T::h1,
                                      T::h2,      T::h3,   T::code,   T::link,      T::spoiler,     T::mention};
    for (int step = 0; step < 10000; ++step) {
        const int action = int(rng.bounded(10));
        if (action < 6) {
            const int at = int(rng.bounded(int(text.size()) + 1));
            const int removed = int(rng.bounded(std::min<qsizetype>(6, text.size() - at) + 1));
            QString inserted;
            for (int i = int(rng.bounded(action == 0 ? 12 : 3)); i > 0; --i)
                inserted += alphabet.at(rng.bounded(int(alphabet.size())));
            text.remove(at, action % 2 ? removed : 0);
            text.insert(at, inserted);
            if (rng.bounded(200) == 0)
                text.clear();
            const int caret = std::min<int>(at + int(inserted.size()), int(text.size()));
            m.updateSelection(caret, caret);
            m.onTextChange(text);
        } else if (action < 9) {
            const int start = int(rng.bounded(int(text.size()) + 1));
            const int length = int(rng.bounded(int(text.size()) - start + 3));
            const FormatStyleType type = styles[rng.bounded(int(std::size(styles)))];
            FormatStyle style = S(type);
            if (type == T::link)
                style = FormatStyle::link(QStringLiteral("https://x.org/\"<"));
            else if (type == T::mention)
                style = FormatStyle::mention(MentionUser{"@m ", "https://quelt.app/#/@m:x"});
            m.updateSelection(start, start + length);
            m.setStyle(length, start, style);
        } else {
            m.toggleSpoilerAt(int(rng.bounded(int(text.size()) + 1)));
        }
        ASSERT_TRUE(keepsInvariant(m)) << "step " << step;
        ASSERT_EQ(m.text(), text);
        if (step % 97 == 0 && !m.isRegular()) {
            // Mentions write their display text instead of their characters,
            // so only mention-free trees must read back to the same text.
            if (!m.formatToHtml().contains(QStringLiteral("@m "))) {
                MessageInputFormatManager reader;
                EXPECT_EQ(reader.setHtml(m.formatToHtml()), text) << "step " << step;
            }
        }
    }
}

// The styles of every character: the types of the tags around it, outermost
// first.
QList<QList<FormatStyleType>> stylesPerCharacter(const FormatNodes &nodes)
{
    QList<QList<FormatStyleType>> out;
    std::function<void(const FormatNodes &, QList<FormatStyleType>)> walk = [&](const FormatNodes &list,
                                                                               QList<FormatStyleType> outer) {
        for (const FormatNode &n : list) {
            if (n.isText()) {
                for (int i = 0; i < n.length(); ++i)
                    out.append(outer);
            } else {
                walk(n.children(), outer + QList<FormatStyleType>{n.type()});
            }
        }
    };
    walk(nodes, {});
    return out;
}

// Editing the text never changes the styles of the characters it keeps:
// every character of an unchanged run of the edit script keeps its styles
// (headings excepted, which end when their line stops being whole).
TEST(FormatManagerTest, KeptCharactersKeepTheirStylesAcrossEdits)
{
    static const QString alphabet = QStringLiteral("ab cd\n.e");
    QRandomGenerator rng(2718);
    const FormatStyleType styles[] = {T::bold, T::italic, T::underline, T::lineThrough, T::code, T::spoiler, T::regular};
    const TextDiffer differ(std::chrono::seconds(0));
    MessageInputFormatManager m;
    QString text = QStringLiteral("start text");
    m.onTextChange(text);
    for (int step = 0; step < 3000; ++step) {
        if (rng.bounded(3) == 0) {
            const int start = int(rng.bounded(int(text.size()) + 1));
            const int length = int(rng.bounded(int(text.size()) - start + 1));
            m.setStyle(length, start, S(styles[rng.bounded(int(std::size(styles)))]));
            continue;
        }
        const QList<QList<FormatStyleType>> before = stylesPerCharacter(m.formatStyles());
        const bool wasRegular = m.isRegular();
        QString next = text;
        const int at = int(rng.bounded(int(next.size()) + 1));
        next.remove(at, rng.bounded(2) ? int(rng.bounded(4)) : 0);
        for (int i = int(rng.bounded(4)); i > 0; --i)
            next.insert(at, alphabet.at(rng.bounded(int(alphabet.size()))));
        if (next.isEmpty())
            next = QStringLiteral("x");
        m.onTextChange(next);
        const QList<QList<FormatStyleType>> after = stylesPerCharacter(m.formatStyles());
        ASSERT_EQ(after.size(), next.size());
        if (!wasRegular && next != text) {
            TextDiffs diffs = differ.diff(text, next);
            TextDiffer::cleanupSemantic(diffs);
            if (diffs.size() > 1) {
                int oldPos = 0, newPos = 0;
                for (const TextDiff &d : diffs) {
                    const int n = int(d.text.size());
                    if (d.operation == DiffOperation::Equal) {
                        for (int i = 0; i < n; ++i)
                            ASSERT_EQ(after[newPos + i], before[oldPos + i])
                                << "step " << step << ": " << text.toStdString() << " -> " << next.toStdString();
                    }
                    if (d.operation != DiffOperation::Insert)
                        oldPos += n;
                    if (d.operation != DiffOperation::Delete)
                        newPos += n;
                }
            }
        }
        text = next;
    }
}

// Marks per character from our own tree, in the peer's vocabulary.
QJsonArray marksOf(const MessageInputFormatManager &m)
{
    QJsonArray marks;
    std::function<void(const FormatNodes &, QStringList)> walk = [&](const FormatNodes &nodes, QStringList outer) {
        for (const FormatNode &n : nodes) {
            if (n.isText()) {
                for (int i = 0; i < n.length(); ++i)
                    marks.append(QJsonArray::fromStringList(outer));
                continue;
            }
            QStringList inner = outer;
            switch (n.type()) {
            case T::bold: inner << "strong"; break;
            case T::italic: inner << "em"; break;
            case T::underline: inner << "u"; break;
            case T::lineThrough: inner << "del"; break;
            case T::code: inner << "code"; break;
            case T::h1: inner << "h1"; break;
            case T::h2: inner << "h2"; break;
            case T::h3: inner << "h3"; break;
            case T::link:
                // The outer link holds the characters of a nested one.
                if (std::none_of(inner.begin(), inner.end(), [](const QString &m) { return m.startsWith("a="); }))
                    inner << "a=" + n.style().text().value_or(QString());
                break;
            case T::spoiler: inner << "spoiler"; break;
            default: break;
            }
            walk(n.children(), inner);
        }
    };
    walk(m.formatStyles(), {});
    return marks;
}

// An independent HTML5 parser reads our HTML to the same text with the same
// marks on every character.
TEST(FormatManagerTest, AnHtml5ParserReadsOurHtmlBack)
{
    QRandomGenerator rng(99);
    static const QString alphabet = QStringLiteral("ab c\n<&>\"'é");
    const FormatStyleType styles[] = {T::bold, T::italic, T::underline, T::lineThrough, T::code, T::link, T::spoiler};
    std::vector<std::pair<QString, QJsonArray>> expected;
    QList<QByteArray> lines;
    for (int n = 0; n < 300; ++n) {
        MessageInputFormatManager m;
        QString text;
        for (int i = int(rng.bounded(1, 30)); i > 0; --i)
            text += alphabet.at(rng.bounded(int(alphabet.size())));
        m.onTextChange(text);
        for (int s = int(rng.bounded(1, 5)); s > 0; --s) {
            const int start = int(rng.bounded(int(text.size())));
            const int length = int(rng.bounded(1, int(text.size()) - start + 1));
            const FormatStyleType type = styles[rng.bounded(int(std::size(styles)))];
            m.setStyle(length, start, type == T::link ? FormatStyle::link(QStringLiteral("https://x/?q=\"&<")) : S(type));
        }
        if (m.isRegular())
            continue;
        expected.emplace_back(text, marksOf(m));
        lines << QJsonDocument(QJsonArray{m.formatToHtml()}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    const QList<QByteArray> answers = runComposerPeer(QStringLiteral("html_peer.py"), lines);
    ASSERT_EQ(answers.size(), lines.size()) << "the HTML peer did not run";
    for (qsizetype i = 0; i < answers.size(); ++i) {
        const QJsonObject answer = QJsonDocument::fromJson(answers[i]).object();
        EXPECT_EQ(answer.value("text").toString(), expected[std::size_t(i)].first) << lines[i].toStdString();
        EXPECT_EQ(QJsonDocument(answer.value("marks").toArray()).toJson(QJsonDocument::Compact),
                  QJsonDocument(expected[std::size_t(i)].second).toJson(QJsonDocument::Compact))
            << lines[i].toStdString();
    }
}

} // namespace
} // namespace quelt::chat
