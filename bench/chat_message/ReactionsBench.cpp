// Reactions of a message and the overlay's reaction picker: grouping 1,000
// reactions of one message into chips, filtering the whole reaction
// catalogue for one keystroke of the search, and opening the message
// overlay with a right click up to its first rendered frame (software
// rendering; run under Xvfb with QT_QPA_PLATFORM=xcb, or offscreen).

#include "ChatMessageReactionChips.h"
#include "ChatMessageReactionGroups.h"
#include "ChatMessagesListModel.h"
#include "ReactionsPickerModel.h"
#include "QmlBench.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>


namespace {

using namespace quelt;

const QString kRoom = QStringLiteral("!room:example.org");

QQuickItem *findItem(QQuickItem *from, const QString &name)
{
    if (from->objectName() == name)
        return from;
    for (QQuickItem *child : from->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

matrix::MatrixEvent event(const QJsonObject &content, const QString &type, const QString &sender, int n)
{
    const QJsonObject json{{"type", type},
                           {"content", content},
                           {"sender", sender},
                           {"event_id", QString("$e%1").arg(n)},
                           {"origin_server_ts", 1'700'000'000'000 + qint64(n)},
                           {"room_id", kRoom}};
    return *matrix::MatrixEvent::fromJson(json, kRoom, matrix::MatrixEvent::Shape::Room);
}

// 1,000 reactions from 1,000 members: 40 keys, and one in twenty a donation
// in one of three currencies.
QList<ChatUiModelReaction> reactions()
{
    const QStringList keys = [] {
        QStringList out;
        for (char32_t c = 0x1F600; c < 0x1F600 + 40; ++c)
            out << QString::fromUcs4(&c, 1);
        return out;
    }();
    const QStringList currencies{"ever_EVER", "eth_USDT", "tron_TRX"};
    QList<ChatUiModelReaction> out;
    for (int i = 0; i < 1000; ++i) {
        const QString sender = QString("@member%1:example.org").arg(i);
        QJsonObject content;
        QString key = keys[i % keys.size()];
        if (i % 20 == 0) {
            const QStringList currency = currencies[i % 3].split('_');
            const QString amount = QString::number(0.5 + i % 7);
            key = "donate_" + currency[0] + "_" + currency[1] + "_" + amount + "_tx" + QString::number(i);
            content = {{"msgtype", "m.quelt.wallet.donate"}, {"transaction", "tx" + QString::number(i)},
                       {"amount", amount},                   {"symbol", currency[1]},
                       {"network", currency[0]}};
        }
        content.insert("m.relates_to", QJsonObject{{"rel_type", "m.annotation"}, {"event_id", "$m"}, {"key", key}});
        out << ChatUiModelReaction::fromEvent(event(content, "m.reaction", sender, i));
    }
    return out;
}

void BM_GroupReactions1000(benchmark::State &state)
{
    const auto list = reactions();
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatMessageReactionGroups::group(list, QStringLiteral("@member7:example.org")));
}
BENCHMARK(BM_GroupReactions1000)->Unit(benchmark::kMicrosecond);

// The chips the view gets: grouping, sums and the single reactors' members.
void BM_ReactionChips1000(benchmark::State &state)
{
    const auto list = reactions();
    const auto member = [](const QString &userId) { return ChatMessageReactionChips::Member{userId, {}}; };
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatMessageReactionChips::chips(list, QStringLiteral("@member7:example.org"), member));
}
BENCHMARK(BM_ReactionChips1000)->Unit(benchmark::kMicrosecond);

// One keystroke of the reaction search over the whole catalogue: the
// filter and the sections with their offsets for the grid. The queries
// alternate so every iteration is a change.
void BM_ReactionSearchKeystroke(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<ReactionsProvider>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    ReactionsPickerModel model(provider);
    model.setGridWidth(302);
    const QStringList queries{"f", "fa", "fac", "face", "s", "sm", "smi", "smil"};
    int i = 0;
    for (auto _ : state) {
        model.setQuery(queries[i++ % queries.size()]);
        benchmark::DoNotOptimize(model.sections());
    }
}
BENCHMARK(BM_ReactionSearchKeystroke)->Unit(benchmark::kMicrosecond);

// A right click on a message (as its handler reports it) up to the first
// frame with the overlay: its menu, the quick row over the whole catalogue
// and the message copy.
void BM_OpenOverlay(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<ReactionsProvider>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    ReactionsPickerModel picker(provider);
    ChatMessagesListModel model;
    model.setUserId("@me:example.org");
    QList<ChatUiModel> items;
    for (int i = 20; i >= 1; --i)
        items << ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
                                        event({{"msgtype", "m.text"}, {"body", QString("message number %1").arg(i)}},
                                              "m.room.message", i % 2 ? "@bob:example.org" : "@me:example.org", i))};
    model.setItems({.topItems = items});

    bench::BenchWindow view(QSize(800, 600),
                            "import QtQuick\nimport Quelt.Features.Chat.Message\n"
                            "ChatMessagesList { menuOptions: ({canReply: true, canReact: true, canRedact: true}) }",
                            {{"listModel", QVariant::fromValue<QObject *>(&model)},
                             {"reactionsPicker", QVariant::fromValue<QObject *>(&picker)}});
    QQuickWindow &window = view.window;
    const std::unique_ptr<QQuickItem> &root = view.root;
    root->setSize(QSizeF(800, 600));
    view.show();
    benchmark::DoNotOptimize(window.grabWindow());
    QQuickItem *message = findItem(root.get(), "message_$e20"); // the newest, at the bottom
    if (!message)
        qFatal("no message on screen");
    const QPoint at = message->mapToScene(QPointF(message->width() / 2, message->height() / 2)).toPoint();

    bench::StepTimes opens;
    for (auto _ : state) {
        opens.start();
        // What the item's right-button handler reports: the pointer in the
        // item's coordinates.
        QMetaObject::invokeMethod(message, "menuRequested", Q_ARG(qreal, at.x()), Q_ARG(qreal, message->height() / 2));
        if (state.range(0))
            benchmark::DoNotOptimize(window.grabWindow());
        else
            QCoreApplication::processEvents();
        opens.stop();
        if (!root->property("overlayOpen").toBool())
            qFatal("the overlay did not open");
        QMetaObject::invokeMethod(root.get(), "closeOverlay");
        QCoreApplication::processEvents();
        // As the event loop would: the closed overlay goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    opens.report(state);
}
// 1: up to the rendered frame; 0: up to the overlay laid out.
BENCHMARK(BM_OpenOverlay)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200);

// One keystroke in the open reaction search as the user sees it: the
// filter, the grid's sections made again, and the next frame.
void BM_ReactionSearchKeystrokeOnScreen(benchmark::State &state)
{
    QTemporaryDir dir;
    auto provider = std::make_shared<ReactionsProvider>(
        std::make_shared<QSettings>(dir.filePath("prefs.ini"), QSettings::IniFormat));
    ReactionsPickerModel picker(provider);
    bench::BenchWindow view(QSize(400, 400), "import QtQuick\nimport Quelt.Features.Chat.Message\nReactionsSearch {}",
                            {{"model", QVariant::fromValue<QObject *>(&picker)}});
    QQuickWindow &window = view.window;
    view.show();
    // "a" matches most of the catalogue; "ab" a few; "" all of it.
    const QStringList queries{"a", "ab", "", "s", "sm", ""};
    bench::StepTimes steps;
    int i = 0;
    for (auto _ : state) {
        steps.start();
        picker.setQuery(queries[i++ % queries.size()]);
        if (state.range(0))
            benchmark::DoNotOptimize(window.grabWindow());
        else
            QCoreApplication::processEvents();
        steps.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    steps.report(state);
}
// 1: up to the rendered frame; 0: up to the grid laid out.
BENCHMARK(BM_ReactionSearchKeystrokeOnScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char **argv)
{
    return quelt::bench::runQmlBenchmarks(argc, argv);
}
