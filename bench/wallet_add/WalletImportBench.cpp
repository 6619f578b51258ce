// One import from the words and the password to the closed popup, over the
// program's real services: the password check and the binding on the test
// homeserver (its loopback extension verifies the proof), the key and its
// account in the wallet layer, the chat login sealed and stored, the key
// backup opened. Each run starts from a fresh account and wallet, set up
// outside the timing. Budget: under 3 s.

#include "WalletLayerOnHomeserver.h"

#include <WalletEntryFlow.h>
#include <WalletScreenModel.h>

#include <QGuiApplication>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

using namespace quelt;

const QStringList Phrase = QStringLiteral(
    "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion").split(u' ');

void BM_ImportEndToEnd(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto layer = std::make_unique<test::WalletLayerOnHomeserver>();
        const QString failed = layer->start(QStringLiteral("bench"));
        if (!failed.isEmpty()) {
            state.SkipWithError(failed.toStdString().c_str());
            break;
        }
        auto flow = layer->app.resolve<wallet::IWalletEntryFlows>()->makeAddFlow();
        bool closed = false;
        QObject::connect(flow.get(), &wallet::WalletEntryFlow::finished, [&closed] { closed = true; });
        state.ResumeTiming();

        flow->submitSeed(Phrase);
        flow->submitPassword(Phrase, layer->user.password);
        (void)QTest::qWaitFor([&] { return closed || flow->step() == QLatin1String("error"); }, 30000);

        state.PauseTiming();
        if (!closed) {
            state.SkipWithError(("the import ended on " + flow->step() + " " + flow->error()).toStdString().c_str());
            break;
        }
        flow.reset();
        layer.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportEndToEnd)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
