// The chat list rebuild that runs after every sync, and the hand-over of a
// message with large photos to the outgoing queue.

#include "AllChatsProvider.h"
#include "AppSettingsRepository.h"
#include "ChatSendingManager.h"
#include "Clock.h"
#include "FakeChatListSource.h"
#include "FakeOutgoingRooms.h"
#include "MediaManager.h"
#include "S.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using quelt::test::FakeChatListSource;
using matrix::MatrixEvent;

MatrixEvent event(const QString &roomId, const QString &id, const QString &type, QJsonObject content, qint64 ts,
                  const QString &sender, std::optional<QString> stateKey = std::nullopt)
{
    QJsonObject json{{"type", type},   {"content", content},          {"sender", sender},
                     {"event_id", id}, {"origin_server_ts", ts}, {"room_id", roomId}};
    if (stateKey)
        json.insert("state_key", *stateKey);
    return *MatrixEvent::fromJson(json, roomId, MatrixEvent::Shape::Room);
}

MatrixEvent text(const QString &roomId, const QString &id, qint64 ts, QJsonObject extra = {})
{
    QJsonObject content{{"msgtype", "m.text"}, {"body", "a **message** of ordinary length, " + id}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        content.insert(it.key(), it.value());
    return event(roomId, id, "m.room.message", content, ts, "@bob:example.org");
}

// `rooms` rooms with two members and a visible newest message; the first
// `searched` of them end in a thread reply and keep their last visible
// message 60 stored events back.
std::shared_ptr<FakeChatListSource> makeRooms(int rooms, int searched)
{
    auto source = std::make_shared<FakeChatListSource>();
    source->ownUserId = "@me:example.org";
    for (int i = 0; i < rooms; ++i) {
        const QString id = QStringLiteral("!room%1:example.org").arg(i);
        auto &room = source->addRoom(id);
        for (const auto &user : {QStringLiteral("@me:example.org"), QStringLiteral("@bob:example.org")})
            room.setState(event(id, "$m" + user, "m.room.member", {{"membership", "join"}, {"displayname", user.mid(1, 3)}},
                                1, user, user));
        room.setState(event(id, "$name", "m.room.name", {{"name", QStringLiteral("Room %1").arg(i)}}, 1,
                            "@bob:example.org", QString()));
        room.setCounts(i % 7, 0);
        QList<MatrixEvent> timeline;
        for (int n = 0; n < 20; ++n)
            timeline << text(id, QStringLiteral("$e%1-%2").arg(i).arg(n), 1000 + n);
        if (i < searched) {
            QList<MatrixEvent> stored;
            const auto reply = text(id, QStringLiteral("$t%1").arg(i), 5000,
                                    {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", "$root"}}}});
            for (int n = 0; n < 60; ++n)
                stored << text(id, QStringLiteral("$tr%1-%2").arg(i).arg(n), 4000 - n,
                               {{"m.relates_to", QJsonObject{{"rel_type", "m.thread"}, {"event_id", "$root"}}}});
            stored.prepend(reply);
            stored << text(id, QStringLiteral("$visible%1").arg(i), 100);
            source->stored.insert(id, stored);
            timeline << reply;
        }
        room.appendTimeline(timeline, false, {});
    }
    return source;
}

std::shared_ptr<AppSettingsRepository> settings(QTemporaryDir &dir)
{
    return std::make_shared<AppSettingsRepository>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
}

// The rebuild after a sync that touched `range(1)` of 1000 rooms (0: every
// room, as a change of account data does), all rooms with a visible newest
// event.
void BM_ChatListRebuild(benchmark::State &state)
{
    QTemporaryDir dir;
    auto source = makeRooms(int(state.range(0)), 0);
    AllChatsProvider provider(source, settings(dir));
    QCoreApplication::processEvents();
    const int before = source->unreadRequests;
    QStringList touched;
    for (int i = 0; i < state.range(1); ++i)
        touched << QStringLiteral("!room%1:example.org").arg(i * 7);
    for (auto _ : state) {
        provider.markChanged(touched, touched.isEmpty());
        provider.rebuild();
    }
    // Unread counts did not change: no mention request after the first pass.
    state.counters["mention_requests"] = source->unreadRequests - before;
    state.counters["rows"] = provider.rowCount();
}
BENCHMARK(BM_ChatListRebuild)->Args({1000, 10})->Args({1000, 0})->Unit(benchmark::kMillisecond);

// The rebuild after a sync that carried account data (push rules, direct
// chats) and touched 10 rooms.
void BM_ChatListRebuildAfterAccountData(benchmark::State &state)
{
    QTemporaryDir dir;
    auto source = makeRooms(1000, 0);
    AllChatsProvider provider(source, settings(dir));
    QCoreApplication::processEvents();
    QStringList touched;
    for (int i = 0; i < 10; ++i)
        touched << QStringLiteral("!room%1:example.org").arg(i * 7);
    for (auto _ : state) {
        provider.markChanged(touched, false, true);
        provider.rebuild();
    }
}
BENCHMARK(BM_ChatListRebuildAfterAccountData)->Unit(benchmark::kMillisecond);

// The first build of a list where 100 rooms need their stored events
// searched (60 events each), the search and the rebuild it ends with
// included.
void BM_ChatListFirstBuildWithSearches(benchmark::State &state)
{
    QTemporaryDir dir;
    auto appSettings = settings(dir);
    for (auto _ : state) {
        state.PauseTiming();
        auto source = makeRooms(1000, int(state.range(0)));
        state.ResumeTiming();
        auto provider = std::make_unique<AllChatsProvider>(source, appSettings);
        while (provider->isBackgroundWorkRunning())
            QCoreApplication::processEvents();
        state.PauseTiming();
        if (state.range(0) > 0 &&
            (!provider->items().at(0).lastEvent || !provider->items().at(0).lastEvent->eventId.startsWith("$visible")))
            state.SkipWithError("the search did not find the visible event");
        // Taking the rooms down is not part of the build.
        provider.reset();
        source.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ChatListFirstBuildWithSearches)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

// A later rebuild of that list once the searches are done.
void BM_ChatListRebuildAfterSearches(benchmark::State &state)
{
    QTemporaryDir dir;
    auto source = makeRooms(1000, 100);
    AllChatsProvider provider(source, settings(dir));
    while (provider.isBackgroundWorkRunning())
        QCoreApplication::processEvents();
    const int stored = source->storedRequests;
    QStringList touched;
    for (int i = 0; i < 10; ++i)
        touched << QStringLiteral("!room%1:example.org").arg(i * 7);
    for (auto _ : state) {
        provider.markChanged(touched, false);
        provider.rebuild();
    }
    state.counters["stored_requests"] = source->storedRequests - stored;
    state.counters["load_requests"] = source->loadRequests;
}
BENCHMARK(BM_ChatListRebuildAfterSearches)->Unit(benchmark::kMillisecond);

// Handing over a caption with three 24-megapixel photos (about 12 MB each):
// the composer clears as soon as this returns; thumbnails and uploads run
// later.
void BM_SendThreeLargePhotos(benchmark::State &state)
{
    QTemporaryDir dir;
    auto rooms = std::make_shared<quelt::test::FakeOutgoingRooms>();
    rooms->rooms = {"!room:example.org"};
    rooms->held = true;
    auto media = std::make_shared<MediaManager>(nullptr, dir.path());
    ChatSendingManager manager(rooms, media, Clock::system());
    ChatSendingManager::SendOptions options;
    for (int i = 0; i < 3; ++i) {
        Photo photo;
        photo.name = QStringLiteral("IMG_%1.jpg").arg(i);
        photo.mimeType = "image/jpeg";
        photo.bytes = QByteArray(12 * 1024 * 1024, char(i));
        photo.size = photo.bytes.size();
        options.files << photo;
    }
    for (auto _ : state)
        manager.sendMessage("!room:example.org", "holiday", options);
    state.counters["pending"] = manager.processing().value("!room:example.org").size();
    rooms->releaseAll();
}
BENCHMARK(BM_SendThreeLargePhotos)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    quelt::S::load(QStringLiteral("en"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
