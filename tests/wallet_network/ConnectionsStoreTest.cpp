// The connections store on real containers in a temporary folder: the
// current presets first and the user's own after them, the current id with
// its fallbacks, network ids, and records it cannot read.
#include <ConnectionsStorageService.h>
#include <KestromStorageService.h>
#include <PresetsConfigReader.h>
#include <PresetsConnectionService.h>

#include "Await.h"
#include "LogCapture.h"

#include <FakeClock.h>
#include <IEncryptedKeyValueStore.h>
#include <JsonContainer.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace quelt::kestrom {
namespace {

using quelt::test::await;

// Three presets; "p2" sorts before "p1".
const QString kPresets = QStringLiteral(R"({"defaultConnectionId": "p1", "networks": [
    {"type": "proto", "id": "p1", "name": "One", "group": "mainnet", "networkType": "ever", "sortingOrder": 2,
     "blockExplorerUrl": "", "endpoints": ["https://one.example/proto"]},
    {"type": "jrpc", "id": "p2", "name": "Two", "group": "venom_mainnet", "networkType": "venom", "sortingOrder": 1,
     "blockExplorerUrl": "", "endpoints": ["https://two.example/rpc"]},
    {"type": "gql", "id": "p3", "name": "Three", "group": "mainnet", "networkType": "ever", "sortingOrder": 3,
     "blockExplorerUrl": "", "endpoints": ["https://three.example/graphql"]}],
  "transports": []})");

// Keeps the order and repeats of the list, so comparing its result with a list of ids checks the
// sorting and shows a duplicate as well as a missing connection.
QStringList idsOf(const QList<ConnectionData> &connections)
{
    QStringList ids;
    for (const ConnectionData &c : connections)
        ids << c.common().id;
    return ids;
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder. The
// order of the fields matters: they are destroyed from last to first, so the store goes before the
// containers and presets it was built on, and presets before its reader.
class ConnectionsStoreTest : public ::testing::Test {
protected:
    // The presets are fetched before the first reopen(), so the store finds them ready when init()
    // runs. The reader and the presets service are made here once and survive later calls of
    // reopen().
    void SetUp() override
    {
        reader = std::make_unique<PresetsConfigReader>(nullptr, secure, builtIn, &ConnectionsStoreTest::asset);
        presets = std::make_unique<PresetsConnectionService>(*reader, builtIn);
        await(presets->fetchConnectionsList());
        reopen();
    }
    // Ignores the requested path and answers with kPresets, so the list does not depend on a real
    // asset. It is static because it is passed as a plain function and needs no fixture object.
    static QCoro::Task<std::optional<QString>> asset(QString) { co_return kPresets; }
    // Stands in for a restart of the application: the store and its containers are built anew on
    // the same folder, so what the new store knows beyond the presets comes from what was stored
    // there.
    void reopen()
    {
        // There are no containers yet when SetUp() makes the first call. Later calls flush first,
        // so that values still waiting to be written are in the folder before it is read again.
        if (containers)
            containers->flushAll();
        // The store was built on the old containers, so it is released before the next line
        // destroys them.
        store.reset();
        containers = std::make_unique<json::JsonContainerStore>(folder.path());
        store = std::make_unique<ConnectionsStorageService>(*containers, *presets);
        await(store->init());
    }
    // Gives the tests the container the store itself uses, to plant or read raw JSON beneath it.
    // The reference belongs to the current containers and must not be kept across reopen().
    json::JsonContainer &container() { return containers->open(ConnectionsStorageService::kContainer); }
    // Returns a copy, which a test may change without touching the presets. An unknown id throws,
    // so a mistyped id stops the test instead of giving it some other connection to compare with.
    ConnectionData preset(const QString &id) const
    {
        for (const ConnectionData &c : presets->networks())
            if (c.common().id == id)
                return c;
        throw std::logic_error("no such preset");
    }

    QTemporaryDir folder;
    MemoryKeyValueStore keyValues;
    SecureStorageService secure{keyValues};
    // Its addresses differ from those in kPresets, so this network cannot pass for a fetched
    // preset when whole connections are compared.
    ConnectionData builtIn = ConnectionData::defaultPresetNetwork(
        {QStringLiteral("https://b.example/proto"), QStringLiteral("https://b.example"), QString()});
    std::unique_ptr<PresetsConfigReader> reader;
    std::unique_ptr<PresetsConnectionService> presets;
    std::unique_ptr<json::JsonContainerStore> containers;
    std::unique_ptr<ConnectionsStorageService> store;
    FakeClock clock;
    NtpTime ntp{clock};
};

TEST_F(ConnectionsStoreTest, NothingStoredGivesThePresetsSortedAndTheDefaultId)
{
    test::LogCapture log;
    // SetUp() has already opened the store once, but before the capture began; opening it again
    // brings the message into the log.
    reopen();
    EXPECT_EQ(idsOf(store->connections()), (QStringList{"p2", "p1", "p3"}));
    // The default comes from defaultConnectionId in the presets and not from the sorted order,
    // whose first entry is p2.
    EXPECT_EQ(store->currentConnectionId(), QStringLiteral("p1"));
    EXPECT_EQ(store->currentConnection(), preset(QStringLiteral("p1")));
    ASSERT_TRUE(store->currentConnectionStream().value());
    EXPECT_EQ(*store->currentConnectionStream().value(), preset(QStringLiteral("p1")));
    EXPECT_FALSE(log.texts().filter(QStringLiteral("Connections not found. Using presets.")).isEmpty());
    EXPECT_TRUE(store->networksIds().isEmpty());
}

TEST_F(ConnectionsStoreTest, StoredPresetsAreReplacedAndTheUsersOwnFollow)
{
    // As an earlier version stored them: two presets, one of them outdated,
    // and one connection of the user's.
    ConnectionData outdated = preset(QStringLiteral("p1"));
    outdated.common().name = QStringLiteral("Old name");
    const ConnectionData mine = ConnectionData::jrpcCustom(ntp, QStringLiteral("Mine"), QStringLiteral("custom-Mine"),
                                                           QStringLiteral("https://mine.example/rpc"), {}, {},
                                                           QStringLiteral("MINE"));
    // Written beneath the store, so it takes effect at the reopen() that follows. The stored list
    // has no p3, yet p3 is expected afterwards, because the presets come from the service and not
    // from storage.
    container().write(ConnectionsStorageService::kConnections,
                      QJsonArray{outdated.toJson(), preset(QStringLiteral("p2")).toJson(), mine.toJson()});
    reopen();
    const QList<ConnectionData> all = store->connections();
    EXPECT_EQ(idsOf(all), (QStringList{"p2", "p1", "p3", mine.common().id}))
        << "each current preset once, the user's connection after them";
    // Index 1 is p1, after p2 with sorting order 1. The name "One" shows that the current preset
    // won over the stored "Old name".
    EXPECT_EQ(all[1].common().name, QStringLiteral("One"));

    // Added connections survive a restart; a connection that cannot be
    // read is left out, the rest loads.
    const ConnectionData second = ConnectionData::protoCustom(ntp, QStringLiteral("Second"), QStringLiteral("custom-Second"),
                                                              QStringLiteral("https://second.example/proto"), {}, {}, {});
    store->addConnection(second);
    QJsonArray stored = container().read(ConnectionsStorageService::kConnections).toArray();
    stored.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("broken")}});
    // This record is complete but for its runtimeType and has the id of the second connection.
    // Were it read after all, that id would appear twice in the final list.
    QJsonObject noType = second.toJson();
    noType.remove(QStringLiteral("runtimeType"));
    stored.append(noType);
    container().write(ConnectionsStorageService::kConnections, stored);
    reopen();
    EXPECT_EQ(idsOf(store->connections()), (QStringList{"p2", "p1", "p3", mine.common().id, second.common().id}));
}

TEST_F(ConnectionsStoreTest, TheCurrentIdFallsBackToTheDefaultWithAWarning)
{
    test::LogCapture log;
    store->saveCurrentConnectionId(QStringLiteral("p3"));
    EXPECT_EQ(store->currentConnection(), preset(QStringLiteral("p3")));
    store->saveCurrentConnectionId(QStringLiteral("nowhere"));
    // An unknown id is replaced while it is being saved: p3 was current, "nowhere" is refused, and
    // p1 is what remains rather than the earlier p3.
    EXPECT_EQ(store->currentConnectionId(), QStringLiteral("p1")) << "the presets' default id is stored";
    EXPECT_FALSE(log.texts().filter(QStringLiteral("that not exists")).isEmpty());

    // An id written by hand that no connection has.
    container().write(ConnectionsStorageService::kCurrentId, QStringLiteral("vanished"));
    reopen();
    // Loading does not check the id as saving does. The id is handed out as it was stored, and the
    // fallback happens when the connection for it is looked up.
    EXPECT_EQ(store->currentConnectionId(), QStringLiteral("vanished"));
    EXPECT_EQ(store->currentConnection(), presets->defaultNetwork());
    EXPECT_FALSE(log.texts().filter(QStringLiteral("Current connection with id vanished not found")).isEmpty());
}

TEST_F(ConnectionsStoreTest, TheStreamRepeatsTheCurrentConnectionOnEveryChange)
{
    QList<ConnectionData> heard;
    QObject context;
    store->currentConnectionStream().subscribe(&context, [&](const std::optional<ConnectionData> &c) {
        if (c)
            heard << *c;
    });
    store->saveCurrentConnectionId(QStringLiteral("p1"));
    store->addConnection(ConnectionData::protoCustom(ntp, QStringLiteral("X"), QStringLiteral("custom-X"),
                                                     QStringLiteral("https://x.example/proto"), {}, {}, {}));
    store->saveCurrentConnectionId(QStringLiteral("p2"));
    // One entry for each of the three calls: saving p1 while it is already current, adding X,
    // which leaves p1 current, and saving p2.
    EXPECT_EQ(idsOf(heard), (QStringList{"p1", "p1", "p2"})) << "the same connection again counts";
}

TEST_F(ConnectionsStoreTest, BaseConnectionNetworkIdsAndClear)
{
    ASSERT_TRUE(store->baseConnection());
    EXPECT_EQ(store->baseConnection()->common().id, QStringLiteral("p1"))
        << "the first of the default network's type in sorted order (p2 is venom)";

    store->updateNetworksIds({{QStringLiteral("p1"), 42}, {QStringLiteral("p2"), 1000}});
    // The second call merges into the first: p1 goes from 42 to 43, and p2, which is not named,
    // keeps 1000.
    store->updateNetworksIds({{QStringLiteral("p1"), 43}});
    EXPECT_EQ(store->networksIds(), (QMap<QString, qint64>{{QStringLiteral("p1"), 43}, {QStringLiteral("p2"), 1000}}));
    reopen();
    EXPECT_EQ(store->networksIds().value(QStringLiteral("p1")), 43);

    store->addConnection(ConnectionData::protoCustom(ntp, QStringLiteral("X"), QStringLiteral("custom-X"),
                                                     QStringLiteral("https://x.example/proto"), {}, {}, {}));
    // An added connection, a current id other than the default and network ids are all in place
    // now, so each check after clear() has something that must have gone.
    store->saveCurrentConnectionId(QStringLiteral("p3"));
    await(store->clear());
    EXPECT_EQ(idsOf(store->connections()), (QStringList{"p2", "p1", "p3"}));
    EXPECT_EQ(store->currentConnectionId(), QStringLiteral("p1"));
    EXPECT_TRUE(store->networksIds().isEmpty());
}

} // namespace
} // namespace quelt::kestrom
