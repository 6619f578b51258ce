// Costs of the wallet home a user waits for: the Everscale/Venom view shown
// once the network's answers for 50 tokens and 50 NFTs are in, the view with
// 200 token rows taking one new dollar value, and sorting the cross-chain
// token list of 500 entries.

#include "EverAccountModels.h"
#include "HomeFakes.h"
#include "WalletToken.h"
#include "QmlBench.h"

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

    bench::BenchWindow view(QSize(420, 900),
                            "import QtQuick\nimport Quelt.Features.Wallet.Home\nWalletAccountEverBody { width: 400 }",
                            {{"model", QVariant::fromValue<QObject *>(&model)}});
    QQuickWindow &window = view.window;
    view.show();
    benchmark::DoNotOptimize(window.grabWindow());

    bench::StepTimes steps;
    int i = 0;
    for (auto _ : state) {
        // One token's dollar value moves; the rest stay.
        const int row = (i * 37) % 200;
        holdings.tokens[row].fiatText = QStringLiteral("%1.%2").arg(row).arg(++i % 100);
        steps.start();
        source->setAmounts(holdings);
        if (state.range(0))
            benchmark::DoNotOptimize(window.grabWindow());
        else
            QCoreApplication::processEvents();
        steps.stop();
    }
    state.counters["rows"] = model.coins()->count();
    steps.report(state);
}
BENCHMARK(BM_EverViewOneDollarValue200)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(200);

// 50 NFTs in 5 collections as the NFT state holder hands them to the view,
// without pictures (a picture loads on its own after the page is shown).
QVariantList fiftyNfts()
{
    QVariantList collections;
    for (int c = 0; c < 5; ++c) {
        QVariantList items;
        for (int i = 0; i < 10; ++i)
            items << QVariantMap{{QStringLiteral("address"), QStringLiteral("0:%1").arg(c * 10 + i + 1, 64, 16, QLatin1Char('0'))},
                                 {QStringLiteral("name"), QStringLiteral("Item %1").arg(c * 10 + i)},
                                 {QStringLiteral("source"), QString()}};
        collections << QVariantMap{{QStringLiteral("address"), QStringLiteral("0:%1").arg(c + 0xc01, 64, 16, QLatin1Char('0'))},
                                   {QStringLiteral("name"), QStringLiteral("Collection %1").arg(c)},
                                   {QStringLiteral("source"), QString()},
                                   {QStringLiteral("items"), items}};
    }
    return collections;
}

// The account view opened while the network had not answered yet (no
// holdings, NFTs loading), then the answers for 50 tokens and 50 NFTs:
// timed from their arrival at the view's sources to the rendered frame of
// the coins page (0) or of the NFT page (1). Target: under 300 ms.
void BM_EverViewShownAfterTheAnswersFiftyTokensFiftyNfts(benchmark::State &state)
{
    const EverHoldings holdings = holdingsWith(50);
    const QVariantList collections = fiftyNfts();
    bench::StepTimes steps;
    int rows = 0;
    for (auto _ : state) {
        auto source = std::make_shared<test::FakeEverHoldings>();
        auto nfts = std::make_shared<test::FakeNfts>();
        nfts->loading = true;
        WalletEverAccountModel::Sources sources;
        sources.holdings = source;
        sources.nfts = nfts;
        sources.nftCount = [] { return 50; };
        WalletEverAccountModel model(sources);
        bench::BenchWindow view(QSize(420, 900),
                                "import QtQuick\nimport Quelt.Features.Wallet.Home\nWalletAccountEverBody { width: 400 }",
                                {{"model", QVariant::fromValue<QObject *>(&model)}});
        view.show();
        if (state.range(0))
            if (QObject *info = view.root->findChild<QObject *>(QStringLiteral("walletEverInfo")))
                info->setProperty("selectedTab", QStringLiteral("nft"));
        benchmark::DoNotOptimize(view.window.grabWindow());

        steps.start();
        source->set(holdings);
        nfts->collections = collections;
        nfts->loading = false;
        emit nfts->changed();
        benchmark::DoNotOptimize(view.window.grabWindow());
        steps.stop();
        rows = model.coins()->count();
        const QObject *nftRows = view.root->findChild<QObject *>(QStringLiteral("walletEverNftRows"));
        if (rows != 51 || !nftRows || nftRows->property("count").toInt() != 5)
            state.SkipWithError("the view does not show every coin and collection");
    }
    state.counters["coin_rows"] = rows;
    steps.report(state);
}
BENCHMARK(BM_EverViewShownAfterTheAnswersFiftyTokensFiftyNfts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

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
    return quelt::bench::runQmlBenchmarks(argc, argv);
}
