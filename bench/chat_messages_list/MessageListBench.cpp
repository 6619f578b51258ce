// The message list's hot paths over a 10,000-event timeline (a fifth of the
// events reactions, one in twenty edits, 200 messages pending): building
// every item, one arriving event (split and rebuild), and the jump walk over
// measured items.

#include "ChatMessagesListWidgetModel.h"
#include "ChatSendingManager.h"
#include "FakeClock.h"
#include "FakeOutgoingRooms.h"
#include "IMessageListScroll.h"
#include "MessageItemsBuilder.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using matrix::MatrixEvent;

// Times list building, one-event insertion and a jump, each on timelines made before the loop from
// JSON events with fixed ids and timestamps, so runs are comparable. The first two share a fixture
// that joins a timeline to a sending manager over fake rooms and a fake clock. The jump needs no
// sending and has its own plain timeline with a stub scroll. The models and inputs hold plain
// pointers to these local objects, so the objects are declared first and outlive their users.
const QString kRoom = QStringLiteral("!room:example.org");
const QString kMe = QStringLiteral("@me:example.org");

// The result of the parse is dereferenced at once, so the arguments must form an event that
// fromJson accepts.
MatrixEvent event(const QString &id, const QString &type, QJsonObject content, qint64 ts, const QString &sender)
{
    QJsonObject json{{"type", type},   {"content", content},    {"sender", sender},
                     {"event_id", id}, {"origin_server_ts", ts}, {"room_id", kRoom}};
    return *MatrixEvent::fromJson(json, kRoom, MatrixEvent::Shape::Room);
}

// 10,000 events, oldest first.
QList<MatrixEvent> timelineEvents()
{
    QList<MatrixEvent> events;
    QString lastMessage;
    const qint64 start = 1'700'000'000'000;
    for (int i = 0; i < 10'000; ++i) {
        const QString id = QStringLiteral("$e%1").arg(i);
        const qint64 ts = start + qint64(i) * 60'000;
        const QString sender = i % 3 ? QStringLiteral("@bob:example.org") : kMe;
        // Reactions and edits point at the latest plain message, so the target is already in the
        // list. Event 0 is a message, event 1 reacts to $e0 with "+1", event 2 edits $e0 and event
        // 6 reacts to $e5 with "heart". The two remainders never meet, as i % 20 == 2 implies i %
        // 5 == 2. That makes 2,000 reactions, 500 edits and 7,500 messages.
        if (i % 5 == 1 && !lastMessage.isEmpty()) {
            events << event(id, "m.reaction",
                            {{"m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", lastMessage},
                                                          {"key", i % 2 ? "+1" : "heart"}}}},
                            ts, sender);
        } else if (i % 20 == 2 && !lastMessage.isEmpty()) {
            // Sent by the author of the plain messages, since a Matrix edit counts only when its
            // sender is that of the original.
            events << event(id, "m.room.message",
                            {{"msgtype", "m.text"}, {"body", "* edited"},
                             {"m.new_content", QJsonObject{{"msgtype", "m.text"}, {"body", "edited"}}},
                             {"m.relates_to", QJsonObject{{"rel_type", "m.replace"}, {"event_id", lastMessage}}}},
                            ts, "@bob:example.org");
        } else {
            events << event(id, "m.room.message", {{"msgtype", "m.text"}, {"body", "message " + id}}, ts,
                            "@bob:example.org");
            lastMessage = id;
        }
    }
    return events;
}

// Members are initialised in declaration order, and the sending manager takes the rooms and the
// clock, so both must stay above it. The constructor body runs after all of them exist.
struct Fixture {
    Fixture()
    {
        rooms->rooms.insert(kRoom);
        // Set before the first send, so that the 200 messages are still pending when the items are
        // built.
        rooms->held = true;
        for (int i = 0; i < 200; ++i)
            sending.sendMessage(kRoom, QStringLiteral("pending %1").arg(i));
        timeline.addNewer(timelineEvents());
    }
    FakeClock clock;
    std::shared_ptr<test::FakeOutgoingRooms> rooms = std::make_shared<test::FakeOutgoingRooms>();
    ChatSendingManager sending{rooms, std::make_shared<test::FakeMediaManager>(), clock};
    matrix::Timeline timeline{kRoom, kMe};
};

void BuildItems(benchmark::State &state)
{
    Fixture f;
    MessageItemsBuilder builder;
    // Prepared once outside the loop, so only the build over unchanged input is timed.
    const auto data = MessagesData::create(f.timeline.events(), 0);
    MessageItemsBuilder::Inputs inputs;
    inputs.timeline = &f.timeline;
    inputs.ownUserId = kMe;
    inputs.sending = &f.sending;
    for (auto _ : state)
        benchmark::DoNotOptimize(builder.build(data, inputs));
    state.counters["events"] = double(f.timeline.size());
}
BENCHMARK(BuildItems)->Unit(benchmark::kMillisecond);

void InsertOneEvent(benchmark::State &state)
{
    Fixture f;
    ChatMessagesListWidgetModel::Services services;
    services.clock = &f.clock;
    services.ownUserId = kMe;
    services.sending = &f.sending;
    ChatMessagesListWidgetModel::Options options;
    options.roomId = kRoom;
    ChatMessagesListWidgetModel model(services, options);
    model.onTimelineData(CreateTimeLineData{&f.timeline});
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        // Later than the whole fixture, whose last event is at 1'700'599'940'000, so each new
        // event becomes the newest. The timeline keeps growing by one event per iteration.
        f.timeline.addNewer({event(QStringLiteral("$new%1").arg(n), "m.room.message",
                                   {{"msgtype", "m.text"}, {"body", "new"}}, 1'800'000'000'000 + n, kMe)});
        // The newest event comes first in the timeline. It is copied while the timer is paused, so
        // the copy is not measured.
        const auto inserted = *f.timeline.events().first().event;
        state.ResumeTiming();
        model.onTimelineData(TimeLineInsertData{inserted});
    }
}
BENCHMARK(InsertOneEvent)->Unit(benchmark::kMillisecond);

// A scroll that stays at offset 0 whatever it is told, so each jump starts from the same place.
struct MeasuredScroll final : IMessageListScroll {
    int animations = 0;
    bool hasPosition() const override { return true; }
    double pixels() const override { return 0; }
    double minScrollExtent() const override { return -1e6; }
    double maxScrollExtent() const override { return 0; }
    void jumpTo(double) override {}
    void animateTo(double, std::chrono::milliseconds) override { ++animations; }
    double jumpAreaHeight() const override { return 800; }
};

void JumpWalk(benchmark::State &state)
{
    matrix::Timeline timeline{kRoom, kMe};
    QList<MatrixEvent> events;
    for (int i = 0; i < 10'000; ++i)
        events << event(QStringLiteral("$m%1").arg(i), "m.room.message", {{"msgtype", "m.text"}, {"body", "x"}},
                        1'700'000'000'000 + i, "@bob:example.org");
    timeline.addNewer(events);
    FakeClock clock;
    ChatMessagesListWidgetModel::Services services;
    services.clock = &clock;
    ChatMessagesListWidgetModel::Options options;
    options.roomId = kRoom;
    ChatMessagesListWidgetModel model(services, options);
    MeasuredScroll scroll;
    model.setScroll(&scroll);
    model.onTimelineData(CreateTimeLineData{&timeline});
    // The items exist only after the timeline data has arrived. At 64 each, 10,000 items span
    // 640,000, which lies within the stub's extent of 1,000,000.
    for (const auto &item : model.uiModelsState()->topItems)
        model.heights().setElementHeight(itemId(item), 64);
    // The oldest item: the walk passes every other one.
    const QString target = QStringLiteral("$m0");
    for (auto _ : state)
        model.goToEvent(target);
    // Handles whatever the jumps have posted while the model and its scroll are still alive.
    QCoreApplication::processEvents();
}
BENCHMARK(JumpWalk)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
