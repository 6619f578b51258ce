// An older page of a conversation, from the server's answer to the page on
// screen: the Matrix client over a canned transport (its parsing, the
// timeline, the list's view model, the list model and the QML list with the
// software renderer, as the conversation composes them). Target: each page
// drawn within 100 ms of the answer. The counters give the median and the
// 99th percentile over the pages of all iterations.

#include "CannedTransport.h"
#include "ChatMessagesListBinding.h"
#include "ChatMessagesListScroll.h"
#include "ChatMessagesListWidgetModel.h"
#include "Clock.h"
#include "MatrixClient.h"
#include "QmlBench.h"
#include "Timeline.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QUrlQuery>

using namespace quelt;

namespace {

const QString kRoom = QStringLiteral("!long:bench");
const QString kMe = QStringLiteral("@me:bench");
const QString kBob = QStringLiteral("@bob:bench");
constexpr int kMessages = 250;
constexpr int kPage = 50;

QString idOf(int n) { return QStringLiteral("$m%1").arg(n); }

QJsonObject message(int n)
{
    return {{"type", "m.room.message"},
            {"sender", n % 3 ? kBob : kMe},
            {"content", QJsonObject{{"msgtype", "m.text"}, {"body", QStringLiteral("message %1, a line of ordinary length").arg(n)}}},
            {"event_id", idOf(n)},
            {"origin_server_ts", 1'700'000'000'000LL + qint64(n) * 60'000}};
}

QJsonObject member(const QString &user, const QString &name, int n)
{
    return {{"type", "m.room.member"},
            {"state_key", user},
            {"sender", user},
            {"content", QJsonObject{{"membership", "join"}, {"displayname", name}}},
            {"event_id", QStringLiteral("$s%1").arg(n)},
            {"origin_server_ts", 1'700'000'000'000LL}};
}

// The newest page in the sync; "t<n>" tokens stand before message n.
QJsonObject sync()
{
    QJsonArray timeline;
    for (int n = kMessages - kPage + 1; n <= kMessages; ++n)
        timeline.append(message(n));
    const QJsonObject room{
        {"state", QJsonObject{{"events", QJsonArray{member(kMe, "Me", 1), member(kBob, "Bob", 2)}}}},
        {"timeline", QJsonObject{{"events", timeline}, {"limited", true},
                                 {"prev_batch", QStringLiteral("t%1").arg(kMessages - kPage + 1)}}}};
    return {{"next_batch", "s1"}, {"rooms", QJsonObject{{"join", QJsonObject{{kRoom, room}}}}}};
}

std::pair<int, QJsonObject> messagesPage(const matrix::HttpRequest &request)
{
    const QUrlQuery query(request.url);
    const int before = query.queryItemValue(QStringLiteral("from")).mid(1).toInt();
    QJsonArray chunk;
    int n = before - 1;
    for (; n >= 1 && chunk.size() < kPage; --n)
        chunk.append(message(n));
    QJsonObject answer{{"chunk", chunk}, {"start", QStringLiteral("t%1").arg(before)}};
    if (n >= 1)
        answer.insert("end", QStringLiteral("t%1").arg(n + 1));
    return {200, answer};
}

struct Conversation {
    bench::CannedTransport transport;
    std::unique_ptr<matrix::MatrixClient> client;
    std::unique_ptr<matrix::Timeline> timeline;
    std::unique_ptr<ChatMessagesListWidgetModel> viewModel;
    ChatMessagesListBinding binding;
    std::unique_ptr<bench::BenchWindow> window;

    Conversation()
    {
        transport.on(QStringLiteral("/login"), 200, {{"user_id", kMe}, {"access_token", "tok"}, {"device_id", "DEV"}});
        transport.on(QStringLiteral("/sync"), 200, sync());
        transport.on(QStringLiteral("/messages"), messagesPage);
        matrix::MatrixClientConfig config;
        config.clientName = QStringLiteral("bench");
        config.startSyncAfterLogin = false;
        client = std::make_unique<matrix::MatrixClient>(config, transport, Clock::system());
        client->setHomeserver(QUrl(QStringLiteral("http://127.0.0.1:9")));
        QCoro::waitFor(client->loginWithPassword(QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("bench")));
        QCoro::waitFor(client->oneShotSync());
        timeline = QCoro::waitFor(matrix::Timeline::open(*client, kRoom, {}));
        ChatMessagesListWidgetModel::Services services;
        services.ownUserId = kMe;
        viewModel = std::make_unique<ChatMessagesListWidgetModel>(services, ChatMessagesListWidgetModel::Options{.roomId = kRoom});
        viewModel->onTimelineData(InitTimeLineData{});
        viewModel->onTimelineData(CreateTimeLineData{timeline.get()});
        binding.setViewModel(viewModel.get(), kMe);
        binding.followRoom(client.get(), kRoom);
        window = std::make_unique<bench::BenchWindow>(
            QSize(600, 800), "import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList { width: 600; height: 800 }",
            QVariantMap{{"binding", QVariant::fromValue<QObject *>(&binding)}});
        window->show();
        waitFor([this] { return row(kMessages) != nullptr; });
    }

    QQuickItem *row(int n) const { return below(window->root.get(), QStringLiteral("message_") + idOf(n)); }

    // Rows are children of the list's content item, not of its objects.
    static QQuickItem *below(QQuickItem *item, const QString &name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = below(child, name))
                return found;
        return nullptr;
    }

    static bool waitFor(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(10'000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }
};

// Up to the oldest loaded message, as the user scrolls there; the time runs
// from the moment the server's answer is handed to the client to the frame
// that shows the page's newest message above the ones before.
void BM_OlderPageDrawnAfterTheAnswer(benchmark::State &state)
{
    bench::StepTimes pages;
    for (auto _ : state) {
        Conversation conversation;
        if (!conversation.row(kMessages)) {
            state.SkipWithError("the conversation did not show");
            return;
        }
        auto *scroll = conversation.window->root->property("scroll").value<ChatMessagesListScroll *>();
        double total = 0;
        for (int oldest = kMessages - kPage + 1; oldest > 1; oldest -= kPage) {
            const int answersBefore = conversation.transport.countTo(QStringLiteral("/messages"));
            scroll->jumpTo(scroll->minScrollExtent());
            if (!Conversation::waitFor([&] { return conversation.transport.countTo(QStringLiteral("/messages")) > answersBefore; })) {
                state.SkipWithError("no older page was asked for");
                return;
            }
            const auto answered = conversation.transport.sent.back().at;
            if (!Conversation::waitFor([&] { return conversation.row(oldest - 1) != nullptr; })) {
                state.SkipWithError("the page did not reach the list");
                return;
            }
            benchmark::DoNotOptimize(conversation.window->window.grabWindow());
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - answered).count();
            pages.add(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1000.0);
    }
    pages.report(state);
}
BENCHMARK(BM_OlderPageDrawnAfterTheAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv) { return quelt::bench::runQmlBenchmarks(argc, argv); }
