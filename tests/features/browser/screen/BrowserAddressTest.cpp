// The address bar's rule over a table of texts, and the address pattern of
// that table run by two other regular-expression engines (Node's RegExp and
// Python's re), so that a difference between engines shows as a failure
// here rather than as a surprise in the field.
#include "BrowserAddressRule.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quelt::browser {
namespace {

// Reads the table anew on each call, from the path in QUELT_BROWSER_ADDRESS_CASES. A row gives a
// "text" with its expected "decision" and "match", and may add a "node" or "python" key for the
// peer tests. A file that cannot be opened or parsed gives an empty array, which
// TheTableDecidesAsExpected turns into a failure.
QJsonArray cases()
{
    QFile file(QStringLiteral(QUELT_BROWSER_ADDRESS_CASES));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

QString decisionText(const AddressDecision &decision)
{
    if (std::holds_alternative<address::Ignore>(decision))
        return QStringLiteral("ignore");
    if (std::holds_alternative<address::Refuse>(decision))
        return QStringLiteral("refuse");
    return QStringLiteral("open ") + std::get<address::Open>(decision).url.toString();
}

// Gives the match in the JSON form the peers print, so that one table column serves all three
// engines: the matched text as a string, or null without a match. The expression is static and so
// compiled once for the whole table.
QJsonValue ourMatch(const QString &text)
{
    static const QRegularExpression expression(addressPattern(), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = expression.match(text);
    return match.hasMatch() ? QJsonValue(match.captured(0)) : QJsonValue(QJsonValue::Null);
}

TEST(BrowserAddress, TheTableDecidesAsExpected)
{
    const QJsonArray table = cases();
    ASSERT_FALSE(table.isEmpty());
    for (const QJsonValue &row : table) {
        const QString text = row[QStringLiteral("text")].toString();
        SCOPED_TRACE(text.toStdString());
        const AddressDecision decision = decideAddress(text);
        EXPECT_EQ(decisionText(decision), row[QStringLiteral("decision")].toString());
        // A missing key reads as undefined, which does not equal null, so a row without a match
        // must spell out "match": null.
        EXPECT_EQ(ourMatch(text), row[QStringLiteral("match")]);
        // A refusal carries the text as typed, for the start page.
        if (const auto *refused = std::get_if<address::Refuse>(&decision)) {
            EXPECT_EQ(refused->text, text);
        }
    }
}

TEST(BrowserAddress, LongAndOddInputsNeitherHangNorOpenAnotherSite)
{
    struct Case {
        const char *name;
        QString text;
        // Null stands for "opens exactly the given text", which spares the table a second copy of
        // a very long address.
        const char *decision;
    };
    // 9995 letters and the 5 characters of ".ever" make 10000, far past what DNS allows a host
    // name; the 63 letters further down are the longest label DNS allows, and must still open.
    const QString longHost = QString(9995, QLatin1Char('a')) + QStringLiteral(".ever");
    const std::vector<Case> table{
        {"ten thousand letters", QString(10000, QLatin1Char('a')), "ignore"},
        {"ten thousand spaces", QString(10000, QLatin1Char(' ')), "ignore"},
        {"a host longer than any name", longHost, "refuse"},
        {"a label of 63 letters", QString(63, QLatin1Char('b')) + QStringLiteral(".ever"),
         "open http://" "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.ever"},
        {"a path of ten thousand characters", QStringLiteral("https://x.ever/") + QString(10000, QLatin1Char('p')),
         nullptr},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        const QString decided = decisionText(decideAddress(c.text));
        if (c.decision)
            EXPECT_EQ(decided, QString::fromLatin1(c.decision));
        else
            EXPECT_EQ(decided, QStringLiteral("open ") + c.text);
    }
}

TEST(BrowserAddress, OnlyWebAddressesLoadFromLinksAndCredentialsCanBeDropped)
{
    for (const char *loadable : {"https://ud.me/ann.crypto", "http://x.ever/", "HTTPS://Example.com"})
        EXPECT_TRUE(isLoadableAddress(QUrl(QString::fromLatin1(loadable)))) << loadable;
    for (const char *refused : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,hi", "quelt://room",
                                "mailto:sales@dex.example", "https://", ""})
        EXPECT_FALSE(isLoadableAddress(QUrl(QString::fromLatin1(refused)))) << refused;
    EXPECT_EQ(withoutCredentials(QUrl("https://ann:pw@x.ever/p?q")).toString(), "https://x.ever/p?q");
}

// Each peer reads the texts on its standard input and prints, per text, the
// first match of the same pattern with the case ignored, or null.
QJsonArray askPeer(const QString &program, const QStringList &arguments, const QJsonArray &texts)
{
    QProcess process;
    process.start(program, arguments);
    process.write(QJsonDocument(texts).toJson(QJsonDocument::Compact));
    // Both scripts read their input to its end before they answer, so without this close they
    // would wait until the timeout below.
    process.closeWriteChannel();
    // A program that cannot be started ends up here as well. The empty array returned then also
    // fails the caller's size check.
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << qPrintable(program) << ": " << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).array();
}

void expectPeerAgrees(const char *peer, const QString &program, const QStringList &arguments)
{
    const QJsonArray table = cases();
    QJsonArray texts;
    for (const QJsonValue &row : table)
        texts.append(row[QStringLiteral("text")]);
    const QJsonArray theirs = askPeer(program, arguments, texts);
    // Answers are matched to rows by position alone, so the sizes must agree before the loop
    // indexes into them.
    ASSERT_EQ(theirs.size(), table.size()) << peer;
    const QString key = QString::fromLatin1(peer);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const QJsonObject row = table[i].toObject();
        // A row may record a known difference of one engine under that peer's name; without such a
        // key the peer must find the same as "match".
        const QJsonValue expected = row.contains(key) ? row.value(key) : row.value(QStringLiteral("match"));
        EXPECT_EQ(theirs[i], expected) << peer << " on " << row.value("text").toString().toStdString();
    }
}

TEST(BrowserAddress, NodeRegExpFindsTheSameMatches)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "node is part of the test tools";
    // With -e there is no script path among the arguments, so the pattern is argv[1]. File
    // descriptor 0 is the standard input.
    const QString script =
        QStringLiteral("const texts = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                       "const re = new RegExp(process.argv[1], 'i');"
                       "console.log(JSON.stringify(texts.map(t => { const m = re.exec(t); return m ? m[0] : null; })));");
    expectPeerAgrees("node", node, {QStringLiteral("-e"), script, addressPattern()});
}

TEST(BrowserAddress, PythonReFindsTheSameMatches)
{
    // search() looks for the pattern anywhere in the text, as QRegularExpression::match and exec()
    // do, whereas Python's match() would tie it to the start. None is printed as null.
    const QString script = QStringLiteral("import json, re, sys\n"
                                          "p = re.compile(sys.argv[1], re.IGNORECASE)\n"
                                          "texts = json.loads(sys.stdin.read())\n"
                                          "out = []\n"
                                          "for t in texts:\n"
                                          "    m = p.search(t)\n"
                                          "    out.append(m.group(0) if m else None)\n"
                                          "print(json.dumps(out))\n");
    expectPeerAgrees("python", QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, addressPattern()});
}

} // namespace
} // namespace quelt::browser
