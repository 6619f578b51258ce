#include "SntpFake.h"

#include <Await.h>
#include <FakeClock.h>
#include <NtpService.h>
#include <SntpClient.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::await;
using test::SntpFake;

// Every way an answer can be unfit is refused, and the measurement fails
// instead of handing on a wrong time.
TEST(SntpClientTest, RefusesUnfitAnswers)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    struct Case {
        const char *what;
        std::function<void(QByteArray &)> spoil;
    };
    const std::vector<Case> cases{
        {"short packet", [](QByteArray &a) { a.truncate(47); }},
        {"empty packet", [](QByteArray &a) { a.clear(); }},
        {"client mode", [](QByteArray &a) { a[0] = static_cast<char>((4 << 3) | 3); }},
        {"broadcast mode", [](QByteArray &a) { a[0] = static_cast<char>((4 << 3) | 5); }},
        {"version 2", [](QByteArray &a) { a[0] = static_cast<char>((2 << 3) | 4); }},
        {"version 7", [](QByteArray &a) { a[0] = static_cast<char>((7 << 3) | 4); }},
        {"unsynchronised", [](QByteArray &a) { a[0] = static_cast<char>((3 << 6) | (4 << 3) | 4); }},
        {"kiss-of-death", [](QByteArray &a) { a[1] = 0; }},
        {"stratum 16", [](QByteArray &a) { a[1] = 16; }},
        {"answer to another request", [](QByteArray &a) { a[30] = static_cast<char>(a[30] ^ 0x55); }},
        {"no transmit time", [](QByteArray &a) { test::putTimestamp(a, 40, 0); }},
        {"server in 1999",
         [](QByteArray &a) { test::putTimestamp(a, 40, sntp::toNtpTimestamp(QDateTime(QDate(1999, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch())); }},
        {"server in 2103",
         [](QByteArray &a) { test::putTimestamp(a, 40, sntp::toNtpTimestamp(QDateTime(QDate(2103, 6, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch())); }},
    };
    const QByteArray request = sntp::request(now);
    const std::uint64_t sent = test::timestampAt(request, 40);
    EXPECT_NO_THROW(sntp::parseAnswer(test::serverAnswer(request, now), sent));
    for (const Case &c : cases) {
        QByteArray answer = test::serverAnswer(request, now);
        c.spoil(answer);
        EXPECT_THROW(sntp::parseAnswer(answer, sent), SntpError) << c.what;
    }
}

// Timestamps survive the round trip through the protocol's form, across the
// 2036 era change, to the millisecond; the offset is the RFC's.
TEST(SntpClientTest, TimestampsAndOffset)
{
    for (const QDateTime &at : {QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999), Qt::UTC),
                                QDateTime(QDate(2036, 2, 7), QTime(6, 28, 15), Qt::UTC),
                                QDateTime(QDate(2036, 2, 7), QTime(6, 28, 17), Qt::UTC),
                                QDateTime(QDate(2090, 1, 1), QTime(0, 0, 0, 1), Qt::UTC)}) {
        const qint64 ms = at.toMSecsSinceEpoch();
        EXPECT_EQ(sntp::fromNtpTimestamp(sntp::toNtpTimestamp(ms)), ms) << at.toString(Qt::ISODateWithMs).toStdString();
    }
    // Sent at 1000, received by the server at 4100, sent back at 4200,
    // received at 1300: the server is 3000 ahead, 200 ms of the trip network.
    EXPECT_EQ(sntp::offsetMs(SntpAnswer{1000, 4100, 4200}, 1300), 3000);
}

// Against a server 3 s ahead, the clock service corrects its time by 3 s
// and publishes 3000 ms; a spoilt or missing answer keeps that offset.
TEST(NtpServiceTest, CorrectsTimeByTheMeasuredOffsetAndKeepsItOnFailure)
{
    SntpFake server;
    server.skewMs = 3000;
    ManualAppLifecycleService lifecycle;
    auto client = std::make_shared<SntpClient>(server.server(500ms));
    NtpService ntp(lifecycle, client);
    EXPECT_EQ(ntp.offset(), 0ms);
    // No answer yet: local time.
    EXPECT_LE(std::abs(ntp.now().msecsTo(QDateTime::currentDateTimeUtc())), 50);

    std::vector<qint64> published;
    QObject context;
    ntp.offsetStream().subscribe(&context, [&](const std::chrono::milliseconds &o) { published.push_back(o.count()); });
    await(ntp.update());
    ASSERT_EQ(published.size(), 1u);
    EXPECT_NEAR(double(published[0]), 3000.0, 50.0);
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().msecsTo(ntp.now())), 3000.0, 50.0);

    server.mutate = [](QByteArray &a) { a[1] = 0; };
    await(ntp.update());
    server.mutate = nullptr;
    server.silent = true;
    await(ntp.update());
    EXPECT_EQ(published.size(), 1u);
    EXPECT_NEAR(double(ntp.offset().count()), 3000.0, 50.0);
}

class CountingNtpClient final : public INtpClient {
public:
    QCoro::Task<qint64> getNtpOffset() override
    {
        ++calls;
        if (fail)
            throw SntpError("no answer");
        co_return offset;
    }
    int calls = 0;
    bool fail = false;
    qint64 offset = 1200;
};

// Started twice (as the start-up does), the service still measures once at
// start, once per period and once per return to the foreground, 500 ms
// after it.
TEST(NtpServiceTest, StartsOnceAndMeasuresHalfASecondAfterEachResume)
{
    FakeClock clock;
    ManualAppLifecycleService lifecycle;
    auto client = std::make_shared<CountingNtpClient>();
    NtpService ntp(lifecycle, client, clock);
    await(ntp.init());
    await(ntp.init());
    EXPECT_EQ(client->calls, 1);
    EXPECT_EQ(ntp.offset(), 1200ms);

    lifecycle.publish(AppLifecycleState::inactive);
    lifecycle.publish(AppLifecycleState::resumed);
    clock.advance(499ms);
    EXPECT_EQ(client->calls, 1);
    clock.advance(1ms);
    EXPECT_EQ(client->calls, 2);
    clock.advance(5s);
    EXPECT_EQ(client->calls, 2);

    // The period runs from the start: 60 s after it, one more; then every 60 s.
    clock.advance(60s - 5500ms);
    EXPECT_EQ(client->calls, 3);
    client->fail = true;
    clock.advance(60s);
    EXPECT_EQ(client->calls, 4);
    EXPECT_EQ(ntp.offset(), 1200ms);
    EXPECT_EQ(clock.now().msecsTo(ntp.now()), 1200);
}

// A service started after the application came to the foreground reacts to
// that state at once.
TEST(NtpServiceTest, TheCurrentStateCountsAsTheFirstChange)
{
    FakeClock clock;
    ManualAppLifecycleService lifecycle;
    lifecycle.publish(AppLifecycleState::resumed);
    auto client = std::make_shared<CountingNtpClient>();
    NtpService ntp(lifecycle, client, clock);
    await(ntp.init());
    clock.advance(500ms);
    EXPECT_EQ(client->calls, 2);
}

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Debian's chrony serves time on loopback (run by this test with its own
// configuration, never the system's service): our client measures an
// offset within 10 ms of zero against it, since both read the same clock.
TEST(NtpPeerTest, ChronyOnLoopbackAgreesWithOurClock)
{
    const QString chronyd = QStandardPaths::findExecutable(QStringLiteral("chronyd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (chronyd.isEmpty())
        GTEST_SKIP() << "chronyd is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const quint16 port = freeUdpPort();
    QFile config(folder.filePath(QStringLiteral("chrony.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(QStringLiteral("port %1\nbindaddress 127.0.0.1\nallow 127.0.0.1\nlocal stratum 8\n"
                                "cmdport 0\npidfile %2\n")
                     .arg(port)
                     .arg(folder.filePath(QStringLiteral("chronyd.pid")))
                     .toUtf8());
    config.close();
    QProcess daemon;
    // -x leaves the system clock alone; -d stays in the foreground; -u keeps
    // the user (no privileges are needed for a port above 1023).
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(chronyd, {QStringLiteral("-d"), QStringLiteral("-x"), QStringLiteral("-f"), config.fileName(),
                           QStringLiteral("-u"), qEnvironmentVariable("USER", QStringLiteral("root"))});
    ASSERT_TRUE(daemon.waitForStarted(5000));
    SntpClient client(SntpServer{QStringLiteral("127.0.0.1"), port, 1000ms});
    // chronyd answers once it has read its configuration; then five
    // measurements, of which the middle one counts (a busy machine may delay
    // one answer on its way back).
    std::vector<qint64> offsets;
    QString lastError;
    for (int attempt = 0; attempt < 60 && offsets.size() < 5; ++attempt) {
        try {
            offsets.push_back(await(client.getNtpOffset()));
        } catch (const SntpError &error) {
            lastError = QString::fromUtf8(error.what());
            QThread::msleep(100);
        }
    }
    daemon.terminate();
    daemon.waitForFinished(5000);
    ASSERT_EQ(offsets.size(), 5u) << lastError.toStdString() << "\n" << daemon.readAll().toStdString();
    std::sort(offsets.begin(), offsets.end());
    EXPECT_LE(std::abs(offsets[2]), 10);
}

} // namespace
} // namespace quelt::kestrom
