// The social epochs: a 1,000-epoch answer with 50 rooms each read and
// ordered (target under 50 ms), and the Rooms Tracker choosing an epoch of
// 100 quest rooms matched against an index of 10,000 rooms of the user, as
// the client keeps them by id, with the rows and their date lines built
// (target under 1 ms).

#include "FakeClock.h"
#include "OrvaneSocialEpoch.h"
#include "OrvaneSocialProvider.h"
#include "OrvaneSocialScreenModel.h"
#include "OrvaneSocialService.h"

#include <QCoreApplication>
#include <QHash>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;
using namespace quelt::orvane;

// Measures social epochs at two points: parsing and ordering a large JSON answer, and choosing an
// epoch in the screen model. The first works on text generated by epochs(). The second bypasses
// JSON: OneEpoch hands the model a ready epoch, and a look-up function backed by a hash stands for
// the user's rooms. A FakeClock fixed at kNow makes the time-dependent work the same in every run.
// The model has to receive its epoch through the event loop before the timed selections begin.
constexpr qint64 kNow = 1'710'072'000; // 2024-03-10 12:00 UTC

QByteArray epochs(int count, int roomsEach)
{
    QByteArray body = "[";
    for (int e = 0; e < count; ++e) {
        if (e)
            body += ',';
        // Each epoch starts a week before the previous one and ends where that one starts: epoch 2
        // begins 14 days before kNow. Epoch 0 starts at kNow and is the only one not completed.
        const qint64 start = kNow - qint64(e) * 86400 * 7;
        body += "{\"id\":" + QByteArray::number(e) + ",\"startDate\":" + QByteArray::number(start) +
                ",\"endDate\":" + QByteArray::number(start + 86400 * 7) + ",\"completed\":" + (e ? "true" : "false") +
                ",\"started\":true,\"totalPoints\":" + QByteArray::number(e * 13) + ",\"title\":\"Epoch " +
                QByteArray::number(e) + "\",\"description\":\"A season of the quests\",\"rooms\":[";
        for (int r = 0; r < roomsEach; ++r) {
            if (r)
                body += ',';
            // Room ids stay unique while an epoch has at most 1,000 rooms: epoch 3, room 7 gets
            // 3007. Room r ends r + 1 hours after the epoch starts, so end times within an epoch
            // differ.
            body += "{\"id\":" + QByteArray::number(e * 1000 + r) + ",\"roomId\":\"!quest" + QByteArray::number(r) +
                    "room" + QByteArray::number(e) + ":orvane.chat\",\"points\":" + QByteArray::number(r * 7) +
                    ",\"completed\":" + (r % 2 ? "true" : "false") + ",\"started\":true,\"startDate\":" +
                    QByteArray::number(start) + ",\"endDate\":" + QByteArray::number(start + 3600 * (r + 1)) +
                    ",\"title\":\"Room " + QByteArray::number(r) + "\"}";
        }
        body += "]}";
    }
    return body + "]";
}

void BM_ThousandEpochsOfFiftyRoomsReadAndOrdered(benchmark::State &st)
{
    const QByteArray body = epochs(1000, 50);
    for (auto _ : st) {
        // Read again in each iteration because order() works on the list in place; a reused list
        // would already be ordered from the second round on.
        QList<OrvaneSocialEpoch> read = readSocialEpochs(body);
        OrvaneSocialProvider::order(read);
        benchmark::DoNotOptimize(read.size());
    }
    st.counters["bytes"] = double(body.size());
}
BENCHMARK(BM_ThousandEpochsOfFiftyRoomsReadAndOrdered)->Unit(benchmark::kMillisecond);

// Answers at once with one epoch of 100 quest rooms.
class OneEpoch final : public IOrvaneSocialService {
public:
    explicit OneEpoch(QList<OrvaneSocialEpoch> epochs) : m_epochs(std::move(epochs)) {}
    // Never suspends, so an awaiting caller gets its copy of the epochs without waiting for a
    // reply.
    QCoro::Task<QList<OrvaneSocialEpoch>> epochs() override { co_return m_epochs; }

private:
    QList<OrvaneSocialEpoch> m_epochs;
};

void BM_HundredQuestRoomsMatchedAgainstTenThousandRooms(benchmark::State &st)
{
    // The user's rooms by id; every other quest room is one of them.
    QHash<QString, OrvaneRoomFacts> index;
    // Reserving up front avoids rehashing while the 10,000 rooms are inserted.
    index.reserve(10'000);
    for (int i = 0; i < 10'000; ++i)
        index.insert(QStringLiteral("!joined%1:orvane.chat").arg(i),
                     OrvaneRoomFacts{QStringLiteral("Room of mine %1").arg(i), QString()});
    OrvaneSocialEpoch epoch;
    epoch.id = 1;
    epoch.started = true;
    // The epoch runs from a day before kNow to a day after it, so the fixed clock falls inside it.
    epoch.startDate = QDateTime::fromSecsSinceEpoch(kNow - 86400, Qt::UTC);
    epoch.endDate = QDateTime::fromSecsSinceEpoch(kNow + 86400, Qt::UTC);
    for (int r = 0; r < 100; ++r) {
        OrvaneSocialRoom room;
        room.id = r;
        // Odd rooms map to multiples of 97, such as r = 3 to !joined291. The largest, 99 * 97 =
        // 9603, is still below 10,000, so all 50 odd rooms are found and the 50 even ones are not.
        room.roomId = r % 2 ? QStringLiteral("!joined%1:orvane.chat").arg(r * 97) : QStringLiteral("!other%1:x").arg(r);
        room.started = true;
        // Multiples of 3 from 0 to 99 give 34 completed rooms and 66 others, so both of the
        // model's lists have work.
        room.completed = r % 3 == 0;
        // A step of 3,671 seconds, a little over an hour, gives every room its own end time, the
        // last about 4.2 days after the epoch's end.
        room.endDate = epoch.endDate.addSecs(qint64(r) * 3671);
        epoch.rooms << room;
    }
    FakeClock clock(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC));
    OrvaneSocialScreenModel::Services services;
    services.service = std::make_shared<OneEpoch>(QList<OrvaneSocialEpoch>{epoch});
    services.clock = &clock;
    services.language = [] { return QStringLiteral("en"); };
    // Captures the index by reference, so the index must outlive the model. An unknown room yields
    // nullopt rather than empty facts, which keeps it distinct from a room without a name.
    services.lookUp = [&index](const QString &roomId) -> std::optional<OrvaneRoomFacts> {
        const auto found = index.constFind(roomId);
        if (found == index.cend())
            return std::nullopt;
        return *found;
    };
    OrvaneSocialScreenModel model(services);
    // Lets events queued during construction run before timing starts, so that loading is not
    // mixed into the first selection.
    QCoreApplication::processEvents();
    for (auto _ : st) {
        // The id matches epoch.id above. The same epoch is chosen again each time, so the figure
        // is for repeated selection.
        model.selectEpoch(1);
        benchmark::DoNotOptimize(model.activeRooms().size());
    }
    // Read once after the loop, from the state the last selection left.
    st.counters["shown"] = double(model.activeRooms().size() + model.completedRooms().size());
}
BENCHMARK(BM_HundredQuestRoomsMatchedAgainstTenThousandRooms)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Needed for the processEvents() call that lets the model load.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
