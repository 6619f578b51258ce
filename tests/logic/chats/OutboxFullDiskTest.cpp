// The composer's messages on a disk that fills up beyond the outbox's own
// reserve, through the queue as the program builds it (its rooms over a
// client and its encrypted store): the program is killed with messages
// pending, and after the disk is freed the outbox holds every message that
// was shown as pending; those it had no room for were never shown and came
// back to their writer.

#include "ChatSendingManager.h"
#include "ClientOutgoingRooms.h"
#include "Clock.h"
#include "FakeOutgoingRooms.h"
#include "FakeTransport.h"
#include "MatrixClient.h"
#include "MatrixStore.h"
#include "OutboxCodec.h"
#include "SyncFixture.h"
#include "SyncResponse.h"

#include <QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

using namespace quelt;

namespace {

const QString kKey = QStringLiteral("key-full-disk");

QCoro::Task<QByteArray> pickleKey(QString) { co_return QByteArrayLiteral("pickle-key-of-the-full-disk"); }

QString textOf(const matrix::OutboxRecord &record)
{
    const auto entry = OutboxCodec::fromRecord(record);
    return entry && entry->data.text ? *entry->data.text : QString();
}

// The full disk is a small file system of the test's own, mounted in a user
// and mount namespace of its own; the test runs itself in there twice: once
// to write until the disk refuses and be killed, once, after the disk was
// freed, to read the outbox back. What the first run showed as pending goes
// to a note beside the disk.
TEST(OutboxFullDisk, EveryMessageShownAsPendingOutlivesAKillOnAFullDisk)
{
    const QByteArray phase = qgetenv("QUELT_FULL_DISK_PHASE");
    const QString disk = QString::fromLocal8Bit(qgetenv("QUELT_FULL_DISK_DIR"));
    const QString note = QString::fromLocal8Bit(qgetenv("QUELT_FULL_DISK_NOTE"));
    const QString database = disk + QStringLiteral("/account.db");
    const matrix::test::SyncFixture fixture;
    const QString roomId = matrix::test::SyncFixture::roomId(0);
    if (phase == "write") {
        {
            auto store = matrix::MatrixStore::open(database, kKey);
            store->saveSession({"http://127.0.0.1:9", fixture.ownUserId, "token", "DEV"});
            store->saveSync(matrix::SyncResponse::parse(fixture.initialSync(1, 2, 2)));
        }
        // Nothing ever answers: every send stays pending.
        matrix::test::FakeTransport transport([](const matrix::HttpRequest &) { return std::optional<matrix::test::Canned>(); });
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("full-disk");
        config.pickleKey = &pickleKey;
        matrix::MatrixClient client(config, transport, Clock::system(), matrix::MatrixStore::open(database, kKey));
        QCoro::waitFor(client.init(false));
        ASSERT_TRUE(client.isLoggedIn());
        ASSERT_TRUE(client.room(roomId));
        auto rooms = std::make_shared<ClientOutgoingRooms>([&client] { return &client; });
        ChatSendingManager queue(rooms, std::make_shared<test::FakeMediaManager>(), Clock::system());

        QFile filler(disk + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        for (const qsizetype chunk : {qsizetype(64 * 1024), qsizetype(512)}) {
            const QByteArray bytes(chunk, 'f');
            while (filler.write(bytes) == bytes.size() && filler.flush()) {
            }
        }
        filler.close();

        // Far more than the reserve holds: the disk refuses before the end.
        QStringList shown;
        int refused = 0;
        for (int i = 0; i < 2000 && refused < 3; ++i) {
            const QString text = QStringLiteral("message %1 ").arg(i) + QString(2000, QChar('x'));
            const auto queued = QCoro::waitFor(queue.queueMessage(roomId, text));
            const bool pending = queue.processing().value(roomId).size() == shown.size() + 1;
            if (queued == ChatSendingManager::Queued::noSpace) {
                ASSERT_FALSE(pending) << "a message the outbox has no room for is shown as pending";
                ++refused;
                continue;
            }
            ASSERT_EQ(queued, ChatSendingManager::Queued::queued);
            ASSERT_TRUE(pending) << "a kept message is not shown as pending";
            shown << QStringLiteral("message %1 ").arg(i);
        }
        ASSERT_EQ(refused, 3) << "the disk never filled up";
        QFile written(note);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write(shown.join(QLatin1Char('\n')).toUtf8());
        written.close();
        std::raise(SIGKILL);
    }
    if (phase == "check") {
        QFile read(note);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        const QStringList shown = QString::fromUtf8(read.readAll()).split(QLatin1Char('\n'));
        ASSERT_GT(shown.size(), 100) << "too few messages were written to pass the reserve";
        auto store = matrix::MatrixStore::open(database, kKey);
        const auto records = store->outboxRecords();
        QStringList kept;
        for (const auto &record : records)
            kept << textOf(record).section(QLatin1Char(' '), 0, 1) + QLatin1Char(' ');
        EXPECT_EQ(kept, shown) << "the outbox does not hold exactly what was shown as pending, in order";
        return;
    }
    if (QProcess::execute(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "true"}) != 0)
        GTEST_SKIP() << "this system makes no user and mount namespaces";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("disk")));
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("%1.%2").arg(test->test_suite_name(), test->name());
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=6m quelt-full-disk \"$1\" || exit 90\n"
        "export QUELT_FULL_DISK_DIR=\"$1\" QUELT_FULL_DISK_NOTE=\"$2\"\n"
        "QUELT_FULL_DISK_PHASE=write \"$3\" --gtest_filter=\"$4\"\n"
        "rc=$?; [ $rc -eq 137 ] || { echo \"the writer ended with $rc, not killed\"; exit 91; }\n"
        "rm -f \"$1/filler\"\n"
        "QUELT_FULL_DISK_PHASE=check \"$3\" --gtest_filter=\"$4\"\n");
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"), {"--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                          dir.filePath(QStringLiteral("disk")), dir.filePath(QStringLiteral("shown")),
                                          self, filter});
    ASSERT_TRUE(run.waitForFinished(180'000));
    const QByteArray output = run.readAll();
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << output.constData();
}

} // namespace
