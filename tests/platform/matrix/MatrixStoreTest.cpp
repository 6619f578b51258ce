/*
 * Drives MatrixStore against real encrypted database files in temporary directories and checks
 * what is read back. Most of the tests write through one store, let it go out of scope, then open
 * the same path again, so the values compared have come from disk and not from memory. Sync input
 * comes from SyncFixture as JSON run through SyncResponse::parse, or is built by hand where a test
 * needs exact fields. Where a test needs a competing lock, an unencrypted file or an altered
 * schema version, it opens the file directly through the SQLite C API. Such a connection has to
 * give the key first, with its quotes doubled, and the 4096 page size before it can read an
 * encrypted file.
 */
#include "MatrixStore.h"
#include "SyncFixture.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace quelt::matrix;
using quelt::matrix::test::SyncFixture;

namespace {

const QString kKey = QStringLiteral("c2VjcmV0LWtleS1mb3ItdGVzdHM_that's-quoted");

// GoogleTest builds a new instance for each test, so each one starts with an empty directory.
// Stores are locals of the test body and are therefore closed before m_dir deletes the directory.
class MatrixStoreTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath("account.db"); }
    // Each call makes an independent connection to the same file, and the caller owns it. Calling
    // it while another store is alive is allowed, and some tests rely on that to look at the file
    // from a second connection.
    std::unique_ptr<MatrixStore> open(const QString &key = kKey) { return MatrixStore::open(path(), key); }

    QTemporaryDir m_dir;
    SyncFixture m_fixture;
};

// The first block writes and closes; everything after it reads through a second store, so a value
// kept only in memory would be missed here.
TEST_F(MatrixStoreTest, KeepsSessionRoomsStateTimelineAndAccountDataAcrossReopen)
{
    {
        auto store = open();
        EXPECT_EQ(store->schemaVersion(), MatrixStore::latestSchemaVersion());
        store->saveSession({"http://127.0.0.1:8008", "@me:example.org", "token-1", "DEVICE"});
        store->saveSync(SyncResponse::parse(m_fixture.initialSync(3, 30, 4)));
        store->saveSync(SyncResponse::parse(m_fixture.incrementalSync(4, "s2", 2)));
        // Built by hand to carry receipts and nothing else. It repeats the token "s2", so the
        // token check after reopening still expects the value from the incremental sync.
        SyncResponse receipts;
        receipts.nextBatch = "s2";
        JoinedRoomUpdate update;
        update.roomId = SyncFixture::roomId(2);
        // Same reader, two receipts: one outside a thread at 8 and one in the "$root" thread at 9.
        // They must be stored side by side, and readReceipt is then expected to give the later
        // one, "$r_thread".
        update.receipts = {{"$r_plain", "m.read", SyncFixture::memberId(1), 8, {}},
                           {"$r_thread", "m.read", SyncFixture::memberId(1), 9, "$root"}};
        receipts.joined = {update};
        store->saveSync(receipts);
    }
    auto store = open();
    const auto account = store->load();
    ASSERT_TRUE(account.session);
    EXPECT_EQ(account.session->accessToken, "token-1");
    EXPECT_EQ(account.session->deviceId, "DEVICE");
    EXPECT_EQ(account.syncToken, "s2");
    // Fatal on mismatch, because the lines below index into the list.
    ASSERT_EQ(account.rooms.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(account.rooms[i].id(), SyncFixture::roomId(i)) << "rooms keep the order they were first seen in";
    const Room &room = account.rooms[0];
    EXPECT_EQ(room.name(), "Room 0");
    EXPECT_EQ(room.members(QStringLiteral("join")).size(), 4);
    EXPECT_EQ(room.joinedMemberCount(), 4);
    EXPECT_EQ(room.notificationCount(), 1);
    EXPECT_EQ(room.prevBatch(), "p_s1");
    // Fatal on null, since the next check dereferences the pointer.
    ASSERT_NE(room.lastEvent(), nullptr);
    EXPECT_EQ(room.lastEvent()->as<MessageContent>()->body, "New 2");
    // Loading returns only the newest part of what is stored. Room 0 holds 32 events, and the
    // window starts at message 12, so messages 12 to 29 fill indexes 0 to 17 and the incremental
    // events follow from index 18.
    ASSERT_EQ(room.timeline().size(), MatrixStore::kLoadedTimeline);
    // The newest events of two stored chunks, oldest first, joined in order.
    EXPECT_EQ(room.timeline().first().as<MessageContent>()->body, "Message 12 in room 0");
    EXPECT_EQ(room.timeline()[17].as<MessageContent>()->body, "Message 29 in room 0");
    EXPECT_EQ(room.timeline()[18].as<MessageContent>()->body, "New 0");
    EXPECT_TRUE(room.allAccountData().contains("m.tag"));
    EXPECT_EQ(account.rooms[2].readReceipt(SyncFixture::memberId(1)), "$r_thread") << "receipts survive a restart";
    EXPECT_EQ(account.rooms[2].latestReceipt(SyncFixture::memberId(1), "$root")->ts, 9);
    EXPECT_TRUE(account.accountData.contains("m.direct"));

    // Older events page in from the store, newest first.
    const auto page = store->timelineEvents(SyncFixture::roomId(0), 0, 50);
    // 30 initial events plus the 2 incremental ones that went to this room. The limit of 50 is
    // above that, so the page reaches back past the loaded window to message 0.
    ASSERT_EQ(page.size(), 32);
    EXPECT_EQ(page.first().as<MessageContent>()->body, "New 2");
    EXPECT_EQ(page.last().as<MessageContent>()->body, "Message 0 in room 0");
}

// A joined room's row and receipts are written one way when the store has
// never seen the room and another when it has: both must leave the same
// account behind, and a later sync must still replace what an earlier one
// wrote.
TEST_F(MatrixStoreTest, ARoomReadsTheSameWhetherItsSyncFoundItNewOrKnown)
{
    const QString room = SyncFixture::roomId(0);
    const QString reader = SyncFixture::memberId(1);
    // Builds one join update in which nullopt stands for a field the server left out. The other
    // counts are derived: 4 notifications give 4 / 2 = 2 highlights, and one hero gives 1 + 1 = 2
    // joined members.
    auto joined = [&](std::optional<qint64> notifications, std::optional<QStringList> heroes, QString prevBatch,
                      QList<Receipt> receipts) {
        JoinedRoomUpdate update;
        update.roomId = room;
        update.notificationCount = notifications;
        update.highlightCount = notifications ? std::optional<qint64>(*notifications / 2) : std::nullopt;
        update.summary.heroes = heroes;
        update.summary.joinedMemberCount = heroes ? std::optional<qint64>(heroes->size() + 1) : std::nullopt;
        update.prevBatch = prevBatch;
        update.receipts = receipts;
        return update;
    };
    // knownAsInvite decides whether the room already has a row when the join arrives. The
    // expectations are shared by both cases, so any difference between the two write paths shows
    // up as a failure.
    struct Case {
        const char *name;
        bool knownAsInvite;
    };
    for (const Case &c : {Case{"new to the store", false}, Case{"known from an invite", true}}) {
        SCOPED_TRACE(c.name);
        // A directory per case, because rows left by the first case would make the room known in
        // the second.
        QTemporaryDir dir;
        const QString file = dir.filePath("account.db");
        {
            auto store = MatrixStore::open(file, kKey);
            if (c.knownAsInvite) {
                // An invite with no further content is enough to make the store know the room
                // before the join is saved.
                SyncResponse invite;
                invite.nextBatch = "s0";
                invite.invited = {InvitedRoomUpdate{room, {}}};
                store->saveSync(invite);
            }
            SyncResponse first;
            first.nextBatch = "s1";
            first.joined = {joined(std::nullopt, QStringList{"@hero:example.org"}, "p1",
                                   {{"$a", "m.read", reader, 5, {}}, {"$b", "m.read", reader, 6, "$root"}})};
            store->saveSync(first);
            {
                // Checked between the two syncs, while the store is still open, to pin down what
                // the first join alone wrote. The membership must be "join" even where an invite
                // was stored before.
                const auto account = store->load();
                ASSERT_EQ(account.rooms.size(), 1);
                const Room &r = account.rooms[0];
                EXPECT_EQ(r.membership(), "join");
                EXPECT_EQ(r.notificationCount(), 0) << "counts the server left out read as none";
                EXPECT_EQ(r.highlightCount(), 0);
                EXPECT_EQ(r.summary().heroes, QStringList{"@hero:example.org"});
                EXPECT_EQ(r.joinedMemberCount(), 2);
                EXPECT_EQ(r.prevBatch(), "p1");
                // "$b" at 6 is later than "$a" at 5, although it belongs to a thread.
                EXPECT_EQ(r.readReceipt(reader), "$b");
            }
            SyncResponse later;
            later.nextBatch = "s2";
            // Changes some fields and omits others: counts go from none to 4, heroes and the
            // member count are absent, and "$c" replaces "$a" outside the thread. The "$root"
            // receipt is not mentioned and so must stay.
            later.joined = {joined(4, std::nullopt, "p2", {{"$c", "m.read", reader, 7, {}}})};
            store->saveSync(later);
        }
        auto store = MatrixStore::open(file, kKey);
        const auto account = store->load();
        ASSERT_EQ(account.rooms.size(), 1);
        const Room &r = account.rooms[0];
        EXPECT_EQ(r.notificationCount(), 4);
        EXPECT_EQ(r.highlightCount(), 2);
        EXPECT_EQ(r.summary().heroes, QStringList{"@hero:example.org"}) << "a summary without heroes keeps the stored ones";
        EXPECT_EQ(r.joinedMemberCount(), 2);
        EXPECT_EQ(r.prevBatch(), "p1") << "the token before the oldest event moves only after a gap";
        EXPECT_EQ(r.latestReceipt(reader, "")->eventId, "$c") << "a later receipt replaces the stored one";
        EXPECT_EQ(r.latestReceipt(reader, "")->ts, 7);
        EXPECT_EQ(r.latestReceipt(reader, "$root")->eventId, "$b");
    }
}

// The first answer may be written before its log is emptied: it is already
// committed then, for any other connection and after a crash.
TEST_F(MatrixStoreTest, AFirstSyncSettledLaterIsCommittedAtOnce)
{
    auto store = open();
    // The last argument asks the store to commit but put off emptying the log, which
    // settleFirstSync does further down.
    store->saveSync(SyncResponse::parse(m_fixture.initialSync(3, 5, 2)), {}, true);
    // SQLite keeps the write-ahead log beside the database under this suffix. A new QFileInfo is
    // made for each size check because an existing one may return a cached value.
    const QString log = path() + "-wal";
    EXPECT_GT(QFileInfo(log).size(), 0) << "the answer waits in the log";
    {
        // A second connection sees only committed data, so finding the token and rooms here shows
        // the commit did not wait for settling. It closes at the end of the block, before the log
        // is emptied, so no read of its own can hold the log back.
        auto other = open();
        EXPECT_EQ(other->syncToken(), "s1");
        EXPECT_EQ(other->load().rooms.size(), 3);
    }
    store->settleFirstSync();
    // QFileInfo reports 0 both for an empty file and for a missing one, so either outcome passes.
    EXPECT_EQ(QFileInfo(log).size(), 0) << "the log is emptied into the main file";
    store.reset();
    EXPECT_EQ(open()->load().rooms.size(), 3);
}

// Stored events are read back item by item from their stored text: text
// that looks like the end of an item must not end it.
TEST_F(MatrixStoreTest, EventsComeBackExactlyAsTheyWereStored)
{
    // Each body aims at a way of misjudging where a JSON string ends. A text ending in one
    // backslash is stored as two backslashes and then the closing quote: that quote is not
    // escaped, although a backslash stands right before it. The others cover brackets, escaped
    // quotes, characters outside ASCII and an empty string.
    const QStringList bodies = {
        "plain",
        "closing } and ] and },{ inside",
        "quote \" then } and an escaped backslash \\",
        "backslash at the end \\",
        "\u00e9\u4e2d\U0001F600 and a \\\" mix {\"a\":[1,2]}",
        "",
    };
    QJsonArray timeline;
    QList<QJsonObject> sent;
    for (int i = 0; i < bodies.size(); ++i) {
        QJsonObject event = m_fixture.message(bodies[i], SyncFixture::memberId(1), QStringLiteral("$awk%1").arg(i), 100 + i);
        QJsonObject content = event.value("content").toObject();
        // Adds brackets as string values inside real nested arrays and objects, so that counting
        // depth without tracking strings would go wrong.
        content.insert("nested", QJsonObject{{"list", QJsonArray{"]", "}", QJsonObject{{"k", "{"}}}}, {"n", i}});
        event.insert("content", content);
        event.insert("unsigned", QJsonObject{{"age", 5}, {"note", "}]"}});
        timeline.append(event);
        sent.append(event);
    }
    const QJsonObject topic = m_fixture.stateEvent("m.room.topic", "", QJsonObject{{"topic", "a \"}\" topic"}},
                                                   SyncFixture::memberId(1), "$topic", 99);
    // The topic is a state event placed in the timeline. It must set the room's topic and also
    // take index 0, which is why message i is read back at i + 1 and the expected size is 6 + 1 =
    // 7.
    timeline.prepend(topic);
    // Assembled by hand instead of by the fixture, so that the events sent are exactly the objects
    // kept in sent for comparison.
    const QJsonObject sync{{"next_batch", "s1"},
                           {"rooms", QJsonObject{{"join", QJsonObject{{SyncFixture::roomId(0),
                                                                       QJsonObject{{"timeline", QJsonObject{{"events", timeline}, {"limited", true}}}}}}}}}};
    {
        auto store = open();
        store->saveSync(SyncResponse::parse(QJsonDocument(sync).toJson(QJsonDocument::Compact)));
    }
    auto store = open();
    const auto account = store->load();
    ASSERT_EQ(account.rooms.size(), 1);
    const Room &room = account.rooms[0];
    EXPECT_EQ(room.topic(), "a \"}\" topic");
    ASSERT_EQ(room.timeline().size(), bodies.size() + 1);
    for (int i = 0; i < bodies.size(); ++i) {
        const MatrixEvent &event = room.timeline()[i + 1];
        EXPECT_EQ(event.as<MessageContent>()->body, bodies[i]);
        // Compares the whole event, so a lost or cut-off field outside the body fails too.
        // QJsonObject equality does not depend on the order of keys in the text.
        EXPECT_EQ(event.json.object(), sent[i]) << bodies[i].toStdString();
        EXPECT_EQ(event.unsignedData.value(QLatin1String("note")).toString(), "}]");
    }
    const auto page = store->timelineEvents(SyncFixture::roomId(0), 0, 50);
    ASSERT_EQ(page.size(), bodies.size() + 1);
    // Pages run newest first, so the first entry is the last event sent, the one with the empty
    // body.
    EXPECT_EQ(page.first().json.object(), sent.last());
}

// Two separate limits on growth: a fixed maximum of stored events per room, and the dropping of
// older events when a sync reports a gap.
TEST_F(MatrixStoreTest, LimitedSyncDropsTheOldWindowAndStoredTimelineIsBounded)
{
    auto store = open();
    // 50 events more than the store keeps, so the surplus has to be cut while saving. The page
    // limit of 1000 below must stay at or above kStoredTimeline, or the check would measure the
    // limit instead.
    store->saveSync(SyncResponse::parse(m_fixture.initialSync(1, MatrixStore::kStoredTimeline + 50, 2)));
    EXPECT_EQ(store->timelineEvents(SyncFixture::roomId(0), 0, 1000).size(), MatrixStore::kStoredTimeline);
    // The fixture's initial sync is "limited": a second one replaces the window.
    auto again = m_fixture;
    // Only the 5 new events may remain. Had they been added to the old window, the count would
    // still stand at the maximum.
    store->saveSync(SyncResponse::parse(m_fixture.initialSync(1, 5, 2)));
    EXPECT_EQ(store->timelineEvents(SyncFixture::roomId(0), 0, 1000).size(), 5);
}

// Takes the file's bytes before the failed attempts and compares them afterwards, so even a small
// write made before the key is rejected would be noticed.
TEST_F(MatrixStoreTest, WrongKeyFailsClearlyAndLeavesTheFileAlone)
{
    {
        auto store = open();
        store->saveSession({"http://h", "@me:example.org", "token", "D"});
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // One unrelated key, and the right key with a single character added, which a comparison by
    // prefix would let through.
    for (const QString &wrong : {QStringLiteral("wrong"), kKey + "x"}) {
        try {
            MatrixStore::open(path(), wrong);
            ADD_FAILURE() << "opened with a wrong key";
        } catch (const StoreException &e) {
            EXPECT_EQ(e.kind(), StoreException::Kind::WrongKey);
        }
    }
    // An empty key must be refused as well; only the exception type is checked here, not its kind.
    EXPECT_THROW(MatrixStore::open(path(), QString()), StoreException);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The right key must still work after the failed attempts.
    EXPECT_EQ(open()->loadSession()->accessToken, "token");
}

// A locked file and a wrong key both stop the first read, so the store has to tell them apart:
// wait for the former, report WrongKey for the latter.
TEST_F(MatrixStoreTest, OpeningWaitsForAnotherConnectionToFinishRatherThanCallingTheKeyWrong)
{
    {
        auto store = open();
        store->saveSession({"http://h", "@me:example.org", "token", "D"});
    }
    // Another connection holds the file's lock, as an account closed a moment
    // ago may while its last write ends.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    // The key has to be given before anything touches the file. The SELECT then forces a real
    // read, so a bad key or page size fails at this point and not later in a way that looks like a
    // locking problem.
    const QByteArray lock = "PRAGMA key = '" + QString(kKey).replace("'", "''").toUtf8()
        + "'; PRAGMA cipher_page_size = 4096; PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE;"
          " SELECT count(*) FROM sqlite_master;";
    ASSERT_EQ(sqlite3_exec(other, lock.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

    // Runs on its own thread because the call is expected to block. After 300 ms it must still be
    // pending; if it were ready, it would have either failed or ignored the lock. The future's
    // destructor waits for the thread, so the captured this stays valid until the call ends.
    auto opening = std::async(std::launch::async, [this] { return open(); });
    // The lock goes a little later; the opening must still succeed.
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    // In exclusive locking mode SQLite keeps its file lock after a transaction ends, so it is this
    // close, not the COMMIT above, that lets the waiting call go on.
    sqlite3_close(other);
    std::unique_ptr<MatrixStore> store;
    // get() rethrows whatever open() threw on the other thread, so a failed opening is reported
    // here.
    ASSERT_NO_THROW(store = opening.get());
    EXPECT_EQ(store->loadSession()->accessToken, "token");
}

// Looks at the raw bytes first, then has the independent sqlcipher tool read the file. The second
// half shows that the key and page size are all another program needs.
TEST_F(MatrixStoreTest, FileIsEncryptedForTheCommandLineTool)
{
    {
        auto store = open();
        store->saveSession({"http://h", "@me:example.org", "very-secret-token", "D"});
    }
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    // An unencrypted SQLite file begins with this text, so finding it would mean the header was
    // written in the clear.
    EXPECT_FALSE(raw.startsWith("SQLite format 3"));
    EXPECT_FALSE(raw.contains("very-secret-token"));

    // The byte checks above have already run by now, so they count even on a machine without the
    // tool.
    const QString tool = QStandardPaths::findExecutable("sqlcipher");
    if (tool.isEmpty())
        GTEST_SKIP() << "sqlcipher command-line tool not installed";
    // Feeds the script through standard input. Closing the write channel signals the end of input,
    // without which the shell would keep waiting for more until the 30 second limit. Both output
    // streams are joined because errors and results may arrive on either.
    auto run = [&](const QString &script) {
        QProcess process;
        process.start(tool, {path()});
        process.write(script.toUtf8());
        process.closeWriteChannel();
        process.waitForFinished(30'000);
        return std::make_pair(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError()));
    };
    const auto without = run("SELECT value FROM meta WHERE key = 'user_id';\n");
    EXPECT_FALSE(without.second.contains("@me:example.org"));
    // Either sign of failure is accepted, the message or a non-zero exit code, so the check does
    // not depend on how the tool reports a file it cannot read.
    EXPECT_TRUE(without.second.contains("not a database") || without.first != 0) << without.second.toStdString();
    QString escaped = kKey;
    escaped.replace("'", "''");
    // The key statement comes first, since SQLCipher needs it before the first read, and the page
    // size must match the one the file was written with.
    const auto with = run("PRAGMA key = '" + escaped + "';\nPRAGMA cipher_page_size = 4096;\nSELECT value FROM meta WHERE key = 'user_id';\n");
    EXPECT_TRUE(with.second.contains("@me:example.org")) << with.second.toStdString();
}

// A sync is saved as a whole or not at all: after the failure both the token and the events must
// be those of the previous sync. A token that moved on without its events would make the next sync
// skip them.
TEST_F(MatrixStoreTest, FailedSyncWriteKeepsPreviousState)
{
    auto store = open();
    store->saveSync(SyncResponse::parse(m_fixture.initialSync(2, 3, 2)));
    // A second connection holding the write lock makes the next write fail.
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &other), SQLITE_OK);
    QByteArray pragma = "PRAGMA key = '" + QString(kKey).replace("'", "''").toUtf8() + "'; PRAGMA cipher_page_size = 4096;";
    ASSERT_EQ(sqlite3_exec(other, pragma.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the
    // store's own write finds it held.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(store->saveSync(SyncResponse::parse(m_fixture.incrementalSync(3, "s2"))), StoreException);
    // Gives the lock back; the repeated save further down depends on it.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    const auto account = store->load();
    EXPECT_EQ(account.syncToken, "s1");
    // The initial sync held 3 messages per room, numbered from 0, so message 2 is still the
    // newest.
    EXPECT_EQ(account.rooms[0].lastEvent()->as<MessageContent>()->body, "Message 2 in room 0");
    // And the store still works afterwards.
    store->saveSync(SyncResponse::parse(m_fixture.incrementalSync(3, "s2")));
    EXPECT_EQ(store->syncToken(), "s2");
}

// The file starts as an ordinary SQLite database with one foreign table. Conversion must keep that
// table, leave the result under the same path and remove the ".encrypted" file beside it.
TEST_F(MatrixStoreTest, ConvertsAnUnencryptedDatabaseInPlace)
{
    {
        sqlite3 *plain = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &plain), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(plain, "CREATE TABLE legacy (v TEXT); INSERT INTO legacy VALUES ('kept');", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(plain);
    }
    ASSERT_TRUE(MatrixStore::isPlainDatabase(path()));
    MatrixStore::encryptPlainDatabase(path(), kKey);
    EXPECT_FALSE(MatrixStore::isPlainDatabase(path()));
    EXPECT_FALSE(QFile::exists(path() + ".encrypted"));
    // Opening adds the store's own schema to the converted file, next to the existing table.
    auto store = open();
    EXPECT_EQ(store->schemaVersion(), MatrixStore::latestSchemaVersion());
    sqlite3 *check = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &check), SQLITE_OK);
    QByteArray pragma = "PRAGMA key = '" + QString(kKey).replace("'", "''").toUtf8() + "'; PRAGMA cipher_page_size = 4096;";
    sqlite3_exec(check, pragma.constData(), nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    // Preparing the statement makes SQLite read the schema, so it succeeds only if the key fits
    // and the table came through the conversion.
    ASSERT_EQ(sqlite3_prepare_v2(check, "SELECT v FROM legacy;", -1, &stmt, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The text belongs to the statement and is gone once it is finalized, so it is compared first.
    // The statement in turn has to be finalized before sqlite3_close, which refuses to close while
    // one is open.
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)), "kept");
    sqlite3_finalize(stmt);
    sqlite3_close(check);
}

// A file written under a higher schema version must be turned away with its own error kind,
// distinct from a wrong key.
TEST_F(MatrixStoreTest, RefusesASchemaFromTheFuture)
{
    {
        auto store = open();
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path()).constData(), &db), SQLITE_OK);
    // Raises the version number SQLite keeps in the file. 99 must stay above latestSchemaVersion()
    // for this test to mean anything.
    QByteArray pragma = "PRAGMA key = '" + QString(kKey).replace("'", "''").toUtf8() + "'; PRAGMA cipher_page_size = 4096; PRAGMA user_version = 99;";
    ASSERT_EQ(sqlite3_exec(db, pragma.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    try {
        open();
        ADD_FAILURE() << "opened a newer schema";
    } catch (const StoreException &e) {
        EXPECT_EQ(e.kind(), StoreException::Kind::Schema);
    }
}

// forgetRoom takes out one room and leaves the other; clear removes the session, the rooms and the
// sync token, after which the same open store must load as an empty account.
TEST_F(MatrixStoreTest, ForgetAndClearRemoveRows)
{
    auto store = open();
    store->saveSession({"http://h", "@me:example.org", "t", "D"});
    store->saveSync(SyncResponse::parse(m_fixture.initialSync(2, 3, 2)));
    store->forgetRoom(SyncFixture::roomId(0));
    auto account = store->load();
    ASSERT_EQ(account.rooms.size(), 1);
    EXPECT_EQ(account.rooms[0].id(), SyncFixture::roomId(1));
    store->clear();
    account = store->load();
    EXPECT_FALSE(account.session);
    EXPECT_TRUE(account.rooms.isEmpty());
    EXPECT_TRUE(account.syncToken.isEmpty());
}

// Room notes outlive a reopen, are kept apart by key, are rewritten and
// removed one by one, and leave with their room or a sign-out's clear.
TEST_F(MatrixStoreTest, RoomNotesAreKeptUntilTheirRoomIsForgotten)
{
    const QString a = SyncFixture::roomId(0), b = SyncFixture::roomId(1);
    {
        auto store = open();
        store->saveSync(SyncResponse::parse(m_fixture.initialSync(2, 3, 2)));
        store->saveRoomNotes("mentions", {{a, "2 1 $x"}, {b, "1 0 $y"}});
        store->saveRoomNotes("other", {{a, "kept apart"}});
        // Passes only the second room. Its note is overwritten, while the first room's must
        // survive, so saving merges into the stored notes and does not replace the set.
        store->saveRoomNotes("mentions", {{b, "3 1 $z"}});
    }
    auto store = open();
    EXPECT_EQ(store->roomNotes("mentions"), (QHash<QString, QString>{{a, "2 1 $x"}, {b, "3 1 $z"}}));
    EXPECT_EQ(store->roomNotes("other"), (QHash<QString, QString>{{a, "kept apart"}}));
    // An empty note removes the entry, so no room is returned with an empty value.
    store->saveRoomNotes("mentions", {{b, ""}});
    EXPECT_EQ(store->roomNotes("mentions"), (QHash<QString, QString>{{a, "2 1 $x"}}));
    // Forgetting the room removes its notes under both keys, not just the one checked last.
    store->forgetRoom(a);
    EXPECT_TRUE(store->roomNotes("mentions").isEmpty());
    EXPECT_TRUE(store->roomNotes("other").isEmpty());
    // Puts a note back so that clear has something to remove.
    store->saveRoomNotes("mentions", {{b, "1 0 $y"}});
    store->clear();
    EXPECT_TRUE(store->roomNotes("mentions").isEmpty());
}

// The outbox: kept across reopening in hand-over order, a record written
// again (failed, with its reason) keeps its place, attachment bytes come back
// byte for byte, and a sign-out's clear empties it.
TEST_F(MatrixStoreTest, TheOutboxKeepsItsRecordsInOrderAcrossReopen)
{
    // Holds each byte value from 0 to 255, including the zero byte, so any handling of the
    // attachment as text would cut or change it.
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    {
        auto store = open();
        for (int i = 1; i <= 3; ++i) {
            OutboxRecord record;
            record.transactionId = QStringLiteral("t%1").arg(i);
            record.roomId = QStringLiteral("!r:example.org");
            record.message = QJsonObject{{"text", QStringLiteral("message %1").arg(i)}};
            if (i == 2)
                record.file = bytes;
            // The return value is the record's place in the queue, here 1, 2 and 3.
            EXPECT_EQ(store->saveOutboxRecord(record), i);
        }
        OutboxRecord failed = store->outboxRecords().at(0);
        failed.failed = true;
        failed.reason = QStringLiteral("too_large");
        // Saved under the same transaction id, so the record is updated where it stands: it
        // returns 1 again and not 4.
        EXPECT_EQ(store->saveOutboxRecord(failed), 1);
    }
    auto store = open();
    auto records = store->outboxRecords();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].transactionId, "t1");
    EXPECT_TRUE(records[0].failed);
    EXPECT_EQ(records[0].reason, "too_large");
    EXPECT_EQ(records[1].file, bytes);
    EXPECT_TRUE(records[2].file.isEmpty());
    EXPECT_EQ(records[2].message.value("text").toString(), "message 3");
    store->removeOutboxRecord("t2");
    OutboxRecord later;
    later.transactionId = "t4";
    later.roomId = "!r:example.org";
    later.message = QJsonObject{{"text", "later"}};
    // Places are not reused. With "t2" gone the records hold 1 and 3, and the new one still gets
    // 4, which keeps it behind "t3".
    EXPECT_EQ(store->saveOutboxRecord(later), 4);
    // The earlier list is a copy taken before the removal, so it has to be read again.
    records = store->outboxRecords();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[1].transactionId, "t3");
    EXPECT_EQ(records[2].transactionId, "t4");
    store->clear();
    EXPECT_TRUE(store->outboxRecords().isEmpty());
}

} // namespace
