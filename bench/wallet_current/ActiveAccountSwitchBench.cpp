// One switch of the active account on the real hub, keystore and accounts
// storage over a network in memory: the time until the new account's
// wallet is subscribed and polling, and what the switch asked of the hub,
// counted per switch (it must be exactly one wallet subscription update
// and at most one polling restart).
#include "GeneralStoreForTests.h"
#include "KestromRepository.h"
#include "LoopbackNetwork.h"
#include "current/CurrentServices.h"

#include <KestromCore.h>

#include "Await.h"
#include <FakeClock.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <benchmark/benchmark.h>

using namespace quelt;
using namespace quelt::kestrom;
using namespace std::chrono_literals;
using quelt::test::await;
using walletcore::Address;

namespace {

const QString kPhrase =
    QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion");

class Network final : public ICurrentNetwork {
public:
    bool isTransportDisposed() const override { return false; }
    QString networkGroup() const override { return QStringLiteral("mainnet"); }
    walletcore::WalletType defaultWalletType() const override
    {
        return walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet);
    }
    QString defaultAccountName(const walletcore::WalletType &) const override { return QStringLiteral("Main"); }
};

class NoTon final : public ITonWalletTransactionStore {
public:
    QCoro::Task<void> addPendingTransaction(Address, QString, int, walletcore::PendingTransactionWithData) override
    {
        co_return;
    }
    QCoro::Task<std::optional<walletcore::PendingTransactionWithData>> deletePendingTransaction(Address, QString,
                                                                                               QString, int) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<void> addExpiredTransaction(Address, QString, int, walletcore::PendingTransactionWithData) override
    {
        co_return;
    }
    QCoro::Task<void> addFoundTransactions(Address, QString, int, std::vector<FoundTonTransaction>) override
    {
        co_return;
    }
};

class NoTokens final : public ITokenWalletTransactionStore {
public:
    QCoro::Task<void> addFoundTransactions(QString, int, Address, Address, std::vector<FoundTokenTransaction>) override
    {
        co_return;
    }
};

// The hub, counting the subscription updates and polling restarts asked.
class Counting final : public IWalletHubAccess {
public:
    explicit Counting(KestromRepository &hub) : m_hub(hub) {}
    int updates = 0;
    int restarts = 0;

    ValueStream<std::optional<walletcore::keystore::SeedList>> &seedListStream() override
    {
        return m_hub.seedListStream();
    }
    QCoro::Task<void> updateSubscriptions(std::vector<std::pair<walletcore::TonWalletAsset, bool>> a) override
    {
        ++updates;
        return m_hub.updateSubscriptions(std::move(a));
    }
    QCoro::Task<void> updateTokenSubscriptions(std::vector<walletcore::AssetsList> a) override
    {
        return m_hub.updateTokenSubscriptions(std::move(a));
    }
    void stopPolling() override
    {
        ++restarts;
        m_hub.stopPolling();
    }
    void stopPollingToken() override { m_hub.stopPollingToken(); }
    QCoro::Task<void> startPolling(Address a) override { return m_hub.startPolling(std::move(a)); }
    QCoro::Task<void> startPollingToken(Address o, Address r) override
    {
        return m_hub.startPollingToken(std::move(o), std::move(r));
    }
    QString networkGroup() const override { return m_hub.networkGroup(); }
    bool canRun(const walletcore::WalletType &t) const override { return m_hub.canRun(t); }
    QCoro::Task<void> hideAccounts(std::vector<Address> a) override { return m_hub.hideAccounts(std::move(a)); }
    QCoro::Task<void> showAccounts(std::vector<Address> a) override { return m_hub.showAccounts(std::move(a)); }
    QCoro::Task<void> removeAccounts(std::vector<walletcore::keystore::KeyAccount> a) override
    {
        return m_hub.removeAccounts(std::move(a));
    }
    std::vector<Address> subscribedWallets() const override { return m_hub.subscribedWallets(); }
    QCoro::Task<void> unsubscribeWallet(Address a) override { return m_hub.unsubscribeWallet(std::move(a)); }
    std::vector<std::pair<Address, Address>> subscribedTokens() const override { return m_hub.subscribedTokens(); }
    QCoro::Task<void> unsubscribeToken(Address o, Address r) override
    {
        return m_hub.unsubscribeToken(std::move(o), std::move(r));
    }
    void closeAllSubscriptions() override { m_hub.closeAllSubscriptions(); }
    void closeAllTokenSubscriptions() override { m_hub.closeAllTokenSubscriptions(); }
    QCoro::Task<void> clearKeysAndAccounts() override { return m_hub.clearKeysAndAccounts(); }
    QCoro::Task<void> clearSensitiveData() override { return m_hub.clearSensitiveData(); }

private:
    HubWalletAccess m_hub;
};

void BM_ActiveAccountSwitch(benchmark::State &state)
{
    FakeClock clock{QDateTime::fromSecsSinceEpoch(1765000137, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    quelt::test::LoopbackNetwork network{clock};
    MemoryKeyValueStore store;
    KestromStorageRepository storage{store};
    NoTon ton;
    NoTokens tokens;
    walletcore::keystore::NativeKeyStore::Options keyOptions;
    keyOptions.cost = crypto::PasswordKdf::minimum();
    KestromRepository hub{KestromRepository::Dependencies{
        core, TransportRepositoryImpl::bindingTo(core), [](const QString &, int) {}, {},
        [](TransportRepositoryImpl &) { return std::make_unique<Network>(); }, &clock, {}, keyOptions}};
    await(storage.init());
    await(hub.setupKestromAndStorage(storage, tokens, ton));
    walletcore::transport::JrpcNetworkSettings settings;
    settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
    TransportStrategy strategy;
    strategy.transport = std::shared_ptr<walletcore::transport::JrpcTransport>(await(
        walletcore::transport::JrpcTransport::create(
            walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
            messageClock)));
    strategy.nativeTokenTicker = QStringLiteral("EVER");
    await(hub.transports().updateTransport(strategy));
    hub.setupSeedListUpdating();
    const auto seed = await(hub.seedKeys().addSeed(QStringLiteral("One"), QStringLiteral("pw"), kPhrase.split(u' ')));
    const Address second = await(hub.accounts().addAccount(
        AccountToAdd{QStringLiteral("Second"), seed, walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV4R2),
                     0, std::nullopt}));
    std::vector<Address> addresses;
    for (const auto &a : hub.seedList().seeds()[0].masterKey.accountList.accounts)
        addresses.push_back(a.address());

    kestrom::test::GeneralStoreForTests general;
    Counting counting(hub);
    CurrentKeyService keys(general.store(), counting);
    CurrentAccountsService accounts(keys);
    keys.changeCurrentKey(seed);
    accounts.init();
    auto settle = [&] {
        for (int i = 0; i < 200 && !hub.tonWallets().isPolling(*accounts.currentActiveAccountAddress()); ++i) {
            clock.advance(0ms);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    };
    settle();
    counting.updates = 0;
    counting.restarts = 0;
    std::size_t next = 0;
    int switches = 0;
    for (auto _ : state) {
        next = (next + 1) % addresses.size();
        accounts.updateCurrentActiveAccount(addresses[next]);
        settle();
        ++switches;
    }
    if (!hub.tonWallets().isPolling(addresses[next]))
        state.SkipWithError("the active account does not poll");
    state.counters["subscriptionUpdatesPerSwitch"] = double(counting.updates) / switches;
    state.counters["pollingRestartsPerSwitch"] = double(counting.restarts) / switches;
    (void)second;
}
BENCHMARK(BM_ActiveAccountSwitch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
