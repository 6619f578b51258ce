#include <ColorHash.h>
#include <DateFormatter.h>
#include <DateTimeExtension.h>
#include <Redaction.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(17, 5), Qt::LocalTime);
QString texts(const QString &key) { return key; }

// Chat rows stamp every visible row on each rebuild: the cached formatters
// keep this cheap.
void BM_SendTimeOlderDate(benchmark::State &state)
{
    const QDateTime stamp(QDate(2023, 1, 5), QTime(10, 0), Qt::LocalTime);
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::sendTime(stamp, kNow, texts, {false, QStringLiteral("en")}));
}
BENCHMARK(BM_SendTimeOlderDate);

void BM_SendTimeToday(benchmark::State &state)
{
    const QDateTime stamp(QDate(2026, 3, 4), QTime(9, 5), Qt::LocalTime);
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::sendTime(stamp, kNow, texts));
}
BENCHMARK(BM_SendTimeToday);

// What every call would cost if the formatter were built each time.
void BM_DateFormatterBuiltPerCall(benchmark::State &state)
{
    const QDateTime stamp(QDate(2023, 1, 5), QTime(10, 0), Qt::LocalTime);
    for (auto _ : state) {
        quelt::DateFormatter f(quelt::DateFormatter::Kind::Skeleton, QStringLiteral("yMMMd"), QStringLiteral("en"));
        benchmark::DoNotOptimize(f.format(stamp));
    }
}
BENCHMARK(BM_DateFormatterBuiltPerCall);

void BM_CachedDateFormat(benchmark::State &state)
{
    const QDateTime stamp(QDate(2023, 1, 5), QTime(10, 0), Qt::LocalTime);
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::chatDateFormat(QStringLiteral("en")).format(stamp));
}
BENCHMARK(BM_CachedDateFormat);

void BM_ColorHash(benchmark::State &state)
{
    const QString id = QStringLiteral("@someone.with.a.long.name:matrix.example.org");
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::ColorHash(id).toColor());
}
BENCHMARK(BM_ColorHash);

// Runs on every log record.
void BM_ScrubLogRecord(benchmark::State &state)
{
    const QString record = QStringLiteral(
        "[QueltMatrix 2026-03-04 17:05:09.123 - WARNING]\r\n[MatrixClient.sync] request failed: "
        "GET https://matrix.example.org/_matrix/client/v3/sync?since=s72594_4483_1934&timeout=30000\r\n"
        "HttpException: 502 Bad Gateway");
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::Redaction::scrub(record));
}
BENCHMARK(BM_ScrubLogRecord);

// A kilobyte-long record as the sink sees it: a request line, a JSON body
// and some prose. Every record passes the scrubber, so this must stay in
// the low microseconds.
QString kilobyteRecord(bool withSecrets)
{
    QString record = QStringLiteral(
        "[MatrixClientsDataManager 2026-03-04 17:05:09.123456 - WARNING]\r\n"
        "[MatrixClient.sendMessage] request failed: PUT https://matrix.example.org/_matrix/client/v3/rooms/"
        "!OGEhHVWSdvArJzumhm:matrix.example.org/send/m.room.encrypted/m1709571909123.42 "
        "{\"algorithm\":\"m.megolm.v1.aes-sha2\",\"sender_key\":\"Wz2AcyWBPLqw3z4nrgh7yXcb3FRTh3K1jW0Tu0sUeAM\","
        "\"ciphertext\":\"AwgAEpABqOcE5yVf0vwbxvTg6Wc2xYnvL1mZzU3bAUC5E7xQ2u1P9Y4tYcH8n3mB\","
        "\"session_id\":\"X3lUlvLELLYxeTx4yOVu6UDpasGEVO0Jbu+QFnm0P3U\",\"device_id\":\"QWERTYUIOP\"}\r\n");
    if (withSecrets)
        record += QStringLiteral(
            "login {\"password\":\"hunter2\"} access_token=syt_Ym9i_abcdef_0a1b2c and a phrase draw motion "
            "powder someone shoot fantasy sunny recycle steel name unveil opinion\r\n");
    record += QStringLiteral(
        "HttpException: 502 Bad Gateway while the homeserver was restarting; the message stays queued and is "
        "sent again when the connection comes back. Rooms affected: 3, retries so far: 2, next try in 4000 ms. "
        "Since token s72594_4483_1934_210_55_1_2_3 was kept; the timeline window holds 50 events of room "
        "Team Chat with members @alice:matrix.example.org, @bob:matrix.example.org and @carol:example.org. "
        "The members list was refreshed and the read marker moved to the last event seen in the window.");
    record.truncate(1024);
    while (record.size() < 1024)
        record += QLatin1Char(' ');
    return record;
}

void BM_ScrubKilobyteRecord(benchmark::State &state)
{
    const QString record = kilobyteRecord(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::Redaction::scrub(record));
    state.SetBytesProcessed(state.iterations() * record.size() * qsizetype(sizeof(QChar)));
}
BENCHMARK(BM_ScrubKilobyteRecord)->Arg(0)->Arg(1);

// A 40 MB server answer that reaches the log is cut before it is scrubbed.
void BM_ScrubBoundedHugeRecord(benchmark::State &state)
{
    const QString record = QStringLiteral("error: ") + QString(40 * 1024 * 1024, QLatin1Char('e'));
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::Redaction::scrubBounded(record, 16 * 1024));
}
BENCHMARK(BM_ScrubBoundedHugeRecord);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
