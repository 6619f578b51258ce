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

// The public part of a class declaration in a header: from the class's
// opening line to its first "private:" or "protected:".
QString publicPartOf(const QString &header, const QString &className)
{
    QFile file(QDir(QStringLiteral(QUELT_SOURCE_DIR)).filePath(header));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    const qsizetype start = text.indexOf(QStringLiteral("class ") + className + QStringLiteral(" : public QObject"));
    if (start < 0)
        return {};
    qsizetype end = text.indexOf(QStringLiteral("\nprivate:"), start);
    const qsizetype protectedAt = text.indexOf(QStringLiteral("\nprotected:"), start);
    if (protectedAt >= 0 && (end < 0 || protectedAt < end))
        end = protectedAt;
    return text.mid(start, end < 0 ? -1 : end - start);
}

// The client hands out no transport, token, database or encryption object:
// what the application needs of them is a typed call of the client.
TEST(SourceRulesTest, TheMatrixClientKeepsItsTransportTokenStoreAndEncryption)
{
    const QString api = publicPartOf(QStringLiteral("platform/matrix/MatrixClient.h"), QStringLiteral("MatrixClient"));
    ASSERT_TRUE(api.contains(QStringLiteral("decryptEvent("))) << "the public part was not found";
    // The database and encryption go in (the constructor, adoptStore), never out.
    for (const char *door : {"http()", "accessToken()", "store() const", "encryption() const", "withStore(",
                             "MatrixHttp &", "e2ee::Encryption *"}) {
        EXPECT_FALSE(api.contains(QLatin1String(door))) << "MatrixClient's public part offers " << door;
    }
    const QStringList found = linesContaining(QStringLiteral("src"), {QStringLiteral("ClientInternals")});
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
