// The NFT transfer message: the bundled ABI's "transfer" call encoded by
// the program's own core and rebuilt independently with @ton/core from the
// same parameters; callbacks owner first (one when the owner keeps the NFT);
// the attached amount and bounce flag; the ABI read once; failures of the
// ABI and of addresses reach the caller.
#include "FakeKestromCore.h"
#include "LoopbackNetwork.h"
#include "NodePeer.h"
#include "Running.h"

#include <AbiHelpers.h>
#include <KestromCore.h>
#include <NftRepositoryImpl.h>
#include <TransportRepositoryImpl.h>

#include <Boc.h>
#include <FakeClock.h>

#include <QFile>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using walletcore::Json;

constexpr std::int64_t kNow = 1765000137;

Address account(char digit, const char *workchain = "0")
{
    return Address(QString::fromLatin1(workchain) + QLatin1Char(':') + QString(64, QLatin1Char(digit)));
}

// Reads the bundled resources, counting the reads.
QCoro::Task<QString> readCounting(QString path, std::shared_ptr<int> reads)
{
    ++*reads;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no resource " + path.toStdString());
    co_return QString::fromUtf8(file.readAll());
}

// A transport on a network in memory for the given core.
template <typename Core>
struct Network {
    Network(Core &core, TransportRepositoryImpl::CoreBinder bind)
        : transports(core, std::move(bind), [](const QString &, int) {})
    {
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        Running<std::unique_ptr<walletcore::transport::JrpcTransport>> created(
            walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings)));
        TransportStrategy strategy;
        strategy.transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            std::move(const_cast<std::unique_ptr<walletcore::transport::JrpcTransport> &>(created.value())));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        Running<void> updated(transports.updateTransport(strategy));
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            clock.advance(0ms);
    }
    template <typename T>
    T run(QCoro::Task<T> task)
    {
        Running<T> running(std::move(task));
        settle();
        if (!running.done())
            throw std::runtime_error("the task did not finish");
        if (running.failed())
            std::rethrow_exception(running.error());
        return running.value();
    }

    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    LoopbackNetwork network{clock};
    TransportRepositoryImpl transports;
};

TEST(NftRepositoryTest, TheTransferBodyIsTheStandardCallAsAnIndependentEncoderBuildsIt)
{
    walletcore::abi::MessageClock messageClock{Clock::system()};
    KestromCore core{messageClock};
    Network<KestromCore> net{core, TransportRepositoryImpl::bindingTo(core)};
    auto reads = std::make_shared<int>(0);
    AbiLoader loader([reads](QString path) { return readCounting(std::move(path), reads); });
    NftRepositoryImpl nfts{core, net.transports, loader};

    const Address nft = account('5');
    const Address owner = account('1');
    const Address buyer = account('2', "-1");
    const Address gas = account('3');
    struct Case {
        const char *name;
        Address owner;
        Address to;
        std::vector<Address> told;
    };
    for (const Case &c : {Case{"a new owner", owner, buyer, {owner, buyer}},
                          Case{"the owner keeps it", owner, owner, {owner}}}) {
        SCOPED_TRACE(c.name);
        const InternalMessage message = net.run(nfts.prepareNftTransfer(nft, c.owner, c.to, gas));
        EXPECT_EQ(message.source, c.owner);
        EXPECT_EQ(message.destination, nft);
        EXPECT_EQ(message.amount, BigInt::fromDecimal("3000000000"));
        EXPECT_TRUE(message.bounce);

        const auto decoded = helpers::decodeInput(core, net.run(loader.load(AbiType::nft)).toStdString(), true,
                                                  message.body.toStdString(), QStringLiteral("transfer"));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->method, QStringLiteral("transfer"));
        EXPECT_EQ(decoded->input["to"], c.to.toRaw().toStdString());
        EXPECT_EQ(decoded->input["sendGasTo"], gas.toRaw().toStdString());
        ASSERT_EQ(decoded->input["callbacks"].size(), c.told.size()) << decoded->input.dump();
        for (const Address &told : c.told)
            EXPECT_EQ(decoded->input["callbacks"][told.toRaw().toStdString()]["value"], "100000000");

        Json peerInput = {{"to", c.to.toRaw().toStdString()}, {"sendGasTo", gas.toRaw().toStdString()},
                          {"callbacks", Json::array()}};
        for (const Address &told : c.told)
            peerInput["callbacks"].push_back(Json::array({told.toRaw().toStdString(), "100000000"}));
        const QJsonObject peer = quelt::test::runNodeScript(QStringLiteral(QUELT_ABI_PEER_DIR "/nft-transfer-body.js"),
                                                            {QString::fromStdString(peerInput.dump())});
        ASSERT_FALSE(peer.contains("error")) << peer["error"].toString().toStdString();
        EXPECT_EQ(walletcore::Boc::fromBase64(message.body.toStdString())->hashHex(), peer["hash"].toString().toStdString())
            << "ours " << message.body.toStdString() << "\ntheirs " << peer["boc"].toString().toStdString();
    }
    EXPECT_EQ(*reads, 1) << "the ABI asset is read once";

    // The same account named in two forms is one owner: told once.
    const QJsonObject forms = quelt::test::runNodeScript(
        QStringLiteral(QUELT_ABI_PEER_DIR "/nft-transfer-body.js"),
        {QString::fromStdString(Json({{"to", buyer.toRaw().toStdString()}, {"sendGasTo", gas.toRaw().toStdString()},
                                      {"callbacks", Json::array()}})
                                    .dump())});
    const Address friendly(forms["friendlyTo"].toString());
    ASSERT_TRUE(friendly.isValid()) << friendly.address().toStdString();
    const InternalMessage kept = net.run(nfts.prepareNftTransfer(nft, friendly, buyer, gas));
    const auto decoded = helpers::decodeInput(core, net.run(loader.load(AbiType::nft)).toStdString(), true,
                                              kept.body.toStdString(), QStringLiteral("transfer"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->input["callbacks"].size(), 1u);

    // Addresses are not checked before encoding, but one that cannot be
    // encoded fails the call.
    EXPECT_THROW(net.run(nfts.prepareNftTransfer(nft, owner, Address(QStringLiteral("not an address")), gas)),
                 walletcore::WalletCoreError);
}

TEST(NftRepositoryTest, CallbacksGoOwnerFirstWithTheStandardValues)
{
    test::FakeKestromCore core;
    Network<test::FakeKestromCore> net{core, [&core](auto) { return core.makeTransport(); }};
    auto reads = std::make_shared<int>(0);
    AbiLoader loader([reads](QString path) { return readCounting(std::move(path), reads); });
    NftRepositoryImpl nfts{core, net.transports, loader};
    core.answerText("encodeInternalInput", "te6body");

    const Address nft = account('5');
    const Address owner = account('9');
    const Address buyer = account('2');
    const InternalMessage message = net.run(nfts.prepareNftTransfer(nft, owner, buyer, owner));
    EXPECT_EQ(message.body, QStringLiteral("te6body"));
    const auto *call = core.lastCall("encodeInternalInput");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->args["method"], "transfer");
    EXPECT_NE(call->args["abi"].get<std::string>().find("\"transfer\""), std::string::npos) << "the bundled ABI";
    const Json input = Json::parse(call->args["input"].get<std::string>());
    const Json expected = {{"to", buyer.toRaw().toStdString()},
                           {"sendGasTo", owner.toRaw().toStdString()},
                           {"callbacks",
                            Json::array({Json::array({owner.toRaw().toStdString(), {{"value", "100000000"}, {"payload", ""}}}),
                                         Json::array({buyer.toRaw().toStdString(), {{"value", "100000000"}, {"payload", ""}}})})}};
    EXPECT_EQ(input, expected) << "the owner, whose address sorts after the buyer's, comes first";

    net.run(nfts.prepareNftTransfer(nft, owner, owner, owner));
    const Json alone = Json::parse(core.lastCall("encodeInternalInput")->args["input"].get<std::string>());
    EXPECT_EQ(alone["callbacks"].size(), 1u);
    EXPECT_EQ(*reads, 1);

    // An encoder failure fails the call.
    core.fail("encodeInternalInput", "Map key address must be a standard address");
    EXPECT_THROW(net.run(nfts.prepareNftTransfer(nft, owner, buyer, owner)), walletcore::WalletCoreError);
}

TEST(NftRepositoryTest, AnUnreadableAbiFailsTheTransfer)
{
    test::FakeKestromCore core;
    Network<test::FakeKestromCore> net{core, [&core](auto) { return core.makeTransport(); }};
    AbiLoader loader([](QString) -> QCoro::Task<QString> {
        throw std::runtime_error("the asset bundle is damaged");
        co_return QString();
    });
    NftRepositoryImpl nfts{core, net.transports, loader};
    try {
        net.run(nfts.prepareNftTransfer(account('5'), account('1'), account('2'), account('1')));
        ADD_FAILURE() << "prepared without an ABI";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "the asset bundle is damaged");
    }
    EXPECT_EQ(core.count("encodeInternalInput"), 0u);
}

} // namespace
} // namespace quelt::kestrom
