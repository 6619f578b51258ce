// The TON Connect paths that read what a bridge sends: the event-stream
// reader over a body cut into network-sized chunks (each cut inside a
// UTF-8 character), one 4 KiB request from its event to the request record,
// and a 1 MiB box opened.
#include "SessionCrypto.h"
#include "SseMessage.h"
#include "TonConnectRecords.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt::kestrom::tonconnect;

QString compact(const QJsonObject &json) { return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)); }

// About 16 MB of events with ids, heartbeats, comments and non-ASCII data,
// in 16 KiB chunks shifted so every cut falls inside a two-byte character.
void BM_SseReaderThroughput(benchmark::State &state)
{
    QByteArray body;
    int id = 0;
    while (body.size() < 16 * 1024 * 1024) {
        body += "id: " + QByteArray::number(++id) + "\nevent: message\ndata: {\"from\":\"";
        body += QByteArray(64, 'c') + "\",\"message\":\"" + QByteArray(1200, 'A') + "\"}\n\n";
        body += ": keep-alive\nevent: heartbeat\n\ndata: Grüße ÄÖÜ äöü ééé\n\n";
    }
    std::vector<QByteArrayView> chunks;
    for (qsizetype at = 0; at < body.size();) {
        qsizetype length = qMin<qsizetype>(16384, body.size() - at);
        while (at + length < body.size() && (quint8(body[at + length]) & 0xc0) != 0x80 && length > 1)
            --length; // end on a continuation byte: the next chunk starts inside a character
        chunks.emplace_back(body.constData() + at, length);
        at += length;
    }
    std::size_t messages = 0;
    for (auto _ : state) {
        ResponseBodyToSseMessageTransformer reader([&messages](SseMessage) { ++messages; });
        for (QByteArrayView chunk : chunks)
            reader.addChunk(chunk);
        reader.close();
    }
    benchmark::DoNotOptimize(messages);
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}
BENCHMARK(BM_SseReaderThroughput)->Unit(benchmark::kMillisecond);

// A 4 KiB sendTransaction as it arrives: the event's JSON, the box opened,
// the request and its transaction read.
void BM_RequestDecodeOpenRead4KiB(benchmark::State &state)
{
    const SessionCrypto wallet = SessionCrypto::generate();
    const SessionCrypto dapp = SessionCrypto::generate();
    QJsonArray messages;
    for (int i = 0; i < 8; ++i)
        messages.append(QJsonObject{{QStringLiteral("address"), QStringLiteral("0:") + QString(64, QLatin1Char('b'))},
                                    {QStringLiteral("amount"), QStringLiteral("1000000000")},
                                    {QStringLiteral("payload"), QString(400, QLatin1Char('A'))}});
    const QJsonObject payload{{QStringLiteral("messages"), messages},
                              {QStringLiteral("network"), QStringLiteral("-239")},
                              {QStringLiteral("valid_until"), 1700000000}};
    const QJsonObject request{{QStringLiteral("method"), QStringLiteral("sendTransaction")},
                              {QStringLiteral("id"), QStringLiteral("1")},
                              {QStringLiteral("params"), QJsonArray{compact(payload)}}};
    const QByteArray event = QJsonDocument(QJsonObject{{QStringLiteral("from"), dapp.sessionId()},
                                                       {QStringLiteral("message"),
                                                        dapp.encrypt(compact(request), wallet.sessionId())}})
                                 .toJson(QJsonDocument::Compact);
    state.counters["plain_bytes"] = double(compact(request).toUtf8().size());
    for (auto _ : state) {
        const QJsonObject data = QJsonDocument::fromJson(event).object();
        const QString plain = wallet.decrypt(data.value(QStringLiteral("message")).toString().toLatin1(),
                                             data.value(QStringLiteral("from")).toString());
        const RpcRequest read = rpcRequestFromJson(QJsonDocument::fromJson(plain.toUtf8()).object());
        const auto &params = std::get<SendTransactionRpcRequest>(read).params;
        benchmark::DoNotOptimize(TransactionPayload::fromJson(QJsonDocument::fromJson(params.first().toUtf8()).object()));
    }
}
BENCHMARK(BM_RequestDecodeOpenRead4KiB)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The largest box the wallet opens: base64 read and box opened.
void BM_Open1MiBBox(benchmark::State &state)
{
    const SessionCrypto wallet = SessionCrypto::generate();
    const SessionCrypto dapp = SessionCrypto::generate();
    const QString plain(SessionCrypto::kMaxMessageBytes - 64, QLatin1Char('x'));
    const QByteArray boxed = dapp.encrypt(plain, wallet.sessionId()).toLatin1();
    for (auto _ : state)
        benchmark::DoNotOptimize(wallet.decrypt(boxed, dapp.sessionId()));
}
BENCHMARK(BM_Open1MiBBox)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
