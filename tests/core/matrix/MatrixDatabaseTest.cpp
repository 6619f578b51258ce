// Names, passwords and the conversion of a database left unencrypted by an
// earlier installation.

#include "MatrixDatabase.h"
#include "SqlcipherTool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <gtest/gtest.h>

using namespace quelt;
using quelt::test::runSqlcipher;

namespace {

TEST(MatrixDatabaseNames, FilesAndPasswordKeysPerClient)
{
    struct Case {
        QString client, file, key;
    };
    const Case cases[] = {
        {"default_client", "quelt_matrix.db", "quelt_database_password"},
        {"quelt_client_1_AAAAAAAAAAA=_5", "quelt_matrix_quelt_client_1_AAAAAAAAAAA=_5.db",
         "quelt_database_password_quelt_client_1_AAAAAAAAAAA=_5"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MatrixDatabase::fileName(c.client), c.file);
        EXPECT_EQ(MatrixDatabase::passwordKey(c.client), c.key);
    }
}

TEST(MatrixDatabaseNames, GeneratedNamesAndPasswordsAreRandomAndSafeAsFileNames)
{
    const QString name = MatrixDatabase::generateClientName(2, 1700000000123);
    EXPECT_TRUE(QRegularExpression("^quelt_client_2_[A-Za-z0-9_-]{11}=_1700000000123$").match(name).hasMatch())
        << name.toStdString();
    EXPECT_TRUE(MatrixDatabase::isValidClientName(name));
    EXPECT_NE(name, MatrixDatabase::generateClientName(2, 1700000000123));

    const QString password = MatrixDatabase::generatePassword();
    EXPECT_EQ(password.size(), 88);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{86}==$").match(password).hasMatch()) << password.toStdString();
    EXPECT_NE(password, MatrixDatabase::generatePassword());
}

TEST(MatrixDatabaseNames, NamesThatWouldLeaveTheDirectoryAreRefused)
{
    for (const QString &name : QStringList{"", "../x", "a/b", "a\\b", "a b", "a,b", "..", QString(200, 'a')})
        EXPECT_FALSE(MatrixDatabase::isValidClientName(name)) << name.toStdString();
    for (const QString name : {"default_client", "quelt_client_0_ab-_cd=_1"})
        EXPECT_TRUE(MatrixDatabase::isValidClientName(name)) << name.toStdString();
}

class PlainDatabaseConversion : public ::testing::Test {
protected:
    QString path(const QString &name = QStringLiteral("quelt_matrix.db")) const { return m_dir.filePath(name); }

    // A plain database in write-ahead-log mode whose rows are still only in
    // the log, as a crash of an older installation leaves it.
    QString plainWithRowsInLog()
    {
        const QString live = path(QStringLiteral("live.db"));
        sqlite3 *db = nullptr;
        EXPECT_EQ(sqlite3_open(QFile::encodeName(live).constData(), &db), SQLITE_OK);
        exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA user_version=7;"
                 "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES ('first'), ('second');");
        const QString target = path();
        EXPECT_TRUE(QFile::copy(live, target));
        EXPECT_TRUE(QFile::copy(live + "-wal", target + "-wal"));
        sqlite3_close(db);
        return target;
    }

    static void exec(sqlite3 *db, const char *sql)
    {
        char *error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    QStringList leftovers(const QString &file) const
    {
        QStringList out;
        for (const QString suffix : {"-wal", "-shm", "-journal", ".encrypted", ".encrypted-journal"})
            if (QFile::exists(file + suffix))
                out << suffix;
        return out;
    }

    QTemporaryDir m_dir;
};

TEST_F(PlainDatabaseConversion, EncryptsInPlaceKeepingRowsFromTheLogAndLeavesNoPlainCopy)
{
    const QString file = plainWithRowsInLog();
    ASSERT_TRUE(MatrixDatabase::isPlainDatabase(file));

    MatrixDatabase::encryptPlainDatabase(file, "pass-word");

    EXPECT_FALSE(MatrixDatabase::isPlainDatabase(file));
    EXPECT_TRUE(leftovers(file).isEmpty()) << leftovers(file).join(' ').toStdString();
    const auto withoutKey = runSqlcipher(file, "SELECT count(*) FROM notes;");
    EXPECT_FALSE(withoutKey.ok) << withoutKey.output.toStdString();
    const auto withKey = runSqlcipher(file, "SELECT group_concat(body) FROM notes; PRAGMA user_version;", "pass-word");
    ASSERT_TRUE(withKey.ok) << withKey.output.toStdString();
    EXPECT_EQ(withKey.output, "first,second\n7");
    const auto wrongKey = runSqlcipher(file, "SELECT count(*) FROM notes;", "other");
    EXPECT_FALSE(wrongKey.ok);
}

TEST_F(PlainDatabaseConversion, ACopyLeftByAnInterruptedConversionIsReplaced)
{
    const QString file = plainWithRowsInLog();
    QFile stale(file + ".encrypted");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half of an earlier attempt");
    stale.close();

    MatrixDatabase::encryptPlainDatabase(file, "pw");

    EXPECT_TRUE(leftovers(file).isEmpty()) << leftovers(file).join(' ').toStdString();
    EXPECT_EQ(runSqlcipher(file, "SELECT count(*) FROM notes;", "pw").output, "2");
}

TEST_F(PlainDatabaseConversion, AFailedConversionLeavesThePlainDatabaseWhole)
{
    const QString file = plainWithRowsInLog();
    // The aside copy cannot be written where a directory stands.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("quelt_matrix.db.encrypted"));

    EXPECT_THROW(MatrixDatabase::encryptPlainDatabase(file, "pw"), DatabaseConversionException);

    EXPECT_TRUE(MatrixDatabase::isPlainDatabase(file));
    EXPECT_EQ(runSqlcipher(file, "SELECT count(*) FROM notes;").output, "2");
}

// With the files of messages that were still waiting to be sent.
TEST_F(PlainDatabaseConversion, RemoveFilesTakesEveryCompanion)
{
    const QString file = path();
    for (const QString suffix : {"", "-wal", "-shm", "-journal", ".encrypted"}) {
        QFile f(file + suffix);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QFileInfo(file).fileName() + ".outbox"));
    QFile kept(file + ".outbox/waiting");
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.close();
    EXPECT_TRUE(MatrixDatabase::removeFiles(file));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{});
}

} // namespace
