// The browser's history as it opens: fifty visits over a week, grouped by
// day, built and drawn in the popup's width by the software renderer, from
// making the list to the first frame (target: median under 50 ms).

#include "BrowserHistoryBloc.h"
#include "BrowserScreenModel.h"
#include "BrowserStoreAccess.h"
#include "QmlBench.h"

#include <QQmlComponent>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::browser;

namespace {

void BM_HistoryPopupFiftyVisitsToFirstFrame(benchmark::State &state)
{
    auto stores = std::make_shared<BrowserWalletStores>(
        BrowserWalletStores{memoryTabStore(), memoryHistoryStore(), [] { return QDateTime::currentDateTime(); }});
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < 50; ++i) {
        stores->history->addItem(makeHistoryItem(
            QUrl(QStringLiteral("https://site%1.ever/a/rather/long/path/to/page?query=%1").arg(i)),
            start.addSecs(-i * 3 * 3600)));
    }
    BrowserScreenModel model;
    model.setServices({stores, nullptr, {}});
    model.componentComplete();

    bench::BenchWindow view(QSize(375, 800), "import QtQuick\nItem { anchors.fill: parent }", {});
    view.show();
    QQmlComponent list(&view.engine);
    list.setData("import QtQuick\nimport Quelt.Features.Browser.Screen\nBrowserHistoryView { width: 375; height: 780 }",
                 QUrl(QStringLiteral("qrc:/qt/qml/Quelt/bench-history.qml")));

    bench::StepTimes steps;
    for (auto _ : state) {
        steps.start();
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(
            list.createWithInitialProperties({{"screenModel", QVariant::fromValue<QObject *>(&model)}})));
        if (!item)
            qFatal("%s", qPrintable(list.errorString()));
        item->setParentItem(view.root.get());
        benchmark::DoNotOptimize(view.window.grabWindow());
        steps.stop();
        item.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.counters["rows"] = qobject_cast<BrowserHistoryListModel *>(model.history())->rowCount();
    steps.report(state);
}
BENCHMARK(BM_HistoryPopupFiftyVisitsToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(60);

} // namespace

int main(int argc, char **argv) { return bench::runQmlBenchmarks(argc, argv); }
