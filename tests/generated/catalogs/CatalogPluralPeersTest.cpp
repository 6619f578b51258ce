// Our plural categories against two independent implementations of the CLDR
// rules: Node's Intl.PluralRules and python3-babel, for every count the
// Indonesian, Portuguese, Russian and Serbian tables name (and a million).
#include "Intl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace quelt {
namespace {

using texts::Intl;

const QList<int> kCounts = {0,  1,  2,  3,   4,   5,   11,  12,  13,  14,  21,  22,  24,
                            25, 31, 100, 101, 102, 103, 104, 111, 112, 113, 114, 1000000};
const QStringList kLanguages = {QStringLiteral("id"), QStringLiteral("pt"), QStringLiteral("ru"), QStringLiteral("sr")};

QString countsJson()
{
    QJsonArray counts;
    for (int n : kCounts)
        counts.append(n);
    return QString::fromUtf8(QJsonDocument(counts).toJson(QJsonDocument::Compact));
}

QString languagesJson()
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(kLanguages)).toJson(QJsonDocument::Compact));
}

// Runs a peer and reads its answer: {language: [category per count]}.
QJsonObject askPeer(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << qPrintable(program) << ": " << process.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

QString categoryName(Intl::PluralCategory category)
{
    switch (category) {
    case Intl::Zero: return QStringLiteral("zero");
    case Intl::One: return QStringLiteral("one");
    case Intl::Two: return QStringLiteral("two");
    case Intl::Few: return QStringLiteral("few");
    case Intl::Many: return QStringLiteral("many");
    case Intl::Other: return QStringLiteral("other");
    }
    return {};
}

void expectSameCategories(const char *peer, const QJsonObject &answer)
{
    for (const QString &language : kLanguages) {
        const QJsonArray theirs = answer.value(language).toArray();
        ASSERT_EQ(theirs.size(), kCounts.size()) << peer << " " << qPrintable(language);
        for (int i = 0; i < kCounts.size(); ++i)
            EXPECT_EQ(categoryName(Intl::pluralCategory(kCounts[i], language)), theirs[i].toString())
                << peer << " " << qPrintable(language) << " " << kCounts[i];
    }
}

TEST(CatalogPluralPeersTest, NodeIntlPluralRulesAgrees)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    ASSERT_FALSE(node.isEmpty()) << "node is part of the test tools";
    const QString script = QStringLiteral(
        "const [langs, counts] = process.argv.slice(1).map(JSON.parse);"
        "const out = {};"
        "for (const l of langs) { const r = new Intl.PluralRules(l); out[l] = counts.map(n => r.select(n)); }"
        "console.log(JSON.stringify(out));");
    expectSameCategories("node", askPeer(node, {QStringLiteral("-e"), script, languagesJson(), countsJson()}));
}

TEST(CatalogPluralPeersTest, BabelAgrees)
{
    const QString script = QStringLiteral(
        "import json, sys\n"
        "from babel import Locale\n"
        "langs, counts = json.loads(sys.argv[1]), json.loads(sys.argv[2])\n"
        "print(json.dumps({l: [Locale.parse(l).plural_form(n) for n in counts] for l in langs}))\n");
    expectSameCategories("babel",
                         askPeer(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, languagesJson(), countsJson()}));
}

} // namespace
} // namespace quelt
