// Costs of the key and account work a user waits for: building the seed
// list of a large wallet (20 seeds x 10 keys x 50 accounts), one signature
// by a derived key with the password hashing it needs, and adding a
// 12-word seed with its metadata and first account. Keys are hashed at the
// cost the program uses.
#include "AccountRepositoryImpl.h"
#include "KestromCore.h"
#include "KestromStorageRepository.h"
#include "KeyStore.h"
#include "SeedKeyRepositoryImpl.h"
#include "hub/SeedListChanges.h"

#include "Await.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::kestrom;
using namespace quelt::walletcore::keystore;
using quelt::test::await;
using walletcore::Address;
using walletcore::AssetsList;
using walletcore::PublicKey;

namespace {

// Both key benchmarks use this phrase: the signature one hands it over whole, the seed one splits
// it at the spaces into its twelve words.
const QString kPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");

// Builds 64 hex digits from three zero-padded fields of 8, 8 and 48 digits, so hex64(1, 2, 5) is
// 00000001, then 00000002, then 47 zeros and a 5. The callers keep the last field apart by use: 0
// for a master key, 1 for a further key and 2 upwards for accounts, so no two of the generated
// values coincide.
QString hex64(int a, int b, int c)
{
    return QStringLiteral("%1%2%3").arg(a, 8, 16, QLatin1Char('0')).arg(b, 8, 16, QLatin1Char('0')).arg(c, 48, 16,
                                                                                                        QLatin1Char('0'));
}

void BM_SeedListOfTwentySeedsTenKeysFiftyAccounts(benchmark::State &state)
{
    // All input is made before the timed loop: 20 metadata records, 200 key entries and 200
    // account lists holding 10,000 accounts. Each pass then builds from the same data.
    std::vector<KeyStoreEntry> entries;
    std::vector<AccountList> lists;
    std::vector<std::pair<PublicKey, SeedMetadata>> metadata;
    for (int seed = 0; seed < 20; ++seed) {
        const QString master = hex64(seed, 0, 0);
        metadata.emplace_back(PublicKey(master), SeedMetadata{QStringLiteral("Seed %1").arg(seed), 0,
                                                              SeedAddType::create});
        for (int key = 0; key < 10; ++key) {
            // Key 0 is the seed's master itself, so its entry carries the same value as public key
            // and as master. Keys 1 to 9 get values of their own and point back to the seed
            // through the master field.
            const QString publicKey = key == 0 ? master : hex64(seed, key, 1);
            entries.push_back(KeyStoreEntry{QString::fromLatin1(signer_names::derived), QString(), publicKey, master,
                                            key});
            std::vector<KeyAccount> accounts;
            for (int account = 0; account < 50; ++account) {
                AssetsList record;
                // Names count down while addresses count up: account 0 is "Account 49" and account
                // 49 is "Account 0". The input is therefore not already in the order of its names.
                record.name = QStringLiteral("Account %1").arg(49 - account);
                record.tonWallet.address = Address(QStringLiteral("0:") + hex64(seed, key, account + 2));
                record.tonWallet.publicKey = PublicKey(publicKey);
                record.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
                // The last flag is true for accounts 0, 7, 14 and so on up to 49, which is 8 of
                // each key's 50 and 1,600 of the 10,000.
                accounts.push_back(KeyAccount{record, PublicKey(publicKey), false, account % 7 == 0});
            }
            lists.emplace_back(PublicKey(publicKey), std::move(accounts));
        }
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SeedList::build(entries, lists, metadata));
}
BENCHMARK(BM_SeedListOfTwentySeedsTenKeysFiftyAccounts)->Unit(benchmark::kMillisecond);

// The hub's whole rebuild after one change: the list built from the stored
// records (external lists and hidden accounts included) and compared with
// the previous one, which lacks one account and has one more seed.
void BM_HubRebuildOfTwentySeedsTenKeysFiftyAccounts(benchmark::State &state)
{
    // Unlike the benchmark above, accounts go into one flat list here and are not grouped by key.
    // What ties a record to its key is the public key stored in its wallet.
    std::vector<KeyStoreEntry> entries;
    std::vector<AssetsList> stored;
    std::vector<Address> hidden;
    ExternalAccountsMap external;
    SeedMetaMap metadata;
    for (int seed = 0; seed < 20; ++seed) {
        const QString master = hex64(seed, 0, 0);
        metadata[PublicKey(master)] = SeedMetadata{QStringLiteral("Seed %1").arg(seed), 0, SeedAddType::create};
        for (int key = 0; key < 10; ++key) {
            const QString publicKey = key == 0 ? master : hex64(seed, key, 1);
            entries.push_back(KeyStoreEntry{QString::fromLatin1(signer_names::derived), QString(), publicKey, master,
                                            key});
            for (int account = 0; account < 50; ++account) {
                AssetsList record;
                record.name = QStringLiteral("Account %1").arg(49 - account);
                record.tonWallet.address = Address(QStringLiteral("0:") + hex64(seed, key, account + 2));
                record.tonWallet.publicKey = PublicKey(publicKey);
                record.tonWallet.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
                if (account % 7 == 0)
                    hidden.push_back(record.tonWallet.address);
                // The last account of keys 1 to 9 is also listed as external under the seed's
                // master key, 9 per seed and 180 in all. As 49 is a multiple of 7, these accounts
                // are in the hidden list too. Key 0 is left out because its accounts already
                // belong to the master key.
                if (account == 49 && key > 0)
                    external[PublicKey(master)].push_back(record.tonWallet.address);
                // The move has to stay last in the body, since the hidden and external lists above
                // still read the address from the record.
                stored.push_back(std::move(record));
            }
        }
    }
    std::vector<KeyStoreEntry> previousEntries = entries;
    // Seed number 99 lies outside the 0 to 19 used above, so it cannot clash with a generated one.
    // It has a single key that is its own master, with no accounts and no metadata.
    previousEntries.push_back(KeyStoreEntry{QString::fromLatin1(signer_names::derived), QString(), hex64(99, 0, 0),
                                            hex64(99, 0, 0), 0});
    // Leaving out the first record drops account 0 of seed 0's master key, while its address stays
    // in the hidden list that both builds share.
    std::vector<AssetsList> previousStored(stored.begin() + 1, stored.end());
    // The previous list is built once, outside the timing. Each pass measures one build of the
    // current list and one comparison against this one.
    const SeedList previous = buildSeeds(previousStored, previousEntries, external, hidden, metadata);
    for (auto _ : state) {
        const SeedList list = buildSeeds(stored, entries, external, hidden, metadata);
        benchmark::DoNotOptimize(findChanges(previous, list));
    }
}
BENCHMARK(BM_HubRebuildOfTwentySeedsTenKeysFiftyAccounts)->Unit(benchmark::kMillisecond);

void BM_DerivedKeySignatureWithPasswordHashing(benchmark::State &state)
{
    // Declared before the key store created on it, so it is destroyed after it.
    MemoryKeyStoreStorage storage;
    const auto store = await(KeyStore::create(storage));
    // The key is added once, before the loop, so the cost of importing the phrase is not part of
    // the figure. The password given here must be the one in the sign input below, or the key
    // could not be unlocked.
    const PublicKey key =
        await(store->addKey(DerivedKeyCreateInputImport{std::nullopt, kPhrase, explicitPassword(QStringLiteral("pw"))}));
    const SignInput input = DerivedKeyPasswordByAccountId{key.publicKey(), 0, explicitPassword(QStringLiteral("pw"))};
    // Thirty-two bytes of filler take the place of a real 256-bit hash; their content does not
    // matter to the cost.
    const QByteArray hash(32, 'h');
    for (auto _ : state)
        benchmark::DoNotOptimize(await(store->sign(input, hash, 42)));
}
BENCHMARK(BM_DerivedKeySignatureWithPasswordHashing)->Unit(benchmark::kMillisecond);

// Gives the repositories fixed answers about the current network, so no transport has to be set
// up. The default wallet type is the one the list benchmarks give their accounts, and the default
// name is the same for whatever type is asked.
class Network final : public ICurrentNetwork {
public:
    bool isTransportDisposed() const override { return false; }
    QString networkGroup() const override { return QStringLiteral("mainnet"); }
    walletcore::WalletType defaultWalletType() const override
    {
        return walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    }
    QString defaultAccountName(const walletcore::WalletType &) const override { return QStringLiteral("EVER Wallet"); }
};

void BM_AddSeedOfTwelveWords(benchmark::State &state)
{
    KestromCore core;
    Network network;
    for (auto _ : state) {
        // The stores and repositories are made anew in every pass, with the clock stopped, so each
        // measured call adds the phrase to empty storage and not to one that already holds it. The
        // declarations follow their dependencies: the key store and the accounts storage share one
        // bridge, and the seed repository, built last, refers to the objects before it.
        state.PauseTiming();
        MemoryKeyStoreStorage bridge;
        MemoryKeyValueStore store;
        const auto keyStore = await(KeyStore::create(bridge));
        const auto accountsStorage = await(AccountsStorage::create(bridge, core));
        KestromStorageRepository storage(store);
        await(storage.init());
        AccountRepositoryImpl accounts(*accountsStorage, storage, *keyStore, network);
        SeedKeyRepositoryImpl seeds(*keyStore, storage, accounts, network);
        state.ResumeTiming();
        benchmark::DoNotOptimize(await(seeds.addSeed(QString(), QStringLiteral("pw"), kPhrase.split(u' '))));
    }
}
BENCHMARK(BM_AddSeedOfTwelveWords)->Unit(benchmark::kMillisecond);

} // namespace

// A main of its own replaces the library's macro because the Qt application object has to exist
// before any benchmark runs. It must also outlive them, so it stays on this stack frame until the
// end.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
