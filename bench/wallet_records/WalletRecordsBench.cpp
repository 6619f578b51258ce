/*
 * Measures storage and formatting work done on large record sets: turning amounts into text,
 * replacing a network group's token list, and adding visits to a full browser history. Each
 * benchmark prepares its data before the timed loop. The storage ones open their service on a JSON
 * container store in a temporary folder and wait for init before using it.
 */
#include <BrowserStores.h>
#include <GeneralStorageService.h>
#include <MoneyJson.h>

#include <JsonContainer.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace quelt;
using namespace quelt::kestrom;

// Every amount a token list shows goes through formatImproved.
void BM_FormatImproved10000Amounts(benchmark::State &state)
{
    Currency currency = Currency::withDecimals(QStringLiteral("EVER"), 9);
    currency.pattern = QStringLiteral("0.#########");
    // The fixed seed yields the same 10,000 amounts on every run, so figures can be compared.
    // Values stay below 100,000,000,000,000 minor units, which at nine decimals is just under
    // 100,000 EVER; 1,500,000,000 units would be 1.5.
    std::mt19937_64 random(7);
    std::vector<Money> amounts;
    for (int i = 0; i < 10000; ++i)
        amounts.emplace_back(MinorUnits(random() % 100000000000000ULL), currency);
    for (auto _ : state) {
        // Summing the lengths makes every formatted string count towards a result that is kept, so
        // the compiler cannot drop the calls.
        qsizetype chars = 0;
        for (const Money &amount : amounts)
            chars += formatImproved(amount).size();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_FormatImproved10000Amounts)->Unit(benchmark::kMillisecond);

// The index alone decides a token's name, symbol and address, and the host goes only into the logo
// address. Two lists made with different hosts therefore hold the same tokens, each differing in
// its logo.
QList<TokenContractAsset> manifestTokens(int count, const QString &logoHost)
{
    QList<TokenContractAsset> tokens;
    for (int i = 0; i < count; ++i) {
        TokenContractAsset token;
        token.name = QStringLiteral("Token number %1").arg(i);
        token.symbol = QStringLiteral("TK%1").arg(i);
        token.decimals = 9;
        // The index is padded to 64 hex digits, so token 255 gets 62 zeros followed by ff and no
        // two tokens share an address.
        token.address = walletcore::Address(QStringLiteral("0:%1").arg(i, 64, 16, QLatin1Char('0')));
        token.networkType = QStringLiteral("ever");
        token.networkGroup = QStringLiteral("mainnet");
        token.version = TokenWalletVersion::tip3;
        token.logoURI = QStringLiteral("https://%1/tokens/%2/logo.svg").arg(logoHost).arg(i);
        tokens.append(token);
    }
    return tokens;
}

// A network's manifest replaces its group's token list on every transport
// change; mostly it comes back as it was.
void BM_RepublishManifestGroupOf5000Tokens(benchmark::State &state)
{
    // Declared first so that the folder is removed last, after the stores that work in it are
    // gone.
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    GeneralStorageService store(containers);
    QCoro::waitFor(store.init());
    // The same list is stored in every pass. Only the very first write goes to an empty store; the
    // later ones replace a list with an equal one.
    const QList<TokenContractAsset> tokens = manifestTokens(5000, QStringLiteral("assets.example.org"));
    for (auto _ : state) {
        QCoro::waitFor(store.updateSystemTokenContractAssets(tokens));
        benchmark::DoNotOptimize(store.getSystemTokenContractAssets(QStringLiteral("mainnet")).size());
    }
}
BENCHMARK(BM_RepublishManifestGroupOf5000Tokens)->Unit(benchmark::kMillisecond);

// The worst case: every token of the manifest changed since the last write.
void BM_ReplaceManifestGroupOf5000ChangedTokens(benchmark::State &state)
{
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    GeneralStorageService store(containers);
    QCoro::waitFor(store.init());
    const QList<TokenContractAsset> lists[2] = {manifestTokens(5000, QStringLiteral("assets.example.org")),
                                                manifestTokens(5000, QStringLiteral("cdn.example.org"))};
    // Flipping the index before use writes lists[1] first, then lists[0], and so on. Each pass
    // therefore replaces 5,000 tokens with ones whose logos all differ from those stored.
    int turn = 0;
    for (auto _ : state) {
        QCoro::waitFor(store.updateSystemTokenContractAssets(lists[turn ^= 1]));
        benchmark::DoNotOptimize(store.getSystemTokenContractAssets(QStringLiteral("mainnet")).size());
    }
}
BENCHMARK(BM_ReplaceManifestGroupOf5000ChangedTokens)->Unit(benchmark::kMillisecond);

// Every page load adds a visit to an already full history.
void BM_AddVisitToFullHistory(benchmark::State &state)
{
    QTemporaryDir folder;
    json::JsonContainerStore containers(folder.path());
    BrowserHistoryStorageService history(containers);
    QCoro::waitFor(history.init());
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    int n = 0;
    // Each call raises the shared counter, so ids, titles and addresses do not repeat and every
    // visit is one second later than the last. The first is number 1, one second after the base
    // time.
    const auto visit = [&] {
        ++n;
        return BrowserHistoryItem{QString::number(n), QStringLiteral("Page title number %1").arg(n),
                                  QStringLiteral("https://example.org/articles/%1?ref=home").arg(n),
                                  base.addSecs(n)};
    };
    // Fills the history to its limit outside the timing, so every measured add meets a full list.
    for (int i = 0; i < BrowserHistoryStorageService::kMaxItems; ++i)
        history.addBrowserHistoryItem(visit());
    for (auto _ : state)
        history.addBrowserHistoryItem(visit());
}
BENCHMARK(BM_AddVisitToFullHistory)->Unit(benchmark::kMicrosecond);

} // namespace

// The application object is created before the benchmarks, which wait on the storage services'
// tasks.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
