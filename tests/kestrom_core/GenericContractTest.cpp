// The generic contract wrapper on the scriptable core: subscription under
// the transport's read lock, updates against initialisation and disposal,
// local execution options, send, and the found-transactions callback.
#include "FakeKestromCore.h"

#include <GenericContract.h>

#include "Await.h"

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using test::FakeKestromCore;
using walletcore::Json;
using walletcore::JsonReadError;

const std::string kRaw = "0:" + std::string(64, '5');

Json state(const std::string &balance)
{
    return {{"balance", balance}, {"genTimings", {{"genLt", "9"}, {"genUtime", 1700000000}}}, {"isDeployed", true}};
}

Json transaction(int lt)
{
    return Json::parse(R"({"id":{"lt":")" + std::to_string(lt) + R"(","hash":"h"},"createdAt":)" + std::to_string(lt)
                       + R"(,"aborted":false,"origStatus":"active","endStatus":"active","totalFees":"1",
        "inMessage":{"hash":"m","src":null,"dst":")" + kRaw
                       + R"(","value":"5","bounce":false,"bounced":false,"body":null,"bodyHash":null},"outMessages":[]})");
}

class GenericContractTest : public ::testing::Test {
protected:
    GenericContractTest()
        : transportHandle(core, core.makeTransport()),
          transport(std::make_shared<CoreTransport>(transportHandle.get()))
    {
        core.answer("contract.address", kRaw);
        core.answer("contract.contractState", state("10"));
        core.answer("contract.pendingTransactions", Json::array());
        core.answer("contract.pollingMethod", 1);
    }

    std::shared_ptr<GenericContract> subscribe()
    {
        return quelt::test::await(GenericContract::subscribe(core, Address(QString::fromStdString(kRaw)), transport));
    }
    CoreHandle nextHandle() const { return {HandleKind::genericContract, transportHandle.get().id + 1}; }

    FakeKestromCore core;
    OwnedCoreHandle transportHandle;
    std::shared_ptr<CoreTransport> transport;
};

TEST_F(GenericContractTest, SubscriptionWaitsForAWriterOnTheTransport)
{
    std::optional<walletcore::transport::AsyncReadWriteLock::Hold> writer;
    auto takeWrite = [](std::shared_ptr<CoreTransport> on,
                        std::optional<walletcore::transport::AsyncReadWriteLock::Hold> *into) -> QCoro::Task<void> {
        *into = co_await on->lock().write();
    };
    quelt::test::await(takeWrite(transport, &writer));

    auto pending = GenericContract::subscribe(core, Address(QString::fromStdString(kRaw)), transport);
    EXPECT_EQ(core.count("subscribeContract"), 0u) << "the transport is being replaced";
    // The replacement disposes the old transport: the waiting subscription
    // is refused instead of subscribing on it.
    transport->markDisposed();
    writer.reset();
    EXPECT_THROW(quelt::test::await(std::move(pending)), CoreReleasedError);
    EXPECT_EQ(core.count("subscribeContract"), 0u);
}

TEST_F(GenericContractTest, SubscriptionReadsAddressAndPollingMethod)
{
    auto contract = subscribe();
    EXPECT_EQ(contract->address().address(), QString::fromStdString(kRaw));
    EXPECT_EQ(contract->pollingMethod(), PollingMethod::reliable);
    EXPECT_EQ(contract->refreshDescription(), QStringLiteral("GenericContract: ") + QString::fromStdString(kRaw));
    const std::vector<std::string> expected{"subscribeContract",           "contract.address",
                                            "contract.contractState",      "contract.pendingTransactions",
                                            "contract.pollingMethod"};
    EXPECT_EQ(core.callNames(), expected);
}

TEST_F(GenericContractTest, StateChangeBeforeInitialisationStartsNoUpdate)
{
    const CoreHandle handle = nextHandle();
    core.whenCalled("contract.address", [&] { core.fire(handle, "onStateChanged", state("3").dump()); });
    auto contract = subscribe();
    EXPECT_EQ(core.count("contract.contractState"), 1u);
    EXPECT_EQ(contract->onStateChangedStream().latest()->balance, BigInt(3));

    core.fire(handle, "onStateChanged", state("4").dump());
    EXPECT_EQ(core.count("contract.contractState"), 2u);
}

TEST_F(GenericContractTest, DisposalDuringAnUpdateLeavesFieldsAndStreamsAlone)
{
    auto contract = subscribe();
    core.answer("contract.pollingMethod", 0);
    core.whenCalled("contract.pollingMethod", [&] { contract->dispose(); });
    quelt::test::await(contract->handleBlock("{}"));
    EXPECT_EQ(contract->pollingMethod(), PollingMethod::reliable) << "the read that raced the disposal is dropped";
    EXPECT_TRUE(contract->onStateChangedStream().isClosed());
    EXPECT_TRUE(contract->onTransactionsFoundStream().isClosed());
    EXPECT_TRUE(contract->onMessageSentStream().isClosed());
    EXPECT_TRUE(contract->onMessageExpiredStream().isClosed());
    EXPECT_EQ(core.liveHandles(), 1u);

    const auto callsBefore = core.calls().size();
    quelt::test::await(contract->refresh());
    quelt::test::await(contract->handleBlock("{}"));
    EXPECT_EQ(core.calls().size(), callsBefore);
}

TEST_F(GenericContractTest, ExecutionPassesItsOptionsAndSendsNothing)
{
    auto contract = subscribe();
    core.answer("executeTransactionLocally", transaction(42));
    const auto callsBefore = core.calls().size();
    TransactionExecutionOptions options;
    options.disableSignatureCheck = true;
    const Transaction result =
        quelt::test::await(contract->executeTransactionLocally(options, SignedMessage{"ab", 1700000060, "te6"}));
    EXPECT_EQ(result.id.lt, QStringLiteral("42"));
    EXPECT_EQ(core.lastCall("executeTransactionLocally")->args["options"],
              R"({"disableSignatureCheck":true,"overrideBalance":null})");
    EXPECT_EQ(core.calls().size(), callsBefore + 1) << "no send and no update";
    EXPECT_EQ(options.toString(),
              QStringLiteral("TransactionExecutionOptions(disableSignatureCheck: true, overrideBalance: null)"));

    core.fail("executeTransactionLocally", "compute phase failed");
    EXPECT_THROW(quelt::test::await(contract->executeTransactionLocally(options, SignedMessage{"ab", 1, "te6"})),
                 walletcore::WalletCoreError);
}

TEST_F(GenericContractTest, SendKeepsThePendingTransactionWhenTheUpdateFails)
{
    auto contract = subscribe();
    core.answer("send", {{"messageHash", "ab"}, {"src", nullptr}, {"expireAt", 1700000060}});
    core.fail("contract.contractState", "timed out");
    const PendingTransaction pending =
        quelt::test::await(contract->send(SignedMessage{"ab", 1700000060, "te6"}));
    EXPECT_EQ(pending.messageHash, QStringLiteral("ab"));
    EXPECT_EQ(core.count("send"), 1u);
}

TEST_F(GenericContractTest, FoundTransactionsKeepTheCoresOrderAndRefuseBadShapes)
{
    auto contract = subscribe();
    const CoreHandle handle = nextHandle();
    core.fire(handle, "onTransactionsFound",
              Json::array({Json::array(), {{"minLt", "1"}, {"maxLt", "1"}, {"batchType", "old"}}}).dump());
    EXPECT_TRUE(contract->onTransactionsFoundStream().latest()->first.empty());
    EXPECT_EQ(contract->onTransactionsFoundStream().latest()->second.batchType,
              walletcore::TransactionsBatchType::oldTransactions);

    core.fire(handle, "onTransactionsFound",
              Json::array({Json::array({transaction(3), transaction(1), transaction(2)}),
                           {{"minLt", "1"}, {"maxLt", "3"}, {"batchType", "new"}}})
                  .dump());
    const auto &list = contract->onTransactionsFoundStream().latest()->first;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id.lt, QStringLiteral("3"));
    EXPECT_EQ(list[2].id.lt, QStringLiteral("2"));

    for (const std::string bad : {R"([[], null])", R"({"a":1})", R"([[{"id":1}], {"minLt":"1","maxLt":"1","batchType":"new"}])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(core.fire(handle, "onTransactionsFound", bad), JsonReadError);
    }
    EXPECT_EQ(contract->onTransactionsFoundStream().latest()->first.size(), 3u);

    core.fire(handle, "onMessageSent",
              Json::array({{{"messageHash", "x"}, {"src", nullptr}, {"expireAt", 5}}, nullptr}).dump());
    EXPECT_FALSE(contract->onMessageSentStream().latest()->second.has_value());
}

TEST_F(GenericContractTest, FailedInitialisationReleasesTheContract)
{
    // The first subscription takes the scripted hint, the second the bad one.
    core.answer("contract.pollingMethod", 7);
    auto first = subscribe();
    EXPECT_THROW(subscribe(), JsonReadError);
    EXPECT_EQ(core.liveHandles(), 2u) << "the transport and the first contract";
}

} // namespace
} // namespace quelt::kestrom
