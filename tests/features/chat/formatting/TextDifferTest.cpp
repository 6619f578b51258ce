#include "PeerProcess.h"

#include <QtGTestPrinters.h>

#include <TextDiffer.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace quelt::chat {
namespace {

QString scriptText(const TextDiffs &diffs)
{
    QString out;
    for (const TextDiff &d : diffs) {
        const char *mark = d.operation == DiffOperation::Equal ? "=" : d.operation == DiffOperation::Insert ? "+" : "-";
        out += QString::fromLatin1(mark) + u'[' + d.text + u']';
    }
    return out;
}

// Applying a script to the old text must give the new one.
void expectReplays(const TextDiffs &diffs, const QString &oldText, const QString &newText)
{
    QString rebuiltOld, rebuiltNew;
    for (const TextDiff &d : diffs) {
        if (d.operation != DiffOperation::Insert)
            rebuiltOld += d.text;
        if (d.operation != DiffOperation::Delete)
            rebuiltNew += d.text;
    }
    EXPECT_EQ(rebuiltOld, oldText);
    EXPECT_EQ(rebuiltNew, newText);
}

TEST(TextDifferTest, ScriptsOfTypicalEditsAfterTheSemanticCleanup)
{
    struct Case {
        QString oldText, newText, script;
    };
    const Case cases[] = {
        {"", "", ""},
        {"abc", "abc", "=[abc]"},
        {"", "abc", "+[abc]"},
        {"abc", "", "-[abc]"},
        // Typing at the end, in the middle, and a word inserted: the edit
        // lands on the word boundary.
        {"hello world", "hello world!", "=[hello world]+[!]"},
        {"hello world", "hello wor-ld", "=[hello wor]+[-]=[ld]"},
        {"hello world", "hello there world", "=[hello ]+[there ]=[world]"},
        // A repeated letter: the insertion slides to the end of the run.
        {"aa", "aaa", "=[aa]+[a]"},
        // Small equalities between large edits are folded into them.
        {"mouse", "sofas", "-[mouse]+[sofas]"},
        // An overlap of deletion and insertion is kept as an equality.
        {"abcxxx", "xxxdef", "-[abc]=[xxx]+[def]"},
        {"xxxabc", "defxxx", "+[def]=[xxx]-[abc]"},
        // Selecting a word and typing over it.
        {"The cat sat", "The dog sat", "=[The ]-[cat]+[dog]=[ sat]"},
    };
    const TextDiffer differ(std::chrono::seconds(0));
    for (const Case &c : cases) {
        TextDiffs diffs = differ.diff(c.oldText, c.newText);
        TextDiffer::cleanupSemantic(diffs);
        EXPECT_EQ(scriptText(diffs), c.script) << c.oldText.toStdString() << " -> " << c.newText.toStdString();
        expectReplays(diffs, c.oldText, c.newText);
    }
}

TEST(TextDifferTest, HelpersOnTheirEdges)
{
    EXPECT_EQ(TextDiffer::commonPrefix(u"1234abcdef", u"1234xyz"), 4);
    EXPECT_EQ(TextDiffer::commonSuffix(u"abcdef1234", u"xyz1234"), 4);
    EXPECT_EQ(TextDiffer::commonOverlap(u"", u"abcd"), 0);
    EXPECT_EQ(TextDiffer::commonOverlap(u"abc", u"abcd"), 3);
    EXPECT_EQ(TextDiffer::commonOverlap(u"123456", u"abcd"), 0);
    EXPECT_EQ(TextDiffer::commonOverlap(u"123456xxx", u"xxxabcd"), 3);
    // Only whole code units match: "fi" and the ligature do not overlap.
    EXPECT_EQ(TextDiffer::commonOverlap(u"fi", u"\ufb01i"), 0);
}

TEST(TextDifferTest, TimeLimitGivesACorrectScriptEvenWhenItPasses)
{
    // Two long unrelated texts with a vanishing limit: the script may be
    // coarse but must still turn one text into the other.
    QString a, b;
    QRandomGenerator rng(7);
    for (int i = 0; i < 20000; ++i) {
        a += QChar(u'a' + rng.bounded(4));
        b += QChar(u'a' + rng.bounded(4));
    }
    const TextDiffer hurried(std::chrono::nanoseconds(1));
    TextDiffs diffs = hurried.diff(a, b);
    TextDiffer::cleanupSemantic(diffs);
    expectReplays(diffs, a, b);
}

// Random texts and edits typical of a composer (typing, deleting, pasting,
// replacing a selection), plus unrelated pairs and line-heavy texts that take
// the line-by-line path.
std::vector<std::pair<QString, QString>> corpus(bool asciiOnly = false)
{
    static const QString allAlphabet = QStringLiteral("aaabbcdeeefghiijklmnoopqrsttuvwxyz     ..,,!?\n\néжя中文AB12-");
    static const QString asciiAlphabet = QStringLiteral("aaabbcdeeefghiijklmnoopqrsttuvwxyz     ..,,!?\n\nAB12-");
    const QString &alphabet = asciiOnly ? asciiAlphabet : allAlphabet;
    QRandomGenerator rng(asciiOnly ? 314159 : 20261217);
    auto randomText = [&](int length) {
        QString text;
        for (int i = 0; i < length; ++i)
            text += alphabet.at(rng.bounded(int(alphabet.size())));
        return text;
    };
    std::vector<std::pair<QString, QString>> pairs;
    for (int n = 0; n < 700; ++n) {
        const int kind = n % 7;
        QString oldText = randomText(int(rng.bounded(kind == 6 ? 400 : 120)));
        if (kind == 5) {
            // Repetitive texts stress the sliding and overlap rules.
            oldText = QString(QStringLiteral("ab a\n")).repeated(int(rng.bounded(1, 40)));
        }
        QString newText = oldText;
        const int edits = kind == 4 ? 0 : int(rng.bounded(1, 5));
        for (int e = 0; e < edits; ++e) {
            const int at = int(rng.bounded(int(newText.size()) + 1));
            const int remove = int(rng.bounded(std::min<qsizetype>(8, newText.size() - at) + 1));
            newText.remove(at, rng.bounded(3) == 0 ? remove : 0);
            newText.insert(at, randomText(int(rng.bounded(rng.bounded(4) == 0 ? 30 : 4))));
        }
        if (kind == 4)
            newText = randomText(int(rng.bounded(150)));
        pairs.emplace_back(oldText, newText);
    }
    return pairs;
}

// Compares our scripts with a peer's on a corpus, with and without a time
// limit (the limit turns on the shared-middle shortcut).
void expectSameScriptsAs(const QString &peer, const std::vector<std::pair<QString, QString>> &pairs)
{
    for (const int limitSeconds : {0, 1000}) {
        QList<QByteArray> lines;
        for (const auto &[a, b] : pairs) {
            lines << QJsonDocument(QJsonObject{{"old", a}, {"new", b}, {"timeout", limitSeconds}})
                         .toJson(QJsonDocument::Compact);
        }
        const QList<QByteArray> answers = runComposerPeer(peer, lines);
        ASSERT_EQ(answers.size(), lines.size()) << "the peer " << peer.toStdString() << " did not run";
        const TextDiffer differ{std::chrono::seconds(limitSeconds)};
        int mismatches = 0;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const auto &[a, b] = pairs[std::size_t(i)];
            TextDiffs diffs = differ.diff(a, b);
            TextDiffer::cleanupSemantic(diffs);
            TextDiffs expected;
            for (const QJsonValue &step : QJsonDocument::fromJson(answers[i]).array()) {
                const int op = step.toArray().at(0).toInt();
                expected.push_back(TextDiff{op < 0   ? DiffOperation::Delete
                                            : op > 0 ? DiffOperation::Insert
                                                     : DiffOperation::Equal,
                                            step.toArray().at(1).toString()});
            }
            if (diffs != expected && ++mismatches <= 5) {
                ADD_FAILURE() << peer.toStdString() << ", limit " << limitSeconds << "s, case " << i
                              << "\n old: " << a.toStdString() << "\n new: " << b.toStdString()
                              << "\n ours:   " << scriptText(diffs).toStdString()
                              << "\n theirs: " << scriptText(expected).toStdString();
            }
        }
        EXPECT_EQ(mismatches, 0) << peer.toStdString() << ", limit " << limitSeconds << "s";
    }
}

// The composer's tree depends on where each edit lands, so our scripts must
// be exactly those of diff-match-patch. Its Python build judges word
// boundaries by Unicode classes, as we do; its JavaScript build only knows
// ASCII letters and digits, so it gets texts without other letters.
TEST(TextDifferTest, SameScriptsAsTheReferenceDiffer)
{
    expectSameScriptsAs(QStringLiteral("dmp_peer.py"), corpus());
    expectSameScriptsAs(QStringLiteral("dmp_peer.js"), corpus(true));
}

} // namespace
} // namespace quelt::chat
