// How long one heavy sync answer holds the thread the client and the window
// share: a 5 ms timer on that thread records the longest gap between its
// ticks while the client reads, stores and applies the answer and the chat
// list and the room's open conversation (its timeline controller and message
// list, as the window holds them) take it in. Answers a hostile or very
// busy server may send: one event of 60 MB, a room whose state is tens of
// thousands of events, and a room with 45,000 new events, each arriving in
// a room the account already has open.

#include "AllChatsProvider.h"
#include "ChatMessagesListWidgetModel.h"
#include "ClientChatListSource.h"
#include "ClientTimelineSource.h"
#include "TimelineController.h"
#include "FakeTransport.h"
#include "MatrixClient.h"
#include "TaskRunner.h"
#include "Timeline.h"

#include "Clock.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace quelt::matrix;
using namespace quelt::matrix::test;

namespace {

const QByteArray kRoom = "!heavy:example.org";
const QByteArray kMe = "@me:example.org";

QByteArray event(const QByteArray &type, int n, const QByteArray &content, const QByteArray &stateKey = {},
                 bool state = false)
{
    QByteArray out = "{\"type\":\"" + type + "\",\"event_id\":\"$e" + QByteArray::number(n) +
                     "\",\"sender\":\"@user" + QByteArray::number(n % 500) + ":example.org\",\"origin_server_ts\":" +
                     QByteArray::number(1700000000000LL + n) + ",\"content\":" + content;
    if (state)
        out += ",\"state_key\":\"" + stateKey + "\"";
    return out + "}";
}

QByteArray baseState()
{
    return event("m.room.create", 0, "{\"creator\":\"" + kMe + "\",\"room_version\":\"10\"}", "", true) + "," +
           event("m.room.member", 1, "{\"membership\":\"join\"}", kMe, true) + "," +
           event("m.room.name", 2, "{\"name\":\"Heavy\"}", "", true);
}

QByteArray answer(const QByteArray &state, const QByteArray &timeline, const QByteArray &next = "s2")
{
    return "{\"next_batch\":\"" + next + "\",\"rooms\":{\"join\":{\"" + kRoom + "\":{\"state\":{\"events\":[" + state +
           "]},\"timeline\":{\"events\":[" + timeline + "],\"limited\":true,\"prev_batch\":\"p0\"}}}}}";
}

QByteArray bigEvent(qsizetype bytes)
{
    return answer(baseState(), event("m.room.message", 10, "{\"msgtype\":\"m.text\",\"body\":\"" +
                                                               QByteArray(bytes, 'x') + "\"}"));
}

// `spread`: the members' ids in no order (a prime stride), not in the order
// they were numbered.
QByteArray stateFlood(int members, bool spread = false)
{
    QByteArray state = baseState();
    state.reserve(members * 220);
    for (int i = 0; i < members; ++i) {
        const QByteArray id = spread ? "@" + QByteArray::number((qint64(i) * 7919) % 1000003) + "member:example.org"
                                     : "@member" + QByteArray::number(i) + ":example.org";
        state += "," + event("m.room.member", 100 + i,
                             "{\"membership\":\"join\",\"displayname\":\"User " + QByteArray::number(i) + "\"}",
                             id, true);
    }
    return answer(state, event("m.room.message", 99, "{\"msgtype\":\"m.text\",\"body\":\"hello\"}"));
}

QByteArray manyEvents(int events)
{
    QByteArray timeline;
    timeline.reserve(events * 200);
    for (int i = 0; i < events; ++i) {
        if (i)
            timeline += ",";
        timeline += event("m.room.message", 100 + i,
                          "{\"msgtype\":\"m.text\",\"body\":\"message number " + QByteArray::number(i) + "\"}");
    }
    return answer(baseState(), timeline);
}

struct Result {
    double totalMs = 0;
    double longestStallMs = 0;
    qsizetype timeline = 0;
};

Result run(const QByteArray &body)
{
    QTemporaryDir dir;
    // The room as the account had it before: its state and one message.
    const QByteArray before =
        answer(baseState(), event("m.room.message", 5, "{\"msgtype\":\"m.text\",\"body\":\"earlier\"}"), "s1");
    FakeTransport transport([&](const HttpRequest &request) -> std::optional<Canned> {
        if (request.url.path().endsWith("/sync"))
            return Canned{200, request.url.query().contains("since=") ? body : before, {}, false};
        return Canned::json(200, {});
    });
    std::shared_ptr<MatrixStore> store = MatrixStore::open(dir.filePath("bench.db"), "bench-key");
    store->saveSession({"http://127.0.0.1:1", QString::fromLatin1(kMe), "token", "DEV"});
    MatrixClientConfig config;
    config.startSyncAfterLogin = false;
    MatrixClient client(config, transport, quelt::Clock::system(), store);
    client.setHomeserver(QUrl("http://127.0.0.1:1"));
    runTask(client.init(false));
    runTask(client.oneShotSync());
    auto source = std::make_shared<quelt::ClientChatListSource>(client);
    auto provider = std::make_unique<quelt::AllChatsProvider>(source, nullptr);
    while (provider->isBackgroundWorkRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The open conversation as the window holds it: the controller over the
    // client's timeline, and the message list that rebuilds its items from
    // what the controller hands it.
    auto timelines = std::make_shared<quelt::ClientTimelineSource>(client);
    quelt::TimelineController controller(timelines);
    quelt::ChatMessagesListWidgetModel::Services services;
    services.ownUserId = QString::fromLatin1(kMe);
    quelt::ChatMessagesListWidgetModel::Options options;
    options.roomId = QString::fromLatin1(kRoom);
    quelt::ChatMessagesListWidgetModel list(services, options);
    QObject::connect(&controller, &quelt::TimelineController::timelineData, &list,
                     &quelt::ChatMessagesListWidgetModel::onTimelineData);
    runTask(controller.initTimeline(QString::fromLatin1(kRoom)));
    controller.timelineStateInitComplete();
    const Timeline *timeline = controller.timeline();

    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(5);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QElapsedTimer total;
    total.start();
    sinceTick.start();
    ticks.start();
    runTask(client.oneShotSync());
    // What the answer left to the thread after the sync returned counts too.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300 || provider->isBackgroundWorkRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ticks.stop();
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
    Result result;
    result.totalMs = total.nsecsElapsed() / 1e6 - settle.elapsed();
    result.longestStallMs = longest;
    if (timeline)
        result.timeline = timeline->events().size();
    controller.dispose();
    provider->dispose();
    provider.reset();
    client.dispose();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    struct Case {
        const char *name;
        QByteArray body;
    };
    const Case cases[] = {
        {"one 60 MB event", bigEvent(60 * 1000 * 1000)},
        {"state flood (50,000 members)", stateFlood(50'000)},
        {"45,000 new events", manyEvents(45'000)},
        {"state flood, ids in no order", stateFlood(50'000, true)},
    };
    std::printf("%-30s %10s %12s %14s %10s\n", "answer", "size MB", "sync ms", "longest stall", "timeline");
    // A second argument runs only the case of that number (from 0).
    const int only = argc > 2 ? atoi(argv[2]) : -1;
    for (int index = 0; index < int(std::size(cases)); ++index) {
        const Case &c = cases[index];
        if (only >= 0 && index != only)
            continue;
        std::vector<Result> results;
        for (int i = 0; i < runs; ++i)
            results.push_back(run(c.body));
        std::sort(results.begin(), results.end(),
                  [](const Result &a, const Result &b) { return a.longestStallMs < b.longestStallMs; });
        const Result &median = results[results.size() / 2];
        std::printf("%-30s %10.1f %12.0f %11.0f ms %10lld\n", c.name, c.body.size() / 1e6, median.totalMs,
                    median.longestStallMs, static_cast<long long>(median.timeline));
        std::fflush(stdout);
    }
    return 0;
}
