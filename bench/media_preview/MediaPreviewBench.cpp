// Images on screen: the full-window preview of a 24-megapixel photo from
// the moment it is asked for until the picture is drawn (decoding runs off
// the UI thread; the UI thread's own share is counted apart), and scrolling
// a list of 1,000 image messages with each frame rendered, with the
// decoded-thumbnail cache's bytes against its bound.
//
// Run: ./build-release/bench/media_preview/quelt_media_preview_bench

#include "ChatMessagesListModel.h"
#include "ChatMessagesListScroll.h"
#include "DiContainer.h"
#include "IMediaStorage.h"
#include "MediaImageProvider.h"
#include "ResolverScope.h"
#include "QmlBench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>


namespace {

using namespace quelt;

const QString kRoom = QStringLiteral("!room:example.org");

// Every file is already in memory: what is measured is drawing, not I/O.
class MemoryStorage final : public IMediaStorage {
public:
    QHash<QString, QString> files; // event id (+ "_thumbnail") -> path
    QHash<QString, QSizeF> sizes;

    static QString key(const matrix::MatrixEvent &event, bool thumbnail)
    {
        return event.eventId + (thumbnail ? QStringLiteral("_thumbnail") : QString());
    }
    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(matrix::MatrixEvent event, bool thumbnail) override
    {
        co_return getMatrixEventAttachmentFromMemory(event, thumbnail);
    }
    std::optional<QString> getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &event,
                                                              bool thumbnail) const override
    {
        const auto it = files.constFind(key(event, thumbnail));
        return it == files.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    bool fileExists(const matrix::MatrixEvent &event, bool thumbnail) const override
    {
        return files.contains(key(event, thumbnail));
    }
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event) const override
    {
        const auto it = sizes.constFind(event.eventId);
        return it == sizes.cend() ? std::nullopt : std::optional<QSizeF>(*it);
    }
    void setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event, QSizeF size) override
    {
        sizes.insert(event.eventId, size);
    }
    QCoro::Task<> cleanEvent(matrix::MatrixEvent) override { co_return; }
    void cleanAll() override {}
    void removeAccount(const QString &) override {}
};

struct Scene {
    QQmlEngine engine;
    QQuickWindow window;
    DiContainer container;
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::unique_ptr<QQuickItem> root;

    Scene()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.setIncubationController(window.incubationController());
        container.registerSingleton<IMediaStorage>(storage);
        ResolverScope::provide(engine.rootContext(), container);
        window.resize(900, 800);
    }
    void load(const QByteArray &qml, const QVariantMap &properties = {})
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl("qrc:/qt/qml/Quelt/bench.qml"));
        root.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(properties)));
        if (!root)
            qFatal("%s", qPrintable(component.errorString()));
        root->setParentItem(window.contentItem());
        root->setSize(QSizeF(900, 800));
        window.show();
        QCoreApplication::processEvents();
    }
};

QString writePhoto(const QString &path, QSize size, int seed)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 7 + seed * 31) & 0xFF, (y * 5 + seed * 17) & 0xFF, ((x ^ y) + seed) & 0xFF);
    }
    if (!image.save(path, "JPEG", 85))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// From the request to the picture on screen, for a 6000 by 4000 JPEG
// already in the media cache. `ui_ms` is the part spent on the UI thread
// (creating the popup and handling the events until the picture is shown):
// the decoding itself runs on the provider's threads.
void BM_PreviewOpen24MP(benchmark::State &state)
{
    QTemporaryDir dir;
    Scene scene;
    scene.storage->files.insert("$photo", writePhoto(dir.filePath("photo.jpg"), QSize(6000, 4000), 1));
    scene.load("import QtQuick\nItem {}");
    QQmlComponent component(&scene.engine);
    component.setData("import QtQuick\nimport Quelt.Features.Chat.MediaPreview\n"
                      "MediaPreviewPopup { width: 900; height: 800; event: ({ eventId: \"$photo\" }) }",
                      QUrl("qrc:/qt/qml/Quelt/preview.qml"));
    if (!component.isReady())
        qFatal("%s", qPrintable(component.errorString()));
    std::vector<double> total;
    std::vector<double> ui;
    QElapsedTimer clock;
    QElapsedTimer slice;
    for (auto _ : state) {
        // Every open decodes the photo again.
        if (MediaImageProvider *provider = MediaImageProvider::of(scene.engine))
            provider->clearCache();
        clock.start();
        slice.start();
        std::unique_ptr<QObject> popup(component.create());
        auto *item = qobject_cast<QQuickItem *>(popup.get());
        item->setParentItem(scene.root.get());
        double uiTime = double(slice.nsecsElapsed()) / 1e6;
        QQuickItem *image = nullptr;
        for (QQuickItem *child : item->findChildren<QQuickItem *>()) {
            if (child->objectName() == QLatin1String("mediaPreviewImage"))
                image = child;
        }
        while (image->property("status").toInt() != 1) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // Only the events handled count as UI-thread work, not the wait.
            slice.start();
            QCoreApplication::processEvents();
            uiTime += double(slice.nsecsElapsed()) / 1e6;
            if (clock.elapsed() > 10'000)
                qFatal("the preview did not show its picture");
        }
        slice.start();
        benchmark::DoNotOptimize(scene.window.grabWindow());
        uiTime += double(slice.nsecsElapsed()) / 1e6;
        total.push_back(double(clock.nsecsElapsed()) / 1e6);
        ui.push_back(uiTime);
        popup.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::sort(total.begin(), total.end());
    std::sort(ui.begin(), ui.end());
    state.counters["open_ms_p50"] = total[total.size() / 2];
    state.counters["open_ms_max"] = total.back();
    state.counters["ui_ms_p50"] = ui[ui.size() / 2];
    state.counters["ui_ms_max"] = ui.back();
}
BENCHMARK(BM_PreviewOpen24MP)->Unit(benchmark::kMillisecond)->Iterations(10);

QList<ChatUiModel> imageHistory(int count)
{
    QList<ChatUiModel> out;
    for (int i = count; i >= 1; --i) {
        const QString id = QStringLiteral("$img%1").arg(i);
        QJsonObject json{{"type", "m.room.message"},
                         {"content", QJsonObject{{"msgtype", "m.image"},
                                                 {"body", QStringLiteral("photo %1.jpg").arg(i)},
                                                 {"url", QStringLiteral("mxc://example.org/%1").arg(i)},
                                                 {"info", QJsonObject{{"mimetype", "image/jpeg"}}}}},
                         {"sender", i % 3 ? "@bob:example.org" : "@me:example.org"},
                         {"event_id", id},
                         {"origin_server_ts", 1'700'000'000'000 + qint64(i) * 60'000},
                         {"room_id", kRoom}};
        out << ChatMessageUiModel{.event = std::make_shared<const matrix::MatrixEvent>(
            *matrix::MatrixEvent::fromJson(json, kRoom, matrix::MatrixEvent::Shape::Room))};
    }
    return out;
}

// One wheel step through 1,000 image messages with the frame rendered
// (software renderer), timed step by step: the median and the 99th
// percentile in ms. Thumbnails (40 different 800 by 600 pictures) are in
// the media cache's memory; `cache_mb` is what the decoded-thumbnail cache
// holds at the end, `cache_bound_mb` its bound.
void BM_ScrollImages1000(benchmark::State &state)
{
    QTemporaryDir dir;
    Scene scene;
    QStringList photos;
    for (int i = 0; i < 40; ++i)
        photos << writePhoto(dir.filePath(QStringLiteral("t%1.jpg").arg(i)), QSize(800, 600), i);
    for (int i = 1; i <= 1000; ++i)
        scene.storage->files.insert(QStringLiteral("$img%1_thumbnail").arg(i), photos[i % photos.size()]);
    ChatMessagesListModel model;
    model.setUserId("@me:example.org");
    model.setItems({.topItems = imageHistory(1000)});
    scene.load("import QtQuick\nimport Quelt.Features.Chat.Message\nChatMessagesList {}",
               {{"listModel", QVariant::fromValue<QObject *>(&model)}});
    auto *scroll = scene.root->property("scroll").value<ChatMessagesListScroll *>();
    QObject *list = scene.root->property("listView").value<QObject *>();
    std::vector<double> steps;
    double offset = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        timer.start();
        offset -= 120;
        if (offset < scroll->minScrollExtent() + 1000)
            offset = 0;
        scroll->jumpTo(offset);
        QMetaObject::invokeMethod(list, "forceLayout");
        QCoreApplication::processEvents(); // decoded thumbnails arriving
        benchmark::DoNotOptimize(scene.window.grabWindow());
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    const auto at = [&](double q) { return steps[std::min(steps.size() - 1, size_t(q * steps.size()))]; };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    if (MediaImageProvider *provider = MediaImageProvider::of(scene.engine)) {
        state.counters["cache_mb"] = double(provider->cacheBytes()) / (1024 * 1024);
        state.counters["cache_bound_mb"] = double(provider->cacheLimit()) / (1024 * 1024);
    }
}
BENCHMARK(BM_ScrollImages1000)->Unit(benchmark::kMillisecond)->Iterations(400);

} // namespace

int main(int argc, char **argv)
{
    return quelt::bench::runQmlBenchmarks(argc, argv);
}
