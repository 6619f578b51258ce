// The message list on screen: creating one message delegate (alone, and as
// a row of the list with its text bubble), one scroll step of a 10,000-item
// list with the list laid out again, and the same step with the frame
// rendered (software rendering; run under Xvfb with QT_QPA_PLATFORM=xcb, or
// offscreen).

#include "ChatMessagesListModel.h"
#include "ChatMessagesListScroll.h"
#include "QmlBench.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>


namespace {

using namespace quelt;

const QString kRoom = QStringLiteral("!room:example.org");

QList<ChatUiModel> history(int count)
{
    QList<ChatUiModel> out;
    for (int i = count; i >= 1; --i) {
        QJsonObject json{{"type", "m.room.message"},
                         {"content", QJsonObject{{"msgtype", "m.text"}, {"body", QString("message number %1").arg(i)}}},
                         {"sender", i % 3 ? "@bob:example.org" : "@me:example.org"},
                         {"event_id", QString("$e%1").arg(i)},
                         {"origin_server_ts", 1'700'000'000'000 + qint64(i) * 60'000},
                         {"room_id", kRoom}};
        out << ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
            *matrix::MatrixEvent::fromJson(json, kRoom, matrix::MatrixEvent::Shape::Room))};
    }
    return out;
}

// The list measured: the module's ChatMessagesList, or the QML file named
// by QUELT_BENCH_LIST_QML (the list drawn another way, to compare
// alternatives in one run; it takes the same properties).
QByteArray listQml(const QByteArray &properties)
{
    const QFileInfo file(qEnvironmentVariable("QUELT_BENCH_LIST_QML"));
    if (file.fileName().isEmpty())
        return "import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList { " + properties + " }";
    return "import QtQuick\nimport \"" + QUrl::fromLocalFile(file.absolutePath()).toEncoded() + "\"\n" +
           file.completeBaseName().toUtf8() + " { " + properties + " }";
}

struct Scene {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;

    explicit Scene(const QByteArray &qml, const QVariantMap &properties = {})
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        // As in the application's window: asynchronous loaders incubate
        // between frames instead of at once.
        engine.setIncubationController(window.incubationController());
        window.resize(600, 800);
        QQmlComponent component(&engine);
        component.setData(qml, QUrl("qrc:/qt/qml/Quelt/bench.qml"));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(600, 800));
        window.show();
        QCoreApplication::processEvents();
    }
};

void BM_CreateMessageDelegate(benchmark::State &state)
{
    Scene scene("import QtQuick\nItem {}");
    QQmlComponent component(&scene.engine);
    // 0: a message inside a run; 1: the first of a run, with its sender
    // line; 2: the same with an avatar address (the picture loads later).
    const QByteArray senderLine = state.range(0) ? "true" : "false";
    const QByteArray avatar = state.range(0) == 2 ? "https://example.org/_matrix/client/v1/media/thumbnail/a/b" : "";
    component.setData("import QtQuick\nimport Quelt.Features.Chat.Message\n"
                      "ChatMessageItem { body: \"A message of ordinary length, with a few words\"; "
                      "senderName: \"Bob\"; showsAvatars: true; firstOfRun: " + senderLine + "; avatarUrl: \"" + avatar + "\" }",
                      QUrl("qrc:/qt/qml/Quelt/delegate.qml"));
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    for (auto _ : state) {
        std::unique_ptr<QObject> item(component.create());
        auto *quickItem = qobject_cast<QQuickItem *>(item.get());
        quickItem->setParentItem(scene.root.get());
        benchmark::DoNotOptimize(quickItem->implicitHeight());
    }
}
BENCHMARK(BM_CreateMessageDelegate)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One row of the list as the list makes it: the row, the message item and
// its text bubble, with the list laid out around it. Each iteration
// replaces the list's only message by a new one, so the list makes a new
// row (rows are not reused here); the old row's destruction is not timed.
// 0: an own message; 1: another member's, first of its run, with the
// sender line; 2: another member's reply to a message of the list.
void BM_CreateListRow(benchmark::State &state)
{
    ChatMessagesListModel model;
    model.setUserId("@me:example.org");
    Scene scene(listQml("showsAvatars: true; showSenderName: true"),
                {{"listModel", QVariant::fromValue<QObject *>(&model)}});
    QObject *list = scene.root->property("listView").value<QObject *>();
    list->setProperty("reuseItems", false);
    const int kind = int(state.range(0));
    const auto quoted = history(1).first();
    int n = 0;
    for (auto _ : state) {
        ++n;
        QJsonObject content{{"msgtype", "m.text"}, {"body", QString("A message of ordinary length, number %1").arg(n)}};
        if (kind == 2)
            content.insert("m.relates_to", QJsonObject{{"m.in_reply_to", QJsonObject{{"event_id", "$e1"}}}});
        const QJsonObject json{{"type", "m.room.message"},
                               {"content", content},
                               {"sender", kind == 0 ? "@me:example.org" : "@bob:example.org"},
                               {"event_id", QString("$n%1").arg(n)},
                               {"origin_server_ts", 1'700'000'000'000 + qint64(n) * 60'000},
                               {"room_id", kRoom}};
        QList<ChatUiModel> items{ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
            *matrix::MatrixEvent::fromJson(json, kRoom, matrix::MatrixEvent::Shape::Room))}};
        if (kind == 2)
            items << quoted;
        model.setItems({.topItems = items});
        QMetaObject::invokeMethod(list, "forceLayout");
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CreateListRow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_ScrollStep10000(benchmark::State &state)
{
    ChatMessagesListModel model;
    model.setUserId("@me:example.org");
    model.setItems({.topItems = history(10'000)});
    Scene scene(listQml(""),
                {{"listModel", QVariant::fromValue<QObject *>(&model)}});
    auto *scroll = scene.root->property("scroll").value<ChatMessagesListScroll *>();
    QObject *list = scene.root->property("listView").value<QObject *>();
    double offset = 0;
    for (auto _ : state) {
        offset -= 40;
        if (offset < scroll->minScrollExtent() + 1000)
            offset = 0;
        scroll->jumpTo(offset);
        QMetaObject::invokeMethod(list, "forceLayout");
    }
}
BENCHMARK(BM_ScrollStep10000)->Unit(benchmark::kMicrosecond);

// One scroll step as the user sees it: the offset moves by a wheel step,
// the list lays out (filling the rows that come into view) and the window
// renders the frame with the software renderer. Every step is timed on its
// own; the counters give the median and the 99th percentile in ms.
// Argument 1: rows leaving the view are reused, as the list does; 0: every
// row coming into view is made anew, for comparison.
void BM_ScrollFrame10000(benchmark::State &state)
{
    ChatMessagesListModel model;
    model.setUserId("@me:example.org");
    model.setItems({.topItems = history(10'000)});
    Scene scene(listQml("showsAvatars: true; showSenderName: true"),
                {{"listModel", QVariant::fromValue<QObject *>(&model)}});
    auto *scroll = scene.root->property("scroll").value<ChatMessagesListScroll *>();
    QObject *list = scene.root->property("listView").value<QObject *>();
    list->setProperty("reuseItems", state.range(0) == 1);
    std::vector<double> steps;
    double offset = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        offset -= 120; // one wheel notch
        if (offset < scroll->minScrollExtent() + 1000)
            offset = 0;
        scroll->jumpTo(offset);
        QMetaObject::invokeMethod(list, "forceLayout");
        benchmark::DoNotOptimize(scene.window.grabWindow());
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    const auto at = [&](double q) { return steps.empty() ? 0.0 : steps[std::min(steps.size() - 1, size_t(q * steps.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
}
BENCHMARK(BM_ScrollFrame10000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(500);

} // namespace

int main(int argc, char **argv)
{
    return quelt::bench::runQmlBenchmarks(argc, argv);
}
