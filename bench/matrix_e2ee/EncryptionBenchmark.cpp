// Megolm decryption of a room's history and sharing a room key with many
// devices, through the client's encryption object.

#include "MatrixEvent.h"
#include "e2ee/Encryption.h"
#include "e2ee/InboundGroupSession.h"
#include "e2ee/OutboundGroupSession.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace quelt::matrix;
using namespace quelt::matrix::e2ee;

namespace {

const QString kRoom = QStringLiteral("!bench:hs");

std::unique_ptr<Encryption> device(const QString &userId, const QString &deviceId)
{
    Encryption::Context context;
    context.userId = userId;
    context.deviceId = deviceId;
    context.pickleKey = "bench-pickle-key";
    return std::make_unique<Encryption>(std::move(context), QList<CryptoRecord>{});
}

void DecryptThousandMegolmEvents(benchmark::State &state)
{
    OutboundGroupSession outbound = OutboundGroupSession::create();
    ExportedRoomKey key;
    key.algorithm = kMegolmAlgorithm;
    key.roomId = kRoom;
    key.sessionId = outbound.sessionId();
    key.senderKey = QStringLiteral("senderCurveKey");
    key.sessionKey = InboundGroupSession::create(outbound.sessionKey()).exportAt(0);

    QList<MatrixEvent> events;
    for (int i = 0; i < 1000; ++i) {
        const QJsonObject payload{{"type", "m.room.message"},
                                  {"room_id", kRoom},
                                  {"content", QJsonObject{{"msgtype", "m.text"},
                                                          {"body", QStringLiteral("message number %1 of the history").arg(i)}}}};
        const QByteArray ciphertext = outbound.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
        const QJsonObject content{{"algorithm", kMegolmAlgorithm},
                                  {"sender_key", key.senderKey},
                                  {"ciphertext", QString::fromLatin1(ciphertext)},
                                  {"session_id", key.sessionId},
                                  {"device_id", "SENDER"}};
        const QJsonObject json{{"event_id", QStringLiteral("$e%1").arg(i)}, {"type", "m.room.encrypted"},
                               {"sender", "@sender:hs"}, {"room_id", kRoom}, {"content", content},
                               {"origin_server_ts", 1000 + i}};
        events.append(*MatrixEvent::fromJson(json, kRoom, MatrixEvent::Shape::Room));
    }
    for (auto _ : state) {
        // A device that just received the key reads the history once, in order.
        state.PauseTiming();
        auto reader = device(QStringLiteral("@reader:hs"), QStringLiteral("READER"));
        reader->importRoomKeys({key}, RoomKeySource::Import);
        QList<MatrixEvent> batch = events;
        batch.detach();
        state.ResumeTiming();
        reader->decryptEventsInPlace(batch);
        benchmark::DoNotOptimize(batch);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(DecryptThousandMegolmEvents)->Unit(benchmark::kMillisecond);

// The library's share of the above: the ratchet, MAC and signature alone.
void DecryptThousandMegolmCiphertexts(benchmark::State &state)
{
    OutboundGroupSession outbound = OutboundGroupSession::create();
    const QString sessionKey = outbound.sessionKey();
    std::vector<QByteArray> ciphertexts;
    for (int i = 0; i < 1000; ++i)
        ciphertexts.push_back(outbound.encrypt(QByteArray(120, 'x')));
    for (auto _ : state) {
        state.PauseTiming();
        InboundGroupSession inbound = InboundGroupSession::create(sessionKey);
        state.ResumeTiming();
        for (const auto &ciphertext : ciphertexts)
            benchmark::DoNotOptimize(inbound.decrypt(ciphertext));
    }
}
BENCHMARK(DecryptThousandMegolmCiphertexts)->Unit(benchmark::kMillisecond);

void ShareRoomKeyWithTwoHundredDevices(benchmark::State &state)
{
    auto sender = device(QStringLiteral("@sender:hs"), QStringLiteral("SENDER"));
    std::vector<std::unique_ptr<Encryption>> receivers;
    QList<DeviceKeys> devices;
    for (int i = 0; i < 200; ++i) {
        const QString user = QStringLiteral("@member%1:hs").arg(i / 2);
        const QString id = QStringLiteral("DEVICE%1").arg(i);
        receivers.push_back(device(user, id));
        const auto keys = DeviceKeys::fromJson(receivers.back()->deviceKeys(), user, id);
        const QJsonObject oneTime = receivers.back()->generateSignedOneTimeKey();
        sender->createOlmSession(*keys, oneTime.begin().value().toObject().value("key").toString());
        devices << *keys;
    }
    OutboundGroupSession outbound = OutboundGroupSession::create();
    const QJsonObject roomKey{{"algorithm", kMegolmAlgorithm},
                              {"room_id", kRoom},
                              {"session_id", outbound.sessionId()},
                              {"session_key", outbound.sessionKey()}};
    for (auto _ : state) {
        QJsonObject messages = sender->encryptToDevices(QStringLiteral("m.room_key"), roomKey, devices);
        benchmark::DoNotOptimize(messages);
        state.PauseTiming();
        sender->takePendingRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(ShareRoomKeyWithTwoHundredDevices)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
