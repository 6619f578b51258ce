#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

namespace quelt {
namespace {

// Every line under `folder` of the source tree that contains one of
// `needles`, as "path:line: text".
QStringList linesContaining(const QString &folder, const QStringList &needles)
{
    const QDir root(QStringLiteral(QUELT_SOURCE_DIR));
    QStringList found;
    QDirIterator files(root.filePath(folder), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found << root.relativeFilePath(path) + QStringLiteral(": unreadable");
            continue;
        }
        int number = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++number;
            for (const QString &needle : needles) {
                if (line.contains(needle)) {
                    found << QStringLiteral("%1:%2: %3").arg(root.relativeFilePath(path)).arg(number).arg(line.trimmed());
                    break;
                }
            }
        }
    }
    return found;
}

// The application reaches the homeserver only through the Matrix client:
// no authorization header, no client-server or server-admin path, and no
// reading of a session's access token is written anywhere under src/.
TEST(SourceRulesTest, TheApplicationLeavesHomeserverRequestsToTheClient)
{
    const QStringList needles{QStringLiteral("Bearer"), QStringLiteral("_matrix/"), QStringLiteral("_synapse/"),
                              QStringLiteral("accessToken()")};
    const QStringList found = linesContaining(QStringLiteral("src"), needles);
    EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
}

// The search itself finds what it looks for (a rule that reads no file
// would pass for ever).
TEST(SourceRulesTest, TheSearchFindsTheClientsOwnRequests)
{
    EXPECT_FALSE(linesContaining(QStringLiteral("platform/matrix"), {QStringLiteral("Bearer")}).isEmpty());
    EXPECT_FALSE(linesContaining(QStringLiteral("platform/matrix"), {QStringLiteral("_matrix/")}).isEmpty());
}

// One logging style: the program's code logs through its logging categories,
// whose records reach the log storage and its scrubber; an uncategorised
// message or a direct console print would go around them.
TEST(SourceRulesTest, CodeLogsThroughCategoriesOnly)
{
    const QStringList needles{QStringLiteral("qDebug("),   QStringLiteral("qInfo("),   QStringLiteral("qWarning("),
                              QStringLiteral("qCritical("), QStringLiteral("std::cerr"), QStringLiteral("std::cout"),
                              QStringLiteral("printf(")};
    for (const QString &folder : {QStringLiteral("src"), QStringLiteral("platform")}) {
        const QStringList found = linesContaining(folder, needles);
        EXPECT_TRUE(found.isEmpty()) << found.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_FALSE(linesContaining(QStringLiteral("tests/core/log"), {QStringLiteral("qWarning(")}).isEmpty());
}

} // namespace
} // namespace quelt
