#include <JsonContainer.h>
#include <KeyValueDatabase.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QJsonObject tokenRecord(int i)
{
    const QString root = QStringLiteral("0:%1").arg(i, 64, 16, QLatin1Char('0'));
    return QJsonObject{{QStringLiteral("rootTokenContract"), root},
                       {QStringLiteral("name"), QStringLiteral("Token number %1").arg(i)},
                       {QStringLiteral("symbol"), QStringLiteral("TK%1").arg(i)},
                       {QStringLiteral("decimals"), 9},
                       {QStringLiteral("version"), QStringLiteral("tip3")},
                       {QStringLiteral("logoURI"), QStringLiteral("https://assets.example.org/tokens/%1/logo-large.svg").arg(root)},
                       {QStringLiteral("isCustom"), false},
                       {QStringLiteral("networkGroup"), QStringLiteral("mainnet")},
                       {QStringLiteral("vendor"), QStringLiteral("Token vendor of record %1, listed in the network manifest").arg(i)}};
}

// A token container of 5,000 records (about 2 MB): each change writes the
// whole object aside, flushes it to disk and renames it over the old file.
void BM_ContainerWriteAsideAndRename5000Tokens(benchmark::State &state)
{
    QTemporaryDir folder;
    quelt::json::JsonContainerStore store(folder.path());
    quelt::json::JsonContainer &container = store.open(QStringLiteral("system_contract_assets_key"));
    QJsonArray tokens;
    for (int i = 0; i < 5000; ++i)
        tokens.append(tokenRecord(i));
    container.write(QStringLiteral("_NetworkType.ever"), tokens);
    container.flush();
    state.counters["bytes"] = double(container.encoded().size());
    int round = 0;
    for (auto _ : state) {
        container.write(QStringLiteral("round"), ++round);
        benchmark::DoNotOptimize(container.flush());
    }
}
BENCHMARK(BM_ContainerWriteAsideAndRename5000Tokens)->Unit(benchmark::kMillisecond);

// The part of a write that runs on the thread making the change: encoding.
void BM_ContainerEncode5000Tokens(benchmark::State &state)
{
    QTemporaryDir folder;
    quelt::json::JsonContainerStore store(folder.path());
    quelt::json::JsonContainer &container = store.open(QStringLiteral("system_contract_assets_key"));
    QJsonArray tokens;
    for (int i = 0; i < 5000; ++i)
        tokens.append(tokenRecord(i));
    container.write(QStringLiteral("_NetworkType.ever"), tokens);
    for (auto _ : state)
        benchmark::DoNotOptimize(container.encoded());
}
BENCHMARK(BM_ContainerEncode5000Tokens)->Unit(benchmark::kMillisecond);

const QByteArray kKey(32, '\x5a');

// 1,000 reads of the encrypted store, as the wallet core's storage bridge
// makes them.
void BM_EncryptedStore1000Reads(benchmark::State &state)
{
    QTemporaryDir folder;
    auto db = quelt::sqlcipher::KeyValueDatabase::open(folder.path() + QStringLiteral("/w.db"), kKey);
    for (int i = 0; i < 1000; ++i)
        db->set(QStringLiteral("kestrom_bridge_key"), QStringLiteral("key-%1").arg(i), QString(300, QLatin1Char('v')));
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(db->get(QStringLiteral("kestrom_bridge_key"), QStringLiteral("key-%1").arg(i)));
}
BENCHMARK(BM_EncryptedStore1000Reads)->Unit(benchmark::kMillisecond);

void BM_EncryptedStoreOpen(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/w.db");
    {
        auto db = quelt::sqlcipher::KeyValueDatabase::open(path, kKey);
        for (int i = 0; i < 1000; ++i)
            db->set(QStringLiteral("seeds_meta_key"), QStringLiteral("key-%1").arg(i), QString(300, QLatin1Char('v')));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(quelt::sqlcipher::KeyValueDatabase::open(path, kKey));
}
BENCHMARK(BM_EncryptedStoreOpen)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
