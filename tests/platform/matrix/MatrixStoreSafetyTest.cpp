// What the store does with files it cannot trust: cut short, damaged, keyed
// otherwise, or missing their write-ahead log; when it copies the log into
// the main file; and who may read its files.
#include "MatrixStore.h"
#include "MediaCache.h"
#include "SyncFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include <unistd.h>

using namespace quelt::matrix;
using quelt::matrix::test::SyncFixture;

namespace {

const QString kKey = QStringLiteral("a-key-for-the-safety-tests");
// The damage cases cut files at multiples of this, and the test checks that the database's size
// really is a whole number of such pages.
constexpr qint64 kPage = 4096;

// A missing or unreadable file gives the same empty result as an empty one, so a comparison of two
// results means something only if one is known to hold data.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns nothing because the ASSERT macros need that. A failed one leaves this function but not
// the test that called it.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that does not exist counts as 0 bytes.
qint64 sizeOf(const QString &path) { return QFileInfo(path).size(); }

// Drops the owner's rights from the mode, so an empty result means that neither the group nor
// others may do anything with the file.
QFileDevice::Permissions othersOf(const QString &path)
{
    return QFileInfo(path).permissions() &
           (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
            QFileDevice::WriteOther | QFileDevice::ExeOther);
}

class MatrixStoreSafetyTest : public ::testing::Test {
protected:
    QString path(const QString &name = QStringLiteral("account.db")) const { return m_dir.filePath(name); }

    // A closed database of several pages: a session and a first sync.
    QByteArray filledDatabase()
    {
        {
            // The inner scope closes the store before the file is read. While it is open, part of
            // the data may be in the log, and the bytes returned would not be the whole database.
            auto store = MatrixStore::open(path(), kKey);
            store->saveSession({"http://h", "@me:example.org", "token", "D"});
            store->saveSync(SyncResponse::parse(m_fixture.initialSync(4, 40, 6)));
        }
        EXPECT_FALSE(QFile::exists(path() + "-wal")) << "closing leaves no log behind";
        return readAll(path());
    }

    QTemporaryDir m_dir;
    SyncFixture m_fixture;
};

TEST_F(MatrixStoreSafetyTest, DamagedOrForeignFilesAreReportedForWhatTheyAreAndLeftAsTheyWere)
{
    const QByteArray whole = filledDatabase();
    // With at least four pages, cutting the file to two is sure to remove content.
    ASSERT_GE(whole.size(), 4 * kPage);
    ASSERT_EQ(whole.size() % kPage, 0);
    // A way to damage the bytes, the key to open them with, and the kind and a piece of the
    // message the store must answer with.
    struct Case {
        const char *name;
        std::function<QByteArray(QByteArray)> damage;
        QString key;
        StoreException::Kind kind;
        const char *says;
    };
    // A length that is not a whole number of pages is reported as cut short. Cuts at a page
    // boundary leave a plausible length, so those must be noticed in another way and are reported
    // as damaged.
    const Case cases[] = {
        {"cut inside a page", [](QByteArray b) { return b.left(b.size() - 100); }, kKey, StoreException::Kind::Damaged,
         "cut short"},
        {"shorter than one page", [](QByteArray b) { return b.left(1000); }, kKey, StoreException::Kind::Damaged,
         "cut short"},
        {"cut at a page boundary", [](QByteArray b) { return b.left(2 * kPage); }, kKey,
         StoreException::Kind::Damaged, "damaged"},
        {"last page missing", [](QByteArray b) { return b.left(b.size() - kPage); }, kKey,
         StoreException::Kind::Damaged, "damaged"},
        // The cipher authenticates each page: a damaged first page and a wrong
        // key look the same to it, so the report names both.
        {"first page damaged",
         [](QByteArray b) {
             // Byte 200 lies in the first page of 4096, and the XOR with a value other than zero
             // is sure to change it.
             b[200] = char(b[200] ^ 0x5a);
             return b;
         },
         kKey, StoreException::Kind::WrongKey, "damaged"},
        {"another key", [](QByteArray b) { return b; }, QStringLiteral("not-the-key"), StoreException::Kind::WrongKey,
         "key"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("case.db"));
        QFile::remove(file);
        const QByteArray damaged = c.damage(whole);
        writeAll(file, damaged);
        try {
            MatrixStore::open(file, c.key, {.expectSchema = true});
            // Records the failure and carries on, so that the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const StoreException &e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.says))) << e.what();
        }
        EXPECT_EQ(readAll(file), damaged) << "the file is kept byte for byte";
        EXPECT_FALSE(QFile::exists(file + "-wal"));
    }
    // The whole file still opens.
    writeAll(path(QStringLiteral("case.db")), whole);
    // The same path and key with undamaged bytes: this shows that the refusals came from the
    // damage and not from something the earlier cases left behind.
    auto store = MatrixStore::open(path(QStringLiteral("case.db")), kKey, {.expectSchema = true});
    EXPECT_EQ(store->load().rooms.size(), 4);
}

TEST_F(MatrixStoreSafetyTest, AFileWhoseLogWasLostIsDamagedOnlyWhereTheAccountHadData)
{
    // An older build never copied its log: all it stored was in the -wal and
    // the main file held one page without any schema. A copy without the log
    // is all that is left.
    {
        auto store = MatrixStore::open(path(), kKey);
        // Copied while the store is open and before anything is saved, so what the opening wrote
        // is still in the log and missing from the copy.
        ASSERT_TRUE(QFile::copy(path(), path("lost.db")));
    }
    const QByteArray lost = readAll(path("lost.db"));
    // Without this, the comparison further down would also hold for two failed reads.
    ASSERT_GT(lost.size(), 0);

    try {
        MatrixStore::open(path("lost.db"), kKey, {.expectSchema = true});
        ADD_FAILURE() << "a file without its content opened as an empty account";
    } catch (const StoreException &e) {
        EXPECT_EQ(e.kind(), StoreException::Kind::Damaged);
        // Tells this case apart from other damage, so a caller can treat a file without a schema
        // differently.
        EXPECT_TRUE(e.withoutSchema());
    }
    EXPECT_EQ(readAll(path("lost.db")), lost) << "nothing is written into it";
    EXPECT_FALSE(QFile::exists(path("lost.db") + "-wal"));

    // Without stored data to expect, it is a database that never got going.
    auto fresh = MatrixStore::open(path("lost.db"), kKey);
    // The same bytes that were refused above are now accepted and given a schema: the option alone
    // decides between the two.
    EXPECT_EQ(fresh->schemaVersion(), MatrixStore::latestSchemaVersion());
}

TEST_F(MatrixStoreSafetyTest, TheMainFileAloneHoldsTheSessionAndFirstSyncAndTheLogIsCopiedRegularly)
{
    MatrixStore::OpenOptions everyWrite;
    // An interval of zero has passed at every write, so each sync is copied into the main file.
    everyWrite.checkpointInterval = std::chrono::milliseconds(0);
    struct Case {
        const char *name;
        MatrixStore::OpenOptions options;
        bool laterSyncsInMainFile;
    };
    const Case cases[] = {{"default interval", {}, false}, {"interval passed", everyWrite, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder. The store of the case before was closed when its
        // loop body ended.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
        auto store = MatrixStore::open(path(), kKey, c.options);
        store->saveSession({"http://h", "@me:example.org", "token", "D"});
        // A copy of the main file alone, taken while the store is open: what
        // a backup that skips the log keeps.
        auto mainFileAlone = [&](const QString &name) {
            // QFile::copy does not overwrite, so an earlier copy has to go first.
            QFile::remove(path(name));
            EXPECT_TRUE(QFile::copy(path(), path(name)));
            auto copy = MatrixStore::open(path(name), kKey, {.expectSchema = true});
            return copy->load();
        };
        // The session is in the main file right after sign-in, whatever the interval, since losing
        // it would mean signing in again.
        EXPECT_EQ(mainFileAlone("after-sign-in.db").session->accessToken, "token");

        store->saveSync(SyncResponse::parse(m_fixture.initialSync(3, 20, 4)));
        // An absent log passes as well, as its size counts as 0.
        EXPECT_EQ(sizeOf(path() + "-wal"), 0) << "the first sync is copied into the main file at once";
        const StoredAccount first = mainFileAlone("after-first-sync.db");
        EXPECT_EQ(first.rooms.size(), 3);
        EXPECT_EQ(first.syncToken, store->syncToken());

        store->saveSync(SyncResponse::parse(m_fixture.incrementalSync(3, "s2", 5)));
        // With the default interval the second sync is still in the log, so the copy holds the
        // older token; with zero it has already been copied.
        EXPECT_EQ(mainFileAlone("after-second-sync.db").syncToken == "s2", c.laterSyncsInMainFile);

        // As when the program closes.
        EXPECT_TRUE(store->checkpoint());
        // An explicit checkpoint does not wait for the interval.
        EXPECT_EQ(mainFileAlone("after-close.db").syncToken, "s2");
    }
}

TEST_F(MatrixStoreSafetyTest, FilesAreReadableByTheirOwnerOnly)
{
    // One left by an older build with the usual wide modes.
    {
        auto store = MatrixStore::open(path("old.db"), kKey);
        store->saveSession({"http://h", "@me:example.org", "token", "D"});
    }
    ASSERT_TRUE(QFile::setPermissions(path("old.db"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The first name does not exist yet, so its modes come from creating it; the second has the
    // wide modes set above, which opening must narrow.
    for (const QString &name : {QStringLiteral("new.db"), QStringLiteral("old.db")}) {
        SCOPED_TRACE(name.toStdString());
        auto store = MatrixStore::open(path(name), kKey);
        // A write makes sure that the log and its shared-memory file exist. They are checked while
        // the store is open, because closing removes the log.
        store->saveSync(SyncResponse::parse(m_fixture.incrementalSync(1, "s9", 2)));
        for (const char *suffix : {"", "-wal", "-shm"}) {
            const QString file = path(name) + QLatin1String(suffix);
            ASSERT_TRUE(QFile::exists(file)) << suffix;
            EXPECT_EQ(othersOf(file), QFileDevice::Permissions()) << suffix;
        }
    }
}

// Messages written while the disk is full, and the program killed before it
// has room again. The full disk is a small file system of the test's own,
// mounted in a user and mount namespace of its own (no rights needed
// outside it); the test runs itself in there twice: once to write and be
// killed, once, after the disk was freed, to read the outbox back.
TEST_F(MatrixStoreSafetyTest, MessagesWrittenOnAFullDiskOutliveAKill)
{
    constexpr int kMessages = 20;
    // Unset in an ordinary run, which then starts the two phases; the script sets it for the runs
    // inside the namespace.
    const QByteArray phase = qgetenv("QUELT_FULL_DISK_PHASE");
    const QString disk = QString::fromLocal8Bit(qgetenv("QUELT_FULL_DISK_DIR"));
    const QString database = disk + QStringLiteral("/account.db");
    if (phase == "write") {
        auto store = MatrixStore::open(database, kKey);
        // Saved while there is still room, so that the outbox records are what meets the full
        // disk.
        store->saveSession({"http://h", "@me:example.org", "token", "D"});
        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Large pieces fill most of the disk quickly and small ones take up the rest. The flush is
        // needed because QFile buffers, and a write may seem to succeed before it reaches the
        // disk.
        for (const qsizetype chunk : {qsizetype(64 * 1024), qsizetype(512)}) {
            const QByteArray bytes(chunk, 'f');
            while (filler.write(bytes) == bytes.size() && filler.flush()) {
            }
        }
        filler.close();
        for (int i = 0; i < kMessages; ++i) {
            OutboxRecord record;
            record.transactionId = QStringLiteral("txn-%1").arg(i);
            record.roomId = QStringLiteral("!room:example.org");
            record.message = QJsonObject{{"text", QStringLiteral("message %1 ").arg(i) + QString(300, QChar('x'))}};
            try {
                store->saveOutboxRecord(record);
            } catch (const StoreException &error) {
                // The exit code 3 that follows is not the 137 the script expects, so a refused
                // message fails the test, and this line says which one it was.
                std::fprintf(stderr, "message %d not kept: %s\n", i, error.what());
                std::fflush(stderr);
                ::_exit(3);
            }
        }
        // This signal cannot be caught, so no destructor runs and the store is not closed in
        // order.
        std::raise(SIGKILL);
    }
    if (phase == "check") {
        auto store = MatrixStore::open(database, kKey);
        const auto records = store->outboxRecords();
        // Must stop the test on a mismatch, as the loop below indexes the records.
        ASSERT_EQ(records.size(), kMessages);
        for (int i = 0; i < kMessages; ++i) {
            EXPECT_EQ(records[i].transactionId, QStringLiteral("txn-%1").arg(i));
            EXPECT_TRUE(records[i].message.value("text").toString().startsWith(QStringLiteral("message %1 ").arg(i)));
        }
        EXPECT_EQ(store->loadSession()->userId, "@me:example.org");
        // The filler is gone by now, so opening has room to set aside at least 1 MiB, or 1'048'576
        // bytes, again.
        EXPECT_GE(sizeOf(MatrixStore::outboxReserveFile(database)), 1024 * 1024) << "the reserve was not made again";
        // Without the return, the inner run would go on to start the script itself.
        return;
    }
    // Tries the namespaces with a command that does nothing; a missing unshare program also leads
    // to the skip.
    if (QProcess::execute(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "true"}) != 0)
        GTEST_SKIP() << "this system makes no user and mount namespaces";
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name());
    // The link leads to the running test program, which the script starts again with this test as
    // its filter.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    // Both phases run in one shell because the mount exists only in its namespace. A shell reports
    // death by SIGKILL as 128 + 9 = 137. Code 90 means the mount failed, 91 that the writer was
    // not killed; otherwise the check phase gives the result.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=4m quelt-full-disk \"$1\" || exit 90\n"
        "QUELT_FULL_DISK_DIR=\"$1\" QUELT_FULL_DISK_PHASE=write \"$2\" --gtest_filter=\"$3\"\n"
        "rc=$?; [ $rc -eq 137 ] || { echo \"the writer ended with $rc, not killed\"; exit 91; }\n"
        "rm -f \"$1/filler\"\n"
        "QUELT_FULL_DISK_DIR=\"$1\" QUELT_FULL_DISK_PHASE=check \"$2\" --gtest_filter=\"$3\"\n");
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    // The second "sh" becomes $0, so the folder, program and filter arrive as $1, $2 and $3.
    run.start(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                          m_dir.path(), self, filter});
    ASSERT_TRUE(run.waitForFinished(120'000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.constData();
}

TEST(MediaCacheFilesTest, CachedMediaAndItsFolderAreTheOwnersOnly)
{
    QTemporaryDir dir;
    // Neither level of this path exists yet, so the cache has to create the folder it is checked
    // for.
    const QString folder = dir.filePath("media/cache");
    MediaCache cache(folder);
    const QString file = cache.put("mxc://example.org/abc", "picture bytes", "png");
    ASSERT_FALSE(file.isEmpty());
    EXPECT_EQ(cache.get("mxc://example.org/abc", "png"), QByteArray("picture bytes"));
    EXPECT_EQ(othersOf(folder), QFileDevice::Permissions());
    EXPECT_EQ(othersOf(file), QFileDevice::Permissions());
}

} // namespace
