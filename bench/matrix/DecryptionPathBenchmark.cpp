// The client's one decryption path, reached two ways: a page of history
// fetched with /messages and the same events arriving in a sync. Both parse
// the answer and decrypt on the client's worker; the figures should match.

#include "FakeTransport.h"
#include "MatrixClient.h"
#include "TaskRunner.h"
#include "e2ee/Encryption.h"
#include "e2ee/InboundGroupSession.h"
#include "e2ee/OutboundGroupSession.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

constexpr int kEvents = 200;
const QString kRoom = QStringLiteral("!bench:example.org");

QCoro::Task<QByteArray> pickleKey(QString) { co_return QByteArray("bench-pickle-key"); }

// A signed-in client with end-to-end encryption that holds the key of one
// sender's session, and that session's messages as the server would send them.
struct EncryptedRoom {
    FakeTransport transport;
    std::unique_ptr<MatrixClient> client;
    QJsonArray events;
    QByteArray nextSync;

    EncryptedRoom()
    {
        transport.setHandler([this](const HttpRequest &request) -> std::optional<Canned> {
            const QString path = request.url.path();
            if (path.endsWith("/login"))
                return Canned::json(200, {{"user_id", "@me:example.org"}, {"access_token", "t"}, {"device_id", "DEV"}});
            if (path.endsWith("/sync"))
                return Canned{200, nextSync, {}, false};
            if (path.endsWith("/messages"))
                return Canned::json(200, {{"chunk", events}, {"start", "s"}, {"end", "e"}});
            if (path.endsWith("/keys/upload"))
                return Canned::json(200, {{"one_time_key_counts", QJsonObject{{"signed_curve25519", 100}}}});
            return Canned::json(200, {});
        });
        MatrixClientConfig config;
        config.startSyncAfterLogin = false;
        config.pickleKey = pickleKey;
        client = std::make_unique<MatrixClient>(config, transport, quelt::Clock::system());
        client->setHomeserver(QUrl("http://127.0.0.1:1"));
        runTask(client->loginWithPassword("me", "pw", {}));

        e2ee::OutboundGroupSession outbound = e2ee::OutboundGroupSession::create();
        e2ee::ExportedRoomKey key;
        key.algorithm = e2ee::kMegolmAlgorithm;
        key.roomId = kRoom;
        key.sessionId = outbound.sessionId();
        key.senderKey = QStringLiteral("senderCurveKey");
        key.sessionKey = e2ee::InboundGroupSession::create(outbound.sessionKey()).exportAt(0);
        client->importRoomKeys({key}, e2ee::RoomKeySource::Import);
        for (int i = 0; i < kEvents; ++i) {
            const QJsonObject payload{{"type", "m.room.message"},
                                      {"room_id", kRoom},
                                      {"content", QJsonObject{{"msgtype", "m.text"},
                                                              {"body", QStringLiteral("message %1 of the room").arg(i)}}}};
            const QByteArray ciphertext = outbound.encrypt(QJsonDocument(payload).toJson(QJsonDocument::Compact));
            const QJsonObject content{{"algorithm", e2ee::kMegolmAlgorithm},
                                      {"sender_key", key.senderKey},
                                      {"ciphertext", QString::fromLatin1(ciphertext)},
                                      {"session_id", key.sessionId},
                                      {"device_id", "SENDER"}};
            events.append(QJsonObject{{"event_id", QStringLiteral("$e%1").arg(i)},
                                      {"type", "m.room.encrypted"},
                                      {"sender", "@sender:example.org"},
                                      {"content", content},
                                      {"origin_server_ts", 1000 + i}});
        }
    }

    QByteArray syncAnswer(int batch) const
    {
        const QJsonObject room{{"timeline", QJsonObject{{"events", events}, {"limited", true}}}};
        const QJsonObject answer{{"next_batch", QStringLiteral("b%1").arg(batch)},
                                 {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, room}}}}}};
        return QJsonDocument(answer).toJson(QJsonDocument::Compact);
    }
};

bool allRead(const QList<MatrixEvent> &events)
{
    return events.size() == kEvents && std::all_of(events.cbegin(), events.cend(), [](const MatrixEvent &event) {
               return event.type == QLatin1String("m.room.message");
           });
}

// A page of 200 encrypted messages from /messages, parsed and decrypted.
void BM_DecryptFetchedHistoryPage(benchmark::State &state)
{
    EncryptedRoom room;
    if (!room.client->hasEncryption())
        state.SkipWithError("no end-to-end encryption");
    for (auto _ : state) {
        const RoomMessages page = runTask(room.client->getRoomMessages(kRoom, {}, Direction::Backward, kEvents));
        if (!allRead(page.chunk))
            state.SkipWithError("the page did not decrypt");
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DecryptFetchedHistoryPage)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 200 messages arriving in a sync, parsed, decrypted and applied.
void BM_DecryptSyncedTimeline(benchmark::State &state)
{
    EncryptedRoom room;
    if (!room.client->hasEncryption())
        state.SkipWithError("no end-to-end encryption");
    int batch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        room.nextSync = room.syncAnswer(++batch);
        state.ResumeTiming();
        runTask(room.client->oneShotSync());
    }
    const Room *synced = room.client->room(kRoom);
    // The room keeps only its recent window of what the sync brought.
    if (!synced || synced->timeline().isEmpty() ||
        !std::all_of(synced->timeline().cbegin(), synced->timeline().cend(),
                     [](const MatrixEvent &event) { return event.type == QLatin1String("m.room.message"); }))
        state.SkipWithError("the sync did not decrypt");
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_DecryptSyncedTimeline)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
