// An account's NFTs read on the program's own core from a network in memory
// that serves NFT contracts written in TVM assembly for these tests (see
// tests/peers/tvm/generate-nft-contracts.js): the index-hash contract's
// answer for an owner, the items in index order grouped by collection,
// metadata of any shape skipped item by item, the error state when the
// index-hash contract is missing, and an account switch during a load.
#include "LoopbackNetwork.h"
#include "NftNetwork.h"
#include "OnFakeClock.h"
#include "Running.h"

#include <nft/NftProvider.h>
#include <nft/NftRepository.h>
#include <WalletNftReaders.h>

#include <DiContainer.h>
#include <INftRoomRepository.h>

#include <KestromCore.h>
#include <TransportRepositoryImpl.h>

#include <Await.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <CurrencyRegistry.h>
#include <FakeClock.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::test::await;
using walletcore::BigInt;
using walletcore::Boc;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::Json;
using walletcore::StdAddress;

constexpr std::int64_t kNow = 1765000137;

Address addressOf(const Json &text) { return Address(QString::fromStdString(text.get<std::string>())); }

class NftsOnTheCore : public ::testing::Test {
protected:
    NftsOnTheCore() : fixture(quelt::test::nfts::vectors(QUELT_NFT_VECTORS))
    {
        quelt::test::nfts::serveFixture(network, fixture);
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        TransportStrategy strategy;
        strategy.transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
                messageClock)));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        await(transports.updateTransport(strategy));
        provider.setAccountChangeDelay(0ms);
    }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return quelt::test::runToEnd(clock, std::move(task));
    }
    template <typename Done>
    void spinUntil(Done done)
    {
        if (!quelt::test::pumpUntil(clock, done))
            throw std::runtime_error("the wait did not end");
    }
    void loadAccount(const Json &owner)
    {
        provider.setAccount(addressOf(owner));
        spinUntil([&] { return !provider.isLoading(); });
    }

    const Json fixture;
    const Json &expected = fixture["expected"];
    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core), &CurrencyRegistry::registerNativeCoin};
    std::shared_ptr<NftRepository> repository = std::make_shared<NftRepository>(core, transports);
    NftProvider provider{repository};
};

TEST_F(NftsOnTheCore, TheIndexCodeHashIsTheGetterAnswerForEachOwner)
{
    // Salted per owner: each owner's answer is the hash of its own index code.
    EXPECT_EQ(run(repository->getCollectionAddressHash(addressOf(expected["owner"]))),
              QString::fromStdString(expected["ownerIndexCodeHash"].get<std::string>()));
    EXPECT_EQ(run(repository->getCollectionAddressHash(addressOf(expected["otherOwner"]))),
              QString::fromStdString(expected["otherIndexCodeHash"].get<std::string>()));
    const auto indexes = run(repository->getIndexAddresses(
        QString::fromStdString(expected["ownerIndexCodeHash"].get<std::string>())));
    ASSERT_TRUE(indexes);
    std::vector<Address> wanted;
    for (const auto &index : expected["ownerIndexes"])
        wanted.push_back(addressOf(index));
    EXPECT_EQ(*indexes, wanted);
}

TEST_F(NftsOnTheCore, ItemsShowInIndexOrderGroupedByCollectionAndUnreadableOnesAreSkipped)
{
    loadAccount(expected["owner"]);
    EXPECT_FALSE(provider.hasError());
    const auto &collections = provider.nftCollections();
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].address, addressOf(expected["collectionA"]));
    EXPECT_EQ(collections[0].name, QStringLiteral("Garden Birds"));
    EXPECT_EQ(collections[0].source, QStringLiteral("https://example.org/birds.png"));
    // Items 0, 2 and 8 of collection A; 3 to 6 have unusable metadata or no
    // state, 7 belongs to a collection without a description.
    std::vector<Address> itemsA;
    for (const Nft &item : collections[0].items)
        itemsA.push_back(item.address);
    EXPECT_EQ(itemsA, (std::vector<Address>{addressOf(expected["items"][0]), addressOf(expected["items"][2]),
                                            addressOf(expected["items"][8])}));
    EXPECT_EQ(collections[0].items[0].name, QStringLiteral("Robin"));
    EXPECT_EQ(collections[0].items[0].source, QStringLiteral("https://example.org/robin.png"));
    EXPECT_EQ(collections[0].items[2].name->size(), 5 + 3000); // a text over many cells
    EXPECT_EQ(collections[1].address, addressOf(expected["collectionB"]));
    ASSERT_EQ(collections[1].items.size(), 1u);
    EXPECT_EQ(collections[1].items[0].name, QStringLiteral("Conch"));
}

TEST_F(NftsOnTheCore, AtMostTheFirstHundredIndexesAreRead)
{
    const std::vector<std::string> items = quelt::test::nfts::serveManyItems(network, fixture, 103);
    loadAccount(expected["benchOwner"]);
    ASSERT_EQ(provider.nftCollections().size(), 1u);
    const auto &shown = provider.nftCollections()[0].items;
    ASSERT_EQ(shown.size(), 100u);
    for (std::size_t i = 0; i < shown.size(); ++i)
        ASSERT_EQ(shown[i].address, Address(QString::fromStdString(items[i]))) << i;
}

TEST_F(NftsOnTheCore, AnOwnerWithoutIndexesEndsEmptyWithoutError)
{
    loadAccount(expected["emptyOwner"]);
    EXPECT_TRUE(provider.nftCollections().empty());
    EXPECT_FALSE(provider.hasError());
}

TEST_F(NftsOnTheCore, AMissingIndexHashContractEndsTheLoadInTheErrorStateNotAsEmpty)
{
    // A network where the configured index-hash contract has no state.
    NftSettings settings;
    settings.indexHashAddress = QStringLiteral("0:") + QString(64, QLatin1Char('7'));
    auto missing = std::make_shared<NftRepository>(core, transports, settings);
    EXPECT_FALSE(run(missing->getCollectionAddressHash(addressOf(expected["owner"]))));

    NftProvider failing{missing};
    failing.setAccountChangeDelay(0ms);
    failing.setAccount(addressOf(expected["owner"]));
    spinUntil([&] { return !failing.isLoading(); });
    EXPECT_TRUE(failing.hasError());
    EXPECT_TRUE(failing.nftCollections().empty());

    // The same account again after a failure loads again (and fails again).
    const int before = network.totalRequests();
    failing.setAccount(addressOf(expected["owner"]));
    spinUntil([&] { return !failing.isLoading(); });
    EXPECT_GT(network.totalRequests(), before);
    EXPECT_TRUE(failing.hasError());
}

TEST_F(NftsOnTheCore, SwitchingAccountsDuringALoadShowsTheNewAccountsNfts)
{
    // Switch the moment the first account's first item is shown, while its
    // other items are still to be read.
    bool switched = false;
    QObject::connect(&provider, &NftProvider::changed, [&] {
        if (switched || provider.nftCollections().empty())
            return;
        switched = true;
        EXPECT_TRUE(provider.isLoading());
        provider.setAccount(addressOf(expected["otherOwner"]));
    });
    provider.setAccount(addressOf(expected["owner"]));
    spinUntil([&] { return switched && !provider.isLoading(); });
    // Let any leftover of the first load run out.
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(provider.nftCollections().size(), 1u);
    EXPECT_EQ(provider.nftCollections()[0].address, addressOf(expected["collectionB"]));
    ASSERT_EQ(provider.nftCollections()[0].items.size(), 1u);
    EXPECT_EQ(provider.nftCollections()[0].items[0].address, addressOf(expected["otherItem"]));
    EXPECT_FALSE(provider.hasError());

    // The same address again keeps the list without reading the network.
    const int before = network.totalRequests();
    provider.setAccount(addressOf(expected["otherOwner"]));
    EXPECT_FALSE(provider.isLoading());
    EXPECT_EQ(network.totalRequests(), before);
}

TEST_F(NftsOnTheCore, TheChatsReadACollectionsNameAndPreviewThroughGetJson)
{
    DiContainer container;
    registerWalletNftReaders(container, repository);
    const auto rooms = container.resolveOrNull<INftRoomRepository>();
    ASSERT_TRUE(rooms);
    ASSERT_TRUE(container.resolveOrNull<INftCollectionReader>());

    const QString birds = QString::fromStdString(expected["collectionA"].get<std::string>());
    const NftRoomCollection read = run(rooms->nftCollection(birds, QStringLiteral("Ask a member")));
    EXPECT_EQ(read, (NftRoomCollection{birds, QStringLiteral("Garden Birds"),
                                       QStringLiteral("https://example.org/birds.png"), QStringLiteral("Ask a member")}));

    // No state, a contract that answers no object, or no address at all:
    // unreadable, so the room shows the bare address.
    auto reader = container.resolveOrNull<INftCollectionReader>();
    const QString noState = QStringLiteral("0:") + QString(64, QLatin1Char('9'));
    const QString notAnObject = QString::fromStdString(expected["items"][3].get<std::string>());
    for (const QString &address : {noState, notAnObject, QStringLiteral("not an address")})
        EXPECT_FALSE(run(reader->getCollectionJson(address))) << address.toStdString();
}

} // namespace
} // namespace quelt::kestrom
