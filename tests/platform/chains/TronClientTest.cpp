// The Tron client's building blocks: the throttling queue and the
// time-limited cache on a fake clock, transactions, and the node's records.

#include "Await.h"
#include "ChainError.h"
#include "FakeClock.h"
#include "SerialQueue.h"
#include "TronAddress.h"
#include "TronRecords.h"
#include "TronTransaction.h"
#include "TtlCache.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::chains;
using namespace std::chrono_literals;

namespace {

QJsonObject json(const char *text) { return QJsonDocument::fromJson(text).object(); }

// A piece of work that takes its turn, notes when it started and then waits
// to be told to finish (or fail).
QCoro::Task<> piece(SerialQueue &queue, quelt::FakeClock &clock, std::shared_ptr<QList<qint64>> starts,
                    std::shared_ptr<bool> release, bool fail)
{
    const SerialQueue::Hold hold = co_await queue.turn();
    starts->append(clock.monotonic().count());
    while (!*release)
        co_await clock.sleep(1ms);
    if (fail)
        throw ChainError(ChainError::Kind::Network, QStringLiteral("down"));
}

QCoro::Task<> swallow(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const ChainError &) {
    }
}

TEST(SerialQueue, PiecesStartInOrderAGapAfterThePreviousEndedEvenAfterAFailure)
{
    quelt::FakeClock clock;
    SerialQueue queue(clock, 300ms);
    auto starts = std::make_shared<QList<qint64>>();
    auto release = std::make_shared<bool>(false);
    const qint64 t0 = clock.monotonic().count();
    auto a = swallow(piece(queue, clock, starts, release, true));
    auto b = swallow(piece(queue, clock, starts, release, false));
    auto c = swallow(piece(queue, clock, starts, release, false));
    ASSERT_EQ(starts->size(), 1); // the first starts at once
    clock.advance(50ms);
    *release = true; // all may finish now; the first fails
    clock.advance(1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(starts->size(), 1);
    clock.advance(299ms);
    EXPECT_EQ(starts->size(), 1);
    clock.advance(1ms);
    EXPECT_EQ(starts->size(), 2);
    clock.advance(1000ms);
    ASSERT_EQ(starts->size(), 3);
    EXPECT_EQ(starts->at(0) - t0, 0);
    EXPECT_EQ(starts->at(1) - t0, 351);       // 51 ms of work, then the gap
    EXPECT_EQ(starts->at(2) - starts->at(1), 300); // no work left, only the gap
}

TEST(SerialQueue, ADestroyedQueueLetsRunningWorkFinishAndStartsNoMore)
{
    quelt::FakeClock clock;
    auto queue = std::make_unique<SerialQueue>(clock, 300ms);
    auto starts = std::make_shared<QList<qint64>>();
    auto release = std::make_shared<bool>(false);
    auto running = swallow(piece(*queue, clock, starts, release, false));
    auto waiting = swallow(piece(*queue, clock, starts, release, false));
    queue.reset();
    *release = true;
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(running.isReady());
    EXPECT_EQ(starts->size(), 1);
}

TEST(TtlCache, EntriesLiveTheirTimeAndAbsentValuesAreCachedToo)
{
    quelt::FakeClock clock;
    TtlCache<int> cache(QStringLiteral("accountInfo"), 30s, clock);
    EXPECT_FALSE(cache.get("a"));
    cache.set("a", 1);
    cache.set("absent", std::nullopt);
    clock.advance(30s);
    ASSERT_TRUE(cache.get("a"));
    EXPECT_EQ(cache.get("a")->value, 1);
    const auto absent = cache.get("absent");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->value);
    clock.advance(1ms);
    EXPECT_FALSE(cache.get("a"));
    cache.set("a", 2);
    cache.set("b", 3);
    // Wall-clock changes do not touch expiry.
    clock.setNow(clock.now().addDays(-1));
    EXPECT_EQ(cache.get("a")->value, 2);
    cache.clear();
    EXPECT_FALSE(cache.get("b"));
    EXPECT_EQ(cache.hits(), 4);
    EXPECT_EQ(cache.misses(), 3);
}

TEST(TronRecords, NodeRepliesReadWithMissingValuesAsZero)
{
    const auto parameters = TronChainParameters::fromReply(json(R"({"chainParameter":[
        {"key":"getCreateAccountFee","value":100000},{"key":"getEnergyFee","value":420},{"key":"getAllowTvmLondon"}]})"));
    EXPECT_EQ(parameters.value("getEnergyFee"), 420);
    EXPECT_EQ(parameters.value("getCreateAccountFee"), 100000);
    EXPECT_EQ(parameters.value("getAllowTvmLondon"), 0);
    EXPECT_EQ(parameters.value("getMemoFee"), 0);

    struct Case {
        const char *reply;
        qint64 bandwidth;
        qint64 energy;
    } cases[] = {
        {"{}", 0, 0},
        {R"({"freeNetLimit":600,"freeNetUsed":100,"NetLimit":50,"NetUsed":20,"EnergyLimit":1000,"EnergyUsed":400})", 530, 600},
        {R"({"freeNetLimit":600,"freeNetUsed":600,"EnergyLimit":10,"EnergyUsed":30})", 0, 0},
    };
    for (const Case &c : cases) {
        const auto resources = TronAccountResources::fromReply(json(c.reply));
        EXPECT_EQ(resources.availableBandwidth(), c.bandwidth) << c.reply;
        EXPECT_EQ(resources.availableEnergy(), c.energy) << c.reply;
    }

    const auto reference = tronBlockReference(json(R"({"blockID":"000000000376e4c0aabbccddeeff00112233445566778899aabbccddeeff0011",
        "block_header":{"raw_data":{"number":58123456,"timestamp":1700000000000}}})"));
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->number, 58123456);
    EXPECT_EQ(reference->timestamp, 1700000000000);
    EXPECT_FALSE(tronBlockReference(json(R"({"blockID":"00","block_header":{"raw_data":{"number":1,"timestamp":1}}})")));
    EXPECT_FALSE(tronBlockReference(json(R"({"blockID":"000000000376e4c0aabbccddeeff00112233445566778899aabbccddeeff0011"})")));
}

TEST(TronRecords, SimulatedTransfersAreReadOnlyWhenTheyRanCleanly)
{
    const AbiFunction transfer = AbiFunction::fromJson(SolidityContractUtils::erc20Transfer());
    EXPECT_EQ(transfer.signature(), QStringLiteral("transfer(address,uint256)"));
    EXPECT_EQ(AbiFunction::fromJson(SolidityContractUtils::erc20Balance()).signature(), QStringLiteral("balanceOf(address)"));
    EXPECT_EQ(SolidityContractUtils::erc20Decimal().value("outputs").toArray().at(0).toObject().value("internalType").toString(),
              QStringLiteral("uint8"));

    const auto clean = TronSimulation::fromReply(json(R"({"result":{"result":true},"energy_used":14650,
        "constant_result":["0000000000000000000000000000000000000000000000000000000000000001"],
        "transaction":{"raw_data":{"fee_limit":1},"ret":[{}]}})"), transfer);
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->energyUsed, 14650);
    EXPECT_EQ(clean->rawData.value("fee_limit").toInt(), 1);
    ASSERT_TRUE(clean->result);
    EXPECT_TRUE(std::get<bool>(*clean->result));

    for (const char *refused : {R"({"result":{"result":false},"transaction":{"raw_data":{}}})",
                                R"({"result":{},"transaction":{"raw_data":{}}})",
                                R"({"result":{"result":true},"transaction":{"raw_data":{},"ret":[{"ret":"FAILED"}]}})",
                                R"({"result":{"result":true}})"})
        EXPECT_FALSE(TronSimulation::fromReply(json(refused), transfer)) << refused;
}

TEST(TronTransaction, RawDataCarriesTheBlockReferenceAndSignaturesRecover)
{
    const QByteArray key = QByteArray::fromHex("4646464646464646464646464646464646464646464646464646464646464646");
    const TronBlockReference block{0x0376e4c0, QByteArray::fromHex("000000000376e4c0aabbccddeeff00112233445566778899aabbccddeeff0011"),
                                   1'700'000'000'000};
    TronTransaction tx = TronTransaction::transfer(QByteArray(1, '\x41') + QByteArray(20, '\x01'),
                                                   QByteArray(1, '\x41') + QByteArray(20, '\x02'), 1, block);
    const QByteArray raw = tx.rawData();
    // ref_block_bytes (field 1) and ref_block_hash (field 4) lead the raw data.
    EXPECT_EQ(raw.left(4).toHex(), "0a02e4c0");
    EXPECT_EQ(raw.mid(4, 10).toHex(), "2208aabbccddeeff0011");
    EXPECT_TRUE(TronTransaction::fromRawData(raw));
    EXPECT_FALSE(TronTransaction::fromRawData(QByteArray::fromHex("0aff")));

    tx.sign(key);
    const QByteArray signature = tx.signatures().first();
    ASSERT_EQ(signature.size(), 65);
    EXPECT_TRUE(signature.at(64) == 27 || signature.at(64) == 28);
    const QByteArray serialized = tx.serialized();
    EXPECT_EQ(serialized.left(2).toHex(), "0a" + QByteArray::number(raw.size(), 16).rightJustified(2, '0'));
    EXPECT_TRUE(serialized.endsWith(QByteArray::fromHex("1241") + signature));
}

} // namespace
