// Costs of the wallet home a user waits for: the Everscale/Venom view with
// 200 token rows taking one new dollar value, and sorting the cross-chain
// token list of 500 entries.

#include "EverAccountModels.h"
#include "HomeFakes.h"
#include "WalletToken.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quelt {
void importQmlPlugins();
}

using namespace quelt;

namespace {

const QString kOwner = QStringLiteral("0:1111111111111111111111111111111111111111111111111111111111111111");

EverHoldings holdingsWith(int tokens)
{
    EverHoldings holdings;
    holdings.address = kOwner;
    holdings.native = test::nativeHolding(QStringLiteral("EVER"), QStringLiteral("12.5"), QStringLiteral("12500000000"),
                                          QStringLiteral("1.07"));
    for (int i = 0; i < tokens; ++i) {
        const QString root = QStringLiteral("0:%1").arg(i + 1, 64, 16, QLatin1Char('0'));
        holdings.tokens << test::tokenHolding(
            test::tokenContract(root, QStringLiteral("Token %1").arg(i), QStringLiteral("T%1").arg(i), 9),
            QStringLiteral("%1.5").arg(i), QStringLiteral("%1500000000").arg(i), QStringLiteral("%1.25").arg(i));
    }
    return holdings;
}

// Target: under 5 ms from the new value to the frame (1) or to the row's
// texts updated (0), with 200 token rows on the coins page.
void BM_EverViewOneDollarValue200(benchmark::State &state)
{
    auto source = std::make_shared<test::FakeEverHoldings>();
    EverHoldings holdings = holdingsWith(200);
    source->set(holdings);
    WalletEverAccountModel::Sources sources;
    sources.holdings = source;
    WalletEverAccountModel model(sources);

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickWindow window;
    window.resize(420, 900);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Quelt.Features.Wallet.Home\nWalletAccountEverBody { width: 400 }",
                      QUrl("qrc:/qt/qml/Quelt/bench.qml"));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(
        component.createWithInitialProperties({{"model", QVariant::fromValue<QObject *>(&model)}})));
    if (!root)
        qFatal("%s", qPrintable(component.errorString()));
    root->setParentItem(window.contentItem());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was not shown");
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(window.grabWindow());

    std::vector<double> steps;
    QElapsedTimer timer;
    int i = 0;
    for (auto _ : state) {
        // One token's dollar value moves; the rest stay.
        const int row = (i * 37) % 200;
        holdings.tokens[row].fiatText = QStringLiteral("%1.%2").arg(row).arg(++i % 100);
        timer.start();
        source->setAmounts(holdings);
        if (state.range(0))
            benchmark::DoNotOptimize(window.grabWindow());
        else
            QCoreApplication::processEvents();
        steps.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(steps.begin(), steps.end());
    const auto quantile = [&](double q) {
        return steps.empty() ? 0.0 : steps[std::min(steps.size() - 1, size_t(q * steps.size()))];
    };
    state.counters["rows"] = model.coins()->count();
    state.counters["p50_ms"] = quantile(0.50);
    state.counters["p99_ms"] = quantile(0.99);
}
BENCHMARK(BM_EverViewOneDollarValue200)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200);

// Target: under 1 ms for 500 entries over the three chains.
void BM_SortMergedTokens500(benchmark::State &state)
{
    QRandomGenerator random(7);
    const auto name = [&random] {
        QString out;
        const int length = 3 + random.bounded(10);
        for (int i = 0; i < length; ++i) {
            const int c = random.bounded(52);
            out += QChar(c < 26 ? 'A' + c : 'a' + c - 26);
        }
        return out;
    };
    QList<WalletToken> lists[3];
    const UserWalletBlockchain chains[3]{UserWalletBlockchain::venom, UserWalletBlockchain::tron,
                                         UserWalletBlockchain::ethereum};
    for (int i = 0; i < 500; ++i) {
        WalletToken token;
        token.chain = chains[i % 3];
        token.address = QString::number(i);
        token.name = name();
        token.symbol = token.name.left(4).toUpper();
        token.balanceText = QStringLiteral("1.5");
        lists[i % 3].append(token);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(mergedWalletTokens(lists[0], lists[1], lists[2]));
}
BENCHMARK(BM_SortMergedTokens500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    quelt::importQmlPlugins();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
