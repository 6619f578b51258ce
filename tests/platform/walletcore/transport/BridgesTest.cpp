#include "Running.h"

#include <transport/LedgerConnection.h>
#include <transport/StorageBridge.h>
#include <transport/TransportRecords.h>


#include <Await.h>
#include <PasswordKdf.h>
#include <keystore/KeyInputs.h>
#include <keystore/NativeKeyStore.h>
#include <keystore/Password.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <QHash>

using namespace quelt::walletcore;
using namespace quelt::walletcore::transport;
using quelt::test::Running;

namespace {

// The program's store as the bridge sees it: writes complete when the test
// lets them, so their order can be watched.
struct SlowStore {
    QHash<QString, QString> values;
    std::vector<std::shared_ptr<OneShot<bool>>> gates;
    QStringList log;
    bool failWrites = false;

    StorageBridge::GetFn get()
    {
        return [this](QString key) -> QCoro::Task<std::optional<QString>> { return read(this, key); };
    }
    StorageBridge::SetFn set(QString tag)
    {
        return [this, tag](QString key, QString value) { return write(this, tag, key, value); };
    }
    StorageBridge::RemoveFn remove(QString tag)
    {
        return [this, tag](QString key) { return write(this, tag, key, std::nullopt); };
    }

    static QCoro::Task<std::optional<QString>> read(SlowStore *store, QString key)
    {
        store->log << QStringLiteral("get ") + key;
        if (store->values.contains(key))
            co_return store->values.value(key);
        co_return std::nullopt;
    }
    static QCoro::Task<void> write(SlowStore *store, QString tag, QString key, std::optional<QString> value)
    {
        auto gate = OneShot<bool>::make();
        store->gates.push_back(gate);
        co_await OneShot<bool>::wait(gate);
        if (store->failWrites)
            throw std::runtime_error("disk full");
        store->log << tag + QLatin1Char(' ') + key + QLatin1Char('=') + value.value_or(QStringLiteral("-"));
        if (value)
            store->values.insert(key, *value);
        else
            store->values.remove(key);
    }
    void openAll()
    {
        while (!gates.empty()) {
            auto gate = gates.front();
            gates.erase(gates.begin());
            gate->complete(true);
        }
    }
};

std::unique_ptr<StorageBridge> bridgeOver(SlowStore &store)
{
    return StorageBridge::create(store.get(), store.set("set"), store.set("setU"), store.remove("rm"),
                                 store.remove("rmU"));
}

} // namespace

TEST(StorageBridge, WritesToOneKeyStayInOrderAndReadsSeeThem)
{
    SlowStore store;
    auto bridge = bridgeOver(store);
    bridge->setUnchecked("k", "1");
    bridge->removeUnchecked("k");
    Running<void> set(bridge->set("k", "3"));
    bridge->setUnchecked("other", "x");
    Running<std::optional<QString>> read(bridge->get("k"));
    // Only the first write of each key has started.
    EXPECT_EQ(store.gates.size(), 2u);
    EXPECT_FALSE(read.done()) << "a read waits for the writes asked before it";
    store.openAll();
    store.openAll();
    store.openAll();
    ASSERT_TRUE(set.done() && read.done());
    EXPECT_EQ(store.log, (QStringList{"setU k=1", "setU other=x", "rmU k=-", "set k=3", "get k"}));
    EXPECT_EQ(read.value(), QStringLiteral("3"));
}

TEST(StorageBridge, FailuresReachWaitingCallersAsTheGenericCodeAndUncheckedOnesReturn)
{
    SlowStore store;
    store.failWrites = true;
    auto bridge = bridgeOver(store);
    bridge->setUnchecked("k", "1"); // returns at once
    Running<void> set(bridge->set("k", "2"));
    store.openAll();
    store.openAll();
    ASSERT_TRUE(set.done());
    EXPECT_TRUE(set.failedWith<BridgeError>());
    EXPECT_EQ(set.errorText(), "Generic error");

    auto failingGet = StorageBridge::create(
        [](QString) -> QCoro::Task<std::optional<QString>> {
            throw std::runtime_error("locked");
            co_return std::nullopt;
        },
        store.set("s"), store.set("u"), store.remove("r"), store.remove("ru"));
    Running<std::optional<QString>> get(failingGet->get("k"));
    EXPECT_TRUE(get.failedWith<BridgeError>());

    bridge->dispose();
    Running<void> late(bridge->set("k", "3"));
    EXPECT_TRUE(late.failedWith<BridgeError>());
}

TEST(StorageBridge, TheKeyStorePersistsThroughIt)
{
    // The program's store, as plain coroutines over a map.
    auto backing = std::make_shared<QHash<QString, QString>>();
    auto get = [backing](QString key) -> QCoro::Task<std::optional<QString>> {
        return [](std::shared_ptr<QHash<QString, QString>> b, QString key) -> QCoro::Task<std::optional<QString>> {
            if (b->contains(key))
                co_return b->value(key);
            co_return std::nullopt;
        }(backing, key);
    };
    auto set = [backing](QString key, QString value) -> QCoro::Task<void> {
        return [](std::shared_ptr<QHash<QString, QString>> b, QString key, QString value) -> QCoro::Task<void> {
            b->insert(key, value);
            co_return;
        }(backing, key, value);
    };
    auto remove = [backing](QString key) -> QCoro::Task<void> {
        return [](std::shared_ptr<QHash<QString, QString>> b, QString key) -> QCoro::Task<void> {
            b->remove(key);
            co_return;
        }(backing, key);
    };
    keystore::NativeKeyStore::Options options;
    options.cost = quelt::crypto::PasswordKdf::minimum();
    const QString phrase = "draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion";
    {
        auto bridge = StorageBridge::create(get, set, set, remove, remove);
        auto store = quelt::test::await(keystore::NativeKeyStore::create(*bridge, options));
        const keystore::DerivedKeyCreateInputImport input{std::nullopt, phrase, keystore::explicitPassword("pw")};
        quelt::test::await(store->addKey(keystore::KeySignerType::derived,
                                         QString::fromUtf8(QJsonDocument(input.toJson()).toJson(QJsonDocument::Compact))));
        ASSERT_EQ(store->entries().size(), 1);
    }
    EXPECT_FALSE(backing->isEmpty()) << "the keystore wrote through the bridge";
    // A new bridge over the same store finds the key again.
    auto bridge = StorageBridge::create(get, set, set, remove, remove);
    auto reopened = quelt::test::await(keystore::NativeKeyStore::create(*bridge, options));
    ASSERT_EQ(reopened->entries().size(), 1);
    EXPECT_EQ(reopened->entries().front().publicKey,
              QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca"));
}

TEST(LedgerConnection, RefusesEveryRequestWithTheGenericCode)
{
    auto handler = std::make_shared<LedgerConnectionHandlerImpl>();
    Running<QByteArray> direct(handler->getPublicKey(0));
    ASSERT_TRUE(direct.failedWith<LedgerException>());
    EXPECT_EQ(direct.errorText(), "Ledger app interface is not set");

    auto ledger = LedgerConnection::create(handler);
    Running<QByteArray> key(ledger->getPublicKey(1));
    Running<QByteArray> sign(ledger->sign(1, 42, QByteArray(32, 'a')));
    Running<QByteArray> validContext(ledger->signTransaction(
        1, 2, std::nullopt, QByteArray(32, 'a'),
        QStringLiteral(R"({"decimals":9.7,"asset":"EVER","workchainId":0,"address":"0:00"})")));
    Running<QByteArray> badContext(ledger->signTransaction(1, 2, std::nullopt, QByteArray(32, 'a'), "{not json"));
    for (const auto *r : {&key, &sign, &validContext, &badContext}) {
        ASSERT_TRUE(r->done());
        EXPECT_TRUE(r->failedWith<BridgeError>());
        EXPECT_EQ(r->errorText(), "Generic error");
    }
}

TEST(TransportRecords, ReadWriteAndPrintAsTheirRecordsSay)
{
    const auto gql = GqlNetworkSettings::fromJson(parseJsonText(
        R"({"endpoints":["https://a","https://b"],"latencyDetectionInterval":60000,"maxLatency":500,"endpointSelectionRetryCount":5,"local":false})"));
    EXPECT_EQ(gql.toString(), QStringLiteral("GqlNetworkSettings(endpoints: [https://a, https://b], "
                                             "latencyDetectionInterval: 60000, maxLatency: 500, "
                                             "endpointSelectionRetryCount: 5, local: false)"));
    auto reordered = gql;
    std::swap(reordered.endpoints[0], reordered.endpoints[1]);
    EXPECT_NE(gql, reordered) << "endpoint lists compare in order";
    EXPECT_EQ(GqlNetworkSettings::fromJson(gql.toJson()), gql);

    JrpcNetworkSettings jrpc;
    jrpc.endpoint = "https://j";
    EXPECT_EQ(jrpc.toString(), QStringLiteral("JrpcNetworkSettings(endpoint: https://j)"));
    ProtoNetworkSettings proto;
    proto.endpoint = "https://p";
    EXPECT_EQ(proto.toString(), QStringLiteral("ProtoNetworkSettings(endpoint: https://p)"));

    const auto context = LedgerSignatureContext::fromJson(parseJsonText(R"({"decimals":9.9,"asset":"EVER"})"));
    EXPECT_EQ(context.toString(),
              QStringLiteral("LedgerSignatureContext(decimals: 9, asset: EVER, workchainId: null, address: null)"));
    EXPECT_THROW(LedgerSignatureContext::fromJson(parseJsonText(R"({"asset":"EVER"})")), JsonReadError);
    EXPECT_EQ(LedgerException("boom").toString(), QStringLiteral("boom"));

    using Ticker = TransportNativeTokenTickerOption;
    EXPECT_EQ(Ticker::byName("EVER"), Ticker::byName("EVER"));
    EXPECT_NE(Ticker::byName("EVER"), Ticker::fromConnection());
    EXPECT_EQ(Ticker::fromConnection(), Ticker::fromConnection());
    EXPECT_EQ(Ticker::fromJson(parseJsonText(R"({"type":"byName","name":"VENOM"})")), Ticker::byName("VENOM"));
    EXPECT_EQ(Ticker::fromJson(parseJsonText(R"({"type":"fromConnection"})")), Ticker::fromConnection());
    EXPECT_EQ(Ticker::byName("VENOM").toString(), QStringLiteral("TransportNativeTokenTickerOption.byName(name: VENOM)"));
    EXPECT_EQ(Ticker::fromConnection().toString(), QStringLiteral("TransportNativeTokenTickerOption.fromConnection()"));
    EXPECT_EQ(Ticker::byName("X").toJson().dump(), R"({"type":"byName","name":"X"})");
    EXPECT_THROW(Ticker::fromJson(parseJsonText(R"({"type":"byname","name":"X"})")), JsonReadError);
    EXPECT_THROW(Ticker::fromJson(parseJsonText(R"({"type":"byName"})")), JsonReadError);
    EXPECT_EQ(Ticker::byName("X").resolve("EVER"), QStringLiteral("X"));
    EXPECT_EQ(Ticker::fromConnection().resolve("EVER"), QStringLiteral("EVER"));

    using Values = std::vector<std::variant<QString, std::uint64_t, std::int64_t>>;
    EXPECT_EQ(LatestBlock::fromValues(Values{QString("id"), std::uint64_t(5), std::int64_t(7)}),
              (LatestBlock{"id", 5, 7}));
    EXPECT_THROW(LatestBlock::fromValues(Values{QString("id"), std::uint64_t(5)}), WalletCoreError);

    const auto item = TxTreeSimulationErrorItem::fromJson(parseJsonText(
        R"({"address":"0:0000000000000000000000000000000000000000000000000000000000000001","error":{"type":"frozen","code":null}})"));
    EXPECT_FALSE(item.error.code);
    EXPECT_EQ(item.error.type, TxTreeSimulationErrorType::frozen);
    EXPECT_THROW(TxTreeSimulationError::fromJson(parseJsonText(R"({"type":"storage_phase","code":1})")), JsonReadError);
}
