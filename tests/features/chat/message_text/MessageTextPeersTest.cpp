// Independent peers agree with the message texts on a corpus:
// - Node's RegExp runs the linkify and anchor patterns as written, so any
//   difference of engine (white space, case folding, UTF-16 units) shows;
// - npm commonmark gives the same "is this markdown" verdicts;
// - npm sanitize-html set to the Matrix allowlist keeps the same tags and
//   attributes as our cleaner.
#include "ChatMessageUtils.h"
#include "HtmlSanitizer.h"
#include "Linkify.h"
#include "MessageTextRendering.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// Each input goes to the script as one line and each line of its output is one answer, in the same
// order. An empty list stands for any failure, so callers have to compare the number of answers
// with the number of inputs before they use an index.
QList<QByteArray> runPeer(const QString &script, const QStringList &inputs)
{
    QProcess process;
    process.start(QStringLiteral("node"), {QStringLiteral(QUELT_MESSAGE_TEXT_PEERS "/") + script});
    if (!process.waitForStarted(10000))
        return {};
    for (const QString &input : inputs) {
        // QJsonDocument takes an array or an object but no bare string, so the text is wrapped in
        // an array and the brackets are cut off again: ["a"] becomes "a" in its quotes. JSON
        // escapes line breaks, so a text of several lines still takes one line, and an empty text
        // still sends its two quotes.
        process.write(QJsonDocument(QJsonArray{input}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
        process.write("\n");
    }
    // Closing the input tells the script that no more texts follow. Without it, a script that
    // reads to the end of its input would wait until the time limit below.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    // The output ends in a line break, so the split leaves an empty piece at the end. Pieces are
    // removed from the end alone, because dropping an empty one in the middle would shift the
    // later answers to the wrong inputs.
    QList<QByteArray> out = process.readAllStandardOutput().split('\n');
    while (!out.isEmpty() && out.back().isEmpty())
        out.removeLast();
    return out;
}

bool peersInstalled()
{
    // One package is looked up for all three scripts, as a single npm ci installs them together.
    // The tests are skipped without it, so a machine without the peers does not report failures.
    return QFile::exists(QStringLiteral(QUELT_MESSAGE_TEXT_PEERS "/node_modules/commonmark/package.json"));
}

// Collects the matches from left to right. The finder gets the whole text and a place to start
// from, and its offsets count from the beginning of the text. After a span ending at 11 the search
// goes on at 11, so spans do not overlap. The loop relies on each span ending beyond the place it
// was searched from.
QJsonArray spansOf(const std::function<std::optional<LinkSpan>(QStringView, qsizetype)> &find, const QString &text)
{
    QJsonArray spans;
    qsizetype at = 0;
    while (at < text.size()) {
        const auto span = find(text, at);
        if (!span)
            break;
        spans.append(QJsonArray{qint64(span->start), qint64(span->end)});
        at = span->end;
    }
    return spans;
}

QStringList linkCorpus()
{
    // The written texts aim at places where two engines can differ: letters that fold to ASCII
    // ones such as U+017F and U+212A, unusual white space, characters made of two UTF-16 units,
    // and addresses that run into each other.
    QStringList corpus{
        QStringLiteral("see www.x.com. and https://a.b/c?d=e#f!"),
        QStringLiteral("HTTPS://Example.org hTTp://x.yz WWW.caps.io"),
        QStringLiteral("https://ab https://abc https:///x https://.x https://a\nb"),
        QStringLiteral("(https://a.io/x), 'www.q.de'"),
        QStringLiteral("https://a.io/é https://a\u00A0bc https://\u00A0abc https://\u2028abc https://\uFEFFabc"),
        QStringLiteral("https://\u0085abc https://\u180Eabc https://a\u017Fbc www.\u212Aab.io"),
        QStringLiteral("https://\U0001F600xy and https://x\U0001F600y"),
        QStringLiteral("mail bob@example.com, mailto:ann@x.org MAILTO:c@d.ef xmailto:e@f.gh"),
        QStringLiteral("a@b.c a@b.com.x a@b.museum1 a@b-c.de a@.de a@b..de .@x.yz %+@q.rs"),
        QStringLiteral("bob@ex\u017Fample.com kelvin@\u212A.com a.b c@d.com"),
        QStringLiteral("https://x.org/?to=bob@example.com"),
        QStringLiteral("mailto:mailto:a@b.cd mailto:@b.cd"),
        QStringLiteral("<a href=\"https://a.b\">x</a> <a\u00A0href='y'>z</a> <a\thref=\"q\">w</a>"),
        QStringLiteral("<a class=x href=\"https://m.to/#/@u:s\" target=_blank>@u</a><br><a href=\"a\"><b>b</b></a>"),
        QStringLiteral("<A HREF=\"x\">y</A> <a href=\"x\">y</a >"),
    };
    // Random texts over the characters the patterns care about.
    const QStringList fragments{
        QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("www."), QStringLiteral("HTTP://"),
        QStringLiteral("mailto:"),  QStringLiteral("@"),       QStringLiteral("."),    QStringLiteral("a"),
        QStringLiteral("Z"),        QStringLiteral("7"),       QStringLiteral("-"),    QStringLiteral("/"),
        QStringLiteral(" "),        QStringLiteral("\n"),      QStringLiteral("?"),    QStringLiteral("#"),
        QStringLiteral("<"),        QStringLiteral(")"),       QStringLiteral("é"),    QStringLiteral("\u00A0"),
        QStringLiteral("\U0001F600"), QStringLiteral("co"),    QStringLiteral("%"),    QStringLiteral("$"),
        QStringLiteral("<a href=\""), QStringLiteral("\">"),   QStringLiteral("</a>"), QStringLiteral("'"),
    };
    // The fixed seed gives the same texts on every run, so a mismatch can be repeated.
    QRandomGenerator random(4242);
    for (int i = 0; i < 3000; ++i) {
        QString text;
        const int length = int(random.bounded(1, 24));
        for (int j = 0; j < length; ++j)
            text += fragments[int(random.bounded(fragments.size()))];
        corpus.append(text);
    }
    return corpus;
}

TEST(MessageTextPeers, NodeRegExpFindsTheSameLinksAndAnchors)
{
    if (!peersInstalled())
        GTEST_SKIP() << "the message text peers are missing (npm ci in tests/peers/message_text)";
    const QStringList corpus = linkCorpus();
    const QList<QByteArray> answers = runPeer(QStringLiteral("regex_peer.js"), corpus);
    // A peer that failed gives an empty list and stops the test here, before answers are read by
    // index.
    ASSERT_EQ(answers.size(), corpus.size()) << "the regex peer did not run";
    int mismatches = 0;
    // The loop ends after ten mismatches, since one difference in a pattern could otherwise print
    // thousands of texts.
    for (qsizetype i = 0; i < corpus.size() && mismatches < 10; ++i) {
        const QString &text = corpus[i];
        const QJsonObject peer = QJsonDocument::fromJson(answers[i]).object();
        QJsonArray anchors;
        auto matches = anchorPattern().globalMatch(text);
        while (matches.hasNext()) {
            const auto m = matches.next();
            // An anchor is compared by its place and by both captured groups. Offsets count UTF-16
            // units in QString as they do in JavaScript, so an emoji before a match moves both
            // sides by two.
            anchors.append(QJsonArray{qint64(m.capturedStart()), qint64(m.capturedEnd()), m.captured(1), m.captured(2)});
        }
        // Both sides are compared as JSON objects, so the order of the keys and the spacing of the
        // peer's answer make no difference. The keys have to be the ones the script writes.
        const QJsonObject ours{{QStringLiteral("urls"), spansOf(findWebLink, text)},
                               {QStringLiteral("emails"), spansOf(findEmailAddress, text)},
                               {QStringLiteral("anchors"), anchors}};
        if (ours != peer) {
            ++mismatches;
            // The text is printed as JSON, which makes line breaks and other control characters
            // visible in the failure.
            ADD_FAILURE() << "text " << QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact).toStdString()
                          << "\n ours " << QJsonDocument(ours).toJson(QJsonDocument::Compact).toStdString()
                          << "\n peer " << answers[i].toStdString();
        }
    }
}

TEST(MessageTextPeers, CommonmarkAgreesWhichBodiesAreMarkdown)
{
    if (!peersInstalled())
        GTEST_SKIP() << "the message text peers are missing (npm ci in tests/peers/message_text)";
    // Many entries are near pairs that differ in one detail, such as "# heading" and "#not a
    // heading" or "- item" and "-item". Neither side has a fixed verdict written down here; what
    // is tested is that the two agree.
    const QStringList corpus{
        QStringLiteral("plain text"), QStringLiteral("two\nlines"), QStringLiteral("   "), QStringLiteral(""),
        QStringLiteral("# heading"), QStringLiteral("#not a heading"), QStringLiteral("*em*"),
        QStringLiteral("**strong**"), QStringLiteral("a * b * c"), QStringLiteral("snake_case_name"),
        QStringLiteral("`code`"), QStringLiteral("```\nblock\n```"), QStringLiteral("    indented"),
        QStringLiteral("- item"), QStringLiteral("-item"), QStringLiteral("1. one"), QStringLiteral("1) one"),
        QStringLiteral("2023. was a year"), QStringLiteral("> quote"), QStringLiteral(">no space"),
        QStringLiteral("[link](https://x.y)"), QStringLiteral("[not a link]"), QStringLiteral("https://x.y"),
        QStringLiteral("<https://x.y>"), QStringLiteral("a <b>tag</b>"), QStringLiteral("<div>\nblock\n</div>"),
        QStringLiteral("---"), QStringLiteral("text\n---"), QStringLiteral("***"), QStringLiteral("a\\*b"),
        QStringLiteral("line  \nbreak"), QStringLiteral("![img](mxc://a/b)"), QStringLiteral("~~strike~~"),
        QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |"), QStringLiteral("- [ ] task"), QStringLiteral("&amp;"),
        QStringLiteral("a\n\nb"), QStringLiteral("=== \ntext\n==="), QStringLiteral("foo@bar.com"),
        QStringLiteral("smile :) ;)"), QStringLiteral("2 * 3 = 6"), QStringLiteral("_a_"), QStringLiteral("__a__"),
    };
    const QList<QByteArray> answers = runPeer(QStringLiteral("commonmark_peer.js"), corpus);
    ASSERT_EQ(answers.size(), corpus.size()) << "the commonmark peer did not run";
    // The peer answers with the bare word true for Markdown, and any other answer counts as no.
    for (qsizetype i = 0; i < corpus.size(); ++i)
        EXPECT_EQ(ChatMessageUtils::textWithMd(corpus[i]), answers[i] == "true") << corpus[i].toStdString();
}

// Opening tags in order, each with its attribute names sorted.
QStringList tagsOf(const QString &html)
{
    // The name has to follow "<" directly, so closing tags do not match. Quoted values are matched
    // as a whole, so a ">" inside one does not end the tag early, and the optional slash takes in
    // <br/> as well as <br>.
    static const QRegularExpression tag(QStringLiteral("<([a-zA-Z0-9-]+)((?:\\s+[^\\s=>/][^\\s=>]*(?:=\"[^\"]*\")?)*)\\s*/?>"));
    static const QRegularExpression attribute(QStringLiteral("\\s+([^\\s=>]+)"));
    QStringList out;
    auto tags = tag.globalMatch(html);
    while (tags.hasNext()) {
        const auto m = tags.next();
        QStringList names;
        QString attributes = m.captured(2);
        // The values go first, because the search for names takes any word after white space: in
        // title="a b" the b would otherwise be read as an attribute.
        attributes.remove(QRegularExpression(QStringLiteral("=\"[^\"]*\"")));
        auto found = attribute.globalMatch(attributes);
        while (found.hasNext())
            names.append(found.next().captured(1));
        // The two cleaners may write attributes in different orders, so the names are sorted. An
        // img with src and then alt becomes "img[alt,src]", and a tag without attributes becomes
        // "br[]".
        names.sort();
        out.append(m.captured(1).toLower() + QLatin1Char('[') + names.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    return out;
}

TEST(MessageTextPeers, SanitizeHtmlKeepsTheSameTags)
{
    if (!peersInstalled())
        GTEST_SKIP() << "the message text peers are missing (npm ci in tests/peers/message_text)";
    // The bodies mix tags and attributes that the allowlist keeps with ones it drops, often in the
    // same body, so a cleaner that removes too much shows up as well as one that removes too
    // little.
    const QStringList corpus{
        QStringLiteral("<b onclick=\"x()\">bold</b><script>alert(1)</script> after"),
        QStringLiteral("<p style=\"color:red\" class=\"x\">para</p><style>p{}</style>"),
        QStringLiteral("<img src=\"https://evil.example/x.png\"><img src=\"mxc://s/m\" alt=\"a\" onerror=\"x\">"),
        QStringLiteral("<a href=\"javascript:alert(1)\">js</a> <a href=\"https://ok.io\" target=\"_blank\">ok</a>"),
        QStringLiteral("<a href=\"ftp://f.io\">f</a><a href=\"magnet:?xt=1\">m</a><a href=\"mailto:a@b.cd\">e</a>"),
        QStringLiteral("<a href=\"data:text/html,x\">d</a><a href=\"vbscript:x\">v</a><a name=\"n\">n</a>"),
        QStringLiteral("<span data-mx-spoiler=\"why\">hidden</span><span data-mx-color=\"#ff0000\">red</span>"),
        QStringLiteral("<font color=\"#00ff00\" face=\"x\">g</font><div data-mx-maths=\"x^2\">x²</div>"),
        QStringLiteral("<ol start=\"3\"><li>three</li><li>four</li></ol><ul><li>dot</li></ul>"),
        QStringLiteral("<table><thead><tr><th>h</th></tr></thead><tbody><tr><td>c</td></tr></tbody></table>"),
        QStringLiteral("<pre><code class=\"language-cpp\">int x;</code></pre><code>inline</code>"),
        QStringLiteral("<h1>1</h1><h2>2</h2><h3>3</h3><h4>4</h4><h5>5</h5><h6>6</h6><hr>"),
        QStringLiteral("<blockquote><p>q</p></blockquote><details><summary>s</summary>d</details>"),
        QStringLiteral("<mx-reply><blockquote>quoted</blockquote></mx-reply>reply"),
        QStringLiteral("<iframe src=\"https://x\">in</iframe><object>o</object><embed src=\"x\">"),
        QStringLiteral("<sup>up</sup><sub>down</sub><u>u</u><s>s</s><del>d</del><strike>k</strike><em>e</em><i>i</i>"),
        QStringLiteral("<custom-tag>kept text</custom-tag><center>c</center><marquee>m</marquee>"),
        QStringLiteral("<svg><script>x</script><text>t</text></svg>tail"),
        QStringLiteral("<textarea>t</textarea><select><option>o</option></select><noscript>n</noscript>"),
        QStringLiteral("<p>line<br>break</p><p>two<br/>slash</p>"),
        QStringLiteral("<a href=\"https://matrix.to/#/@bob:example.org\">Bob</a>: hi"),
        QStringLiteral("<img src=\"mxc://s/m\" width=\"10\" height=\"20\" title=\"t\">"),
        QStringLiteral("<span data-mx-bg-color=\"#000000\" style=\"x\">bg</span><b><i>nested</i></b>"),
    };
    const QList<QByteArray> answers = runPeer(QStringLiteral("sanitize_peer.js"), corpus);
    ASSERT_EQ(answers.size(), corpus.size()) << "the sanitize-html peer did not run";
    for (qsizetype i = 0; i < corpus.size(); ++i) {
        // Each answer is a JSON string holding the cleaned HTML. It is put in brackets to make an
        // array that QJsonDocument can read, the reverse of what runPeer does with the inputs.
        const QString peer = QJsonDocument::fromJson("[" + answers[i] + "]").array().at(0).toString();
        // Our result is written back to HTML so that both sides go through the same tag reader.
        const QString ours = HtmlSanitizer::toHtml(HtmlSanitizer::sanitize(corpus[i]));
        // Only opening tags and attribute names decide the result. Differences in text, attribute
        // values or closing tags do not fail the test, but both full bodies are printed to help
        // find the cause.
        EXPECT_EQ(tagsOf(ours).join(u' ').toStdString(), tagsOf(peer).join(u' ').toStdString()) << corpus[i].toStdString() << "\n ours " << ours.toStdString()
                                              << "\n peer " << peer.toStdString();
    }
}

} // namespace
} // namespace quelt
