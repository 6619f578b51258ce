#include <Logger.h>
#include <LoggerStorage.h>

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quelt {
namespace {

Q_LOGGING_CATEGORY(lcPolling, "quelt.wallet.polling")
Q_LOGGING_CATEGORY(lcNearPolling, "quelt.wallet.pollingx")

// A storage over a private documents folder and preferences file, with the
// console captured. Each test logs through its own logger set to ALL.
class LoggerStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        documents = dir.filePath(QStringLiteral("Documents"));
        QDir().mkpath(documents);
        settings = std::make_shared<QSettings>(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    }

    std::unique_ptr<LoggerStorage> make(std::optional<QString> folder)
    {
        return std::make_unique<LoggerStorage>([folder] { return folder; },
                                               [this](const QString &text) {
                                                   // Records arrive from several threads at once.
                                                   QMutexLocker lock(&consoleMutex);
                                                   console << text;
                                               });
    }

    std::unique_ptr<LoggerStorage> makeStarted(bool savingOn)
    {
        settings->setValue(LoggerStorage::enabledKey, savingOn);
        auto storage = make(documents);
        storage->init(settings);
        return storage;
    }

    QString logPath() const { return documents + QStringLiteral("/quelt_log.txt"); }
    QByteArray fileBytes() const
    {
        QFile f(logPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Publishes records the way the message handler does, under one name.
    struct TestLog {
        QString name = QStringLiteral("StorageTest");
        void publish(const LogLevel &level, const QString &message, std::optional<QString> error = std::nullopt) const
        {
            LogRecord record;
            record.level = level;
            record.message = message;
            record.loggerName = name;
            record.time = QDateTime::currentDateTime();
            record.error = std::move(error);
            Logger::publish(record);
        }
        void info(const QString &message) const { publish(LogLevel::Info, message); }
        void warning(const QString &message, const QString &error) const { publish(LogLevel::Warning, message, error); }
    };
    static TestLog log() { return {}; }

    QTemporaryDir dir;
    QString documents;
    std::shared_ptr<QSettings> settings;
    QStringList console;
    QMutex consoleMutex;
};

TEST_F(LoggerStorageTest, SavingOnAtStartWritesOwnerOnlyFileAfterTheOpenLine)
{
    auto storage = makeStarted(true);
    ASSERT_FALSE(storage->logs().isEmpty());
    EXPECT_EQ(storage->logs().first(), QStringLiteral("Open logs file: ") + logPath());
    EXPECT_EQ(console.first(), storage->logs().first());
    // The handle is prepared; the file itself comes with the first record.
    EXPECT_FALSE(QFileInfo::exists(logPath()));

    log().info(QStringLiteral("first"));
    log().warning(QStringLiteral("second"), QStringLiteral("the error"));

    const QStringList logs = storage->logs();
    ASSERT_EQ(logs.size(), 3);
    EXPECT_TRUE(logs[1].startsWith(QStringLiteral("[StorageTest ")));
    EXPECT_TRUE(logs[1].endsWith(QStringLiteral(" - INFO]\r\nfirst")));
    EXPECT_TRUE(logs[2].endsWith(QStringLiteral(" - WARNING]\r\nsecond\r\nthe error")));

    // Each record ends with CR LF in the file; the open line never gets there.
    EXPECT_EQ(fileBytes(), (logs[1] + QStringLiteral("\r\n") + logs[2] + QStringLiteral("\r\n")).toUtf8());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(logPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LoggerStorageTest, ExistingReadableFileIsTightenedToOwnerOnly)
{
    {
        QFile old(logPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old line\r\n");
    }
    ::chmod(QFile::encodeName(logPath()).constData(), 0644);
    auto storage = makeStarted(true);
    log().info(QStringLiteral("appended"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(logPath()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(fileBytes().startsWith("old line\r\n["));
}

TEST_F(LoggerStorageTest, SavingOffKeepsMemoryOnlyUntilEnabledThenStops)
{
    auto storage = makeStarted(false);
    log().info(QStringLiteral("before"));
    EXPECT_EQ(storage->logs().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(logPath()));

    storage->enable();
    EXPECT_TRUE(storage->isEnabled());
    EXPECT_TRUE(settings->value(LoggerStorage::enabledKey).toBool());
    log().info(QStringLiteral("during"));
    storage->disable();
    EXPECT_FALSE(settings->value(LoggerStorage::enabledKey).toBool());
    log().info(QStringLiteral("after"));

    const QString file = QString::fromUtf8(fileBytes());
    EXPECT_FALSE(file.contains(QStringLiteral("before")));
    EXPECT_TRUE(file.contains(QStringLiteral("\r\nduring\r\n")));
    EXPECT_FALSE(file.contains(QStringLiteral("after")));
    // Memory keeps everything, with the open line where the file was prepared.
    const QStringList logs = storage->logs();
    ASSERT_EQ(logs.size(), 4);
    EXPECT_TRUE(logs[1].startsWith(QStringLiteral("Open logs file: ")));
}

// The polling queue's lines reach the console but neither the list nor the
// file, whether published directly or logged through the category; a
// category whose name merely starts the same is kept as usual.
TEST_F(LoggerStorageTest, ExcludedCategoryGoesToConsoleOnly)
{
    auto storage = makeStarted(true);
    TestLog{QStringLiteral("quelt.wallet.polling")}.info(QStringLiteral("poll tick"));
    EXPECT_TRUE(console.last().endsWith(QStringLiteral("poll tick")));
    Logger::installMessageHandler();
    qCInfo(lcPolling) << "second tick";
    EXPECT_TRUE(console.last().endsWith(QStringLiteral("second tick")));
    EXPECT_EQ(storage->logs().size(), 1); // the open line only
    EXPECT_FALSE(QFileInfo::exists(logPath()));
    qCInfo(lcNearPolling) << "balance read";
    Logger::uninstallMessageHandler();
    EXPECT_EQ(storage->logs().size(), 2);
    EXPECT_TRUE(QString::fromUtf8(fileBytes()).contains(QStringLiteral("balance read")));
}

TEST_F(LoggerStorageTest, CleanEmptiesTheFileButNotTheList)
{
    auto storage = makeStarted(true);
    log().info(QStringLiteral("one"));
    log().info(QStringLiteral("two"));
    ASSERT_FALSE(fileBytes().isEmpty());
    storage->clean();
    EXPECT_TRUE(QFileInfo::exists(logPath()));
    EXPECT_TRUE(fileBytes().isEmpty());
    EXPECT_EQ(storage->logs().size(), 3);
    log().info(QStringLiteral("three"));
    EXPECT_TRUE(QString::fromUtf8(fileBytes()).endsWith(QStringLiteral("\r\nthree\r\n")));

    // Without a prepared handle a missing file is not created by cleaning.
    QFile::remove(logPath());
    auto other = make(documents);
    other->clean();
    EXPECT_FALSE(QFileInfo::exists(logPath()));
}

TEST_F(LoggerStorageTest, SecretsAreScrubbedEverywhere)
{
    auto storage = makeStarted(true);
    log().warning(QStringLiteral("sync failed for ?access_token=syt_c2VjcmV0_abc"),
                  QStringLiteral(R"({"password":"hunter2"})"));
    const QString all = storage->logs().join(QLatin1Char('\n')) + console.join(QLatin1Char('\n'))
        + QString::fromUtf8(fileBytes());
    EXPECT_FALSE(all.contains(QStringLiteral("syt_c2VjcmV0_abc")));
    EXPECT_FALSE(all.contains(QStringLiteral("hunter2")));
    EXPECT_TRUE(storage->logs().last().contains(QStringLiteral("access_token=<redacted>")));
}

TEST_F(LoggerStorageTest, WriteFailureIsReportedOnceAndDoesNotRecurse)
{
    // A folder where the log file should be makes every append fail.
    QDir().mkpath(logPath());
    auto storage = makeStarted(true);
    log().info(QStringLiteral("cannot be written"));
    log().info(QStringLiteral("still logged"));

    const QStringList logs = storage->logs();
    // Per record: the record, then the failure report (a root WARNING) whose
    // own write failure is only printed.
    ASSERT_EQ(logs.size(), 5);
    EXPECT_TRUE(logs[1].endsWith(QStringLiteral("cannot be written")));
    EXPECT_TRUE(logs[2].startsWith(QStringLiteral("[ ")));
    EXPECT_TRUE(logs[2].contains(QStringLiteral("Cannot open the log file")));
    EXPECT_TRUE(logs[3].endsWith(QStringLiteral("still logged")));
    EXPECT_TRUE(console.filter(QStringLiteral("[LoggerStorage] Cannot open the log file")).size() == 2);
}

TEST_F(LoggerStorageTest, RecordsFromWorkerThreadsStayWholeAndAllArrive)
{
    auto storage = makeStarted(true);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 150;
    QList<int> threads(kThreads);
    std::iota(threads.begin(), threads.end(), 0);
    QtConcurrent::blockingMap(threads, [](int t) {
        for (int i = 0; i < kPerThread; ++i)
            log().info(QStringLiteral("t%1-r%2").arg(t).arg(i));
    });

    EXPECT_EQ(storage->logs().size(), 1 + kThreads * kPerThread);
    // Every record in the file is a head line and its message, whole.
    const QStringList lines = QString::fromUtf8(fileBytes()).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 2 * kThreads * kPerThread + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    QSet<QString> messages;
    for (int i = 0; i + 1 < lines.size(); i += 2) {
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("[StorageTest ")) && lines[i].endsWith(QStringLiteral(" - INFO]")))
            << lines[i].toStdString();
        messages.insert(lines[i + 1]);
    }
    EXPECT_EQ(messages.size(), kThreads * kPerThread);
}

// The list on the logs screen is a ring bounded by records and characters,
// and one oversized record is cut the same way on the console, in the list
// and in the file.
TEST_F(LoggerStorageTest, MemoryIsBoundedByRecordsAndCharactersAndHugeRecordsAreCut)
{
    auto storage = makeStarted(true);
    const QString huge(40 * 1024 * 1024, QLatin1Char('e'));
    log().warning(QStringLiteral("sync failed"), QStringLiteral("MatrixException(Server, 500): ") + huge);
    {
        const QString kept = storage->logs().last();
        EXPECT_LE(kept.size(), LoggerStorage::maxRecordChars + 100);
        EXPECT_TRUE(kept.endsWith(QStringLiteral(" characters in all]"))) << kept.right(60).toStdString();
        EXPECT_TRUE(kept.contains(QStringLiteral("sync failed")));
        EXPECT_EQ(console.last(), kept);
        EXPECT_LE(fileBytes().size(), LoggerStorage::maxRecordChars + 200);
    }

    // By records: the oldest go first.
    for (int i = 0; i < LoggerStorage::maxRecords + 25; ++i)
        log().info(QStringLiteral("record %1").arg(i));
    QStringList logs = storage->logs();
    ASSERT_EQ(logs.size(), LoggerStorage::maxRecords);
    EXPECT_TRUE(logs.first().endsWith(QStringLiteral("record 25")));
    EXPECT_TRUE(logs.last().endsWith(QStringLiteral("record %1").arg(LoggerStorage::maxRecords + 24)));

    // By characters: a flood of long records keeps only what fits.
    const QString longText(LoggerStorage::maxRecordChars / 2, QLatin1Char('l'));
    for (int i = 0; i < 2 * LoggerStorage::maxChars / longText.size(); ++i)
        log().info(QStringLiteral("long %1 ").arg(i) + longText);
    logs = storage->logs();
    qsizetype chars = 0;
    for (const QString &entry : logs)
        chars += entry.size();
    EXPECT_LE(chars, LoggerStorage::maxChars);
    EXPECT_GE(chars, LoggerStorage::maxChars - 2 * longText.size());
    EXPECT_TRUE(logs.last().contains(QStringLiteral("long %1 ").arg(2 * LoggerStorage::maxChars / longText.size() - 1)));
}

TEST_F(LoggerStorageTest, NoDocumentsFolderKeepsRecordsInMemory)
{
    settings->setValue(LoggerStorage::enabledKey, true);
    auto storage = make(std::nullopt);
    storage->init(settings);
    log().info(QStringLiteral("memory only"));
    EXPECT_EQ(storage->logs().size(), 1);
    EXPECT_EQ(storage->filePath(), std::nullopt);
    EXPECT_EQ(storage->readFile(), std::nullopt);
    EXPECT_THROW(storage->init(settings), std::logic_error);
}

} // namespace
} // namespace quelt
