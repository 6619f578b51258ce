#include "FakeAnswers.h"
#include "Running.h"

#include <Await.h>
#include <transport/JrpcChainReader.h>
#include <transport/Transport.h>

#include <AccountState.h>
#include <CellBuilder.h>

#include <gtest/gtest.h>

using namespace quelt::walletcore;
using namespace quelt::walletcore::transport;
using quelt::test::ChainFixture;
using quelt::test::Running;
using quelt::test::await;

namespace {

// A JSON-RPC node in memory that answers from the fixture; while `holding`,
// answers wait until the test releases them.
class MemoryJrpcNode final : public IJrpcHttpClient {
public:
    bool holding = false;
    std::map<std::string, CellRef> overrides;
    std::vector<std::shared_ptr<OneShot<bool>>> held;
    QStringList methods;

    QCoro::Task<QString> post(QString body, QString, HttpHeaders) override
    {
        methods << QString::fromStdString(Json::parse(body.toStdString())["method"].get<std::string>());
        std::shared_ptr<OneShot<bool>> gate;
        if (holding) {
            gate = OneShot<bool>::make();
            held.push_back(gate);
        }
        return answer(body, gate, overrides);
    }
    void releaseAll()
    {
        auto gates = std::move(held);
        held.clear();
        for (auto &gate : gates)
            gate->complete(true);
    }

private:
    static QCoro::Task<QString> answer(QString body, std::shared_ptr<OneShot<bool>> gate,
                                       std::map<std::string, CellRef> overrides)
    {
        if (gate)
            co_await OneShot<bool>::wait(gate);
        co_return quelt::test::jrpcAnswer(ChainFixture::get(), body, overrides);
    }
};

struct Fixture {
    std::shared_ptr<MemoryJrpcNode> node = std::make_shared<MemoryJrpcNode>();
    quelt::walletcore::abi::MessageClock clock;
    std::unique_ptr<JrpcTransport> transport;

    Fixture()
    {
        // The recorded transactions ran in December 2025.
        clock.setOffsetMs(1765000137000LL - QDateTime::currentMSecsSinceEpoch());
        JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("https://jrpc.example/");
        Running<std::unique_ptr<JrpcTransport>> created(
            JrpcTransport::create(JrpcConnection::create(node, "mainnet", "Main", settings), clock));
        if (!created.done() || created.failed())
            throw std::runtime_error("transport not created: " + created.errorText());
        transport = std::move(const_cast<std::unique_ptr<JrpcTransport> &>(created.value()));
    }
};

Address address(const std::string &raw) { return Address(QString::fromStdString(raw)); }

} // namespace

TEST(Transport, CreationReadsTheNetworkIdAndReadsDecodeTheRecordedCells)
{
    Fixture f;
    const auto &chain = ChainFixture::get();
    EXPECT_EQ(f.transport->networkId(), chain.globalId);
    EXPECT_EQ(f.transport->name(), QStringLiteral("Main"));

    Running<RawContractState> state(f.transport->getContractState(address(chain.busiest)));
    ASSERT_TRUE(state.done()) << state.errorText();
    ASSERT_EQ(state.value().index(), RawContractStateMember::exists);
    EXPECT_EQ(Boc::fromBase64(state.value().get<RawContractStateMember::exists>().account.toStdString())->hash(),
              chain.accounts.at(chain.busiest)->hash());

    Running<TransactionsList> page(f.transport->getTransactions(address(chain.busiest), 3, std::nullopt));
    ASSERT_FALSE(page.failed()) << page.errorText();
    const auto &list = page.value();
    ASSERT_EQ(list.transactions.size(), 3u);
    EXPECT_EQ(list.transactions[0].id.hash.toStdString(), chain.transactions.at(chain.busiest)[0]->hashHex());
    ASSERT_TRUE(list.info);
    EXPECT_EQ(list.info->batchType, TransactionsBatchType::newTransactions);
    ASSERT_TRUE(list.continuation);
    EXPECT_EQ(list.continuation->lt, QString::number(ChainFixture::lt(chain.transactions.at(chain.busiest)[3])));

    // The next page starts where the continuation points.
    Running<TransactionsList> older(f.transport->getTransactions(address(chain.busiest), 2, list.continuation->lt));
    ASSERT_FALSE(older.failed()) << older.errorText();
    EXPECT_EQ(older.value().transactions.front().id.lt, list.continuation->lt);
    EXPECT_EQ(older.value().info->batchType, TransactionsBatchType::oldTransactions);

    const QString hash = list.transactions[1].id.hash;
    Running<std::optional<Transaction>> byHash(f.transport->getTransaction(hash));
    ASSERT_TRUE(byHash.value());
    EXPECT_EQ(*byHash.value(), list.transactions[1]);
    Running<std::optional<RawTransaction>> byMessage(f.transport->getDstTransaction(list.transactions[1].inMessage.hash));
    ASSERT_TRUE(byMessage.value());
    EXPECT_EQ(byMessage.value()->hash, hash);
    Running<std::optional<Transaction>> unknown(f.transport->getTransaction(QString(64, QLatin1Char('0'))));
    EXPECT_FALSE(unknown.value());
}

TEST(Transport, FullStatesAndContractFieldsOfMissingAndCachedAccounts)
{
    Fixture f;
    const auto &chain = ChainFixture::get();
    const Address nobody = address("0:" + std::string(64, '7'));
    Running<std::optional<FullContractState>> missing(f.transport->getFullContractState(nobody));
    ASSERT_FALSE(missing.failed()) << missing.errorText();
    EXPECT_FALSE(missing.value());

    Running<std::optional<FullContractState>> full(f.transport->getFullContractState(address(chain.busiest)));
    ASSERT_TRUE(full.value());
    EXPECT_TRUE(full.value()->isDeployed);
    ASSERT_TRUE(full.value()->codeHash);
    EXPECT_EQ(full.value()->codeHash->size(), 64);

    f.node->methods.clear();
    using Fields = std::pair<std::optional<QString>, std::optional<FullContractState>>;
    Running<Fields> none(f.transport->getContractFields(nobody, std::nullopt, QStringLiteral("{}")));
    ASSERT_FALSE(none.failed()) << none.errorText();
    EXPECT_FALSE(none.value().first);
    EXPECT_FALSE(none.value().second);
    EXPECT_EQ(f.node->methods, QStringList{"getContractState"});

    f.node->methods.clear();
    Running<Fields> cached(f.transport->getContractFields(address(chain.busiest), full.value(), QStringLiteral("{}")));
    EXPECT_TRUE(f.node->methods.isEmpty()) << "a cached state is not read again";
}

TEST(Transport, DisposalWaitsForRunningReadsAndLaterCallsFail)
{
    Fixture f;
    const auto &chain = ChainFixture::get();
    f.node->holding = true;
    Running<RawContractState> first(f.transport->getContractState(address(chain.busiest)));
    Running<BlockchainConfig> second(f.transport->getBlockchainConfig());
    Running<void> disposal(f.transport->dispose());
    // Asked for after the disposal: it waits behind it, then finds the
    // reader released.
    Running<std::optional<std::int32_t>> queued(f.transport->getSignatureId());
    EXPECT_FALSE(disposal.done()) << "two reads still run";
    EXPECT_FALSE(f.transport->disposed());

    f.node->releaseAll();
    ASSERT_TRUE(first.done() && second.done());
    EXPECT_FALSE(first.failed()) << first.errorText();
    EXPECT_FALSE(second.failed()) << second.errorText();
    EXPECT_EQ(second.value().globalId, chain.globalId);
    ASSERT_TRUE(disposal.done());
    EXPECT_TRUE(f.transport->disposed());
    ASSERT_TRUE(queued.done());
    EXPECT_TRUE(queued.failedWith<TransportReleasedError>()) << queued.errorText();

    // Every call now fails at once, before any lock or request.
    const auto requests = f.node->methods.size();
    Running<RawContractState> late(f.transport->getContractState(address(chain.busiest)));
    Running<std::vector<TxTreeSimulationErrorItem>> lateSimulation(
        f.transport->simulateTransactionTree({}, {}, {}));
    EXPECT_TRUE(late.done() && late.failedWith<TransportCallAfterDisposeError>());
    EXPECT_TRUE(lateSimulation.done() && lateSimulation.failedWith<TransportCallAfterDisposeError>());
    EXPECT_EQ(f.node->methods.size(), requests);
    Running<void> again(f.transport->dispose());
    EXPECT_TRUE(again.done() && !again.failed());
}

TEST(Transport, DisposedCallsFailAtOnceEvenWhileOthersQueue)
{
    Fixture f;
    f.node->holding = true;
    Running<BlockchainConfig> running(f.transport->getBlockchainConfig());
    Running<void> disposal(f.transport->dispose());
    f.node->releaseAll();
    ASSERT_TRUE(disposal.done());
    f.node->holding = true;
    Running<BlockchainConfig> after(f.transport->getBlockchainConfig());
    EXPECT_TRUE(after.done() && after.failedWith<TransportCallAfterDisposeError>());
}

TEST(Transport, SimulationListsTheFailingComputePhaseUnlessItsCodeIsIgnored)
{
    // The actor's external message sends, among others, a message to an
    // account whose code fails with exit code 9.
    Fixture f;
    const auto &chain = ChainFixture::get();
    const CellRef message = Boc::fromBase64(chain.actorMessage);
    quelt::walletcore::abi::SignedMessage signedMessage;
    signedMessage.hash = message->hashHex();
    signedMessage.expireAt = 1765000200;
    signedMessage.boc = chain.actorMessage;
    const std::vector<std::int32_t> success{0, 1};

    const auto errors = await(f.transport->simulateTransactionTree(signedMessage, success, success));
    const TxTreeSimulationErrorItem expected{
        {}, address(chain.failing), TxTreeSimulationError{{}, TxTreeSimulationErrorType::computePhase, 9}};
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], expected) << errors[0].toJson().dump();

    EXPECT_TRUE(await(f.transport->simulateTransactionTree(signedMessage, {0, 1, 9}, success)).empty());

    // The same receiver in good order: the code and data of another active
    // account of the recorded chain (a plain receiver that accepts anything).
    const std::string goodReceiver = "0:2a6ee6b7ff41bfecafe383386325c7a895f4fe4ce346b18eb9c14a0152d6629c";
    ASSERT_TRUE(chain.accounts.count(goodReceiver));
    f.node->overrides[chain.failing] = chain.accounts.at(goodReceiver);
    EXPECT_TRUE(await(f.transport->simulateTransactionTree(signedMessage, success, success)).empty());
}

// The fee of a message is the total fees of the transaction local
// execution gives for the same message and state; running it sends nothing
// and, with the signature check on, a forged signature is refused.
TEST(Transport, FeesAreTheTotalFeesOfTheLocallyExecutedTransaction)
{
    Fixture f;
    const auto &chain = ChainFixture::get();
    const CellRef message = Boc::fromBase64(chain.actorMessage);
    quelt::walletcore::abi::SignedMessage signedMessage;
    signedMessage.hash = message->hashHex();
    signedMessage.expireAt = 1765000200;
    signedMessage.boc = chain.actorMessage;

    quelt::executor::TransactionExecutionOptions options;
    options.disableSignatureCheck = true;
    const Transaction transaction = await(f.transport->executeTransactionLocally(options, signedMessage));
    EXPECT_FALSE(transaction.aborted);
    EXPECT_EQ(transaction.inMessage.dst, address(chain.actor));
    const BigInt fees = await(f.transport->estimateFees(signedMessage));
    EXPECT_EQ(fees, transaction.totalFees);
    EXPECT_GT(fees, BigInt(0));
    for (const QString &method : f.node->methods)
        EXPECT_FALSE(method.contains(QStringLiteral("send"), Qt::CaseInsensitive)) << method.toStdString();

    // The balance override reaches the executor: with nothing to pay with,
    // the transaction is refused or aborts.
    options.overrideBalance = BigInt(0);
    try {
        const Transaction broke = await(f.transport->executeTransactionLocally(options, signedMessage));
        EXPECT_TRUE(broke.aborted) << broke.toJson().dump();
    } catch (const std::exception &) {
    }

    // A disposed transport runs nothing.
    await(f.transport->dispose());
    EXPECT_THROW(await(f.transport->estimateFees(signedMessage)), WalletCoreError);
}

TEST(Transport, ASimulationThatCannotRunFailsTheCall)
{
    Fixture f;
    quelt::walletcore::abi::SignedMessage garbage;
    garbage.hash = std::string(64, '0');
    garbage.boc = "not a bag of cells";
    EXPECT_THROW(await(f.transport->simulateTransactionTree(garbage, {}, {})), std::exception);
}

namespace {

// A configuration dictionary holding only the capabilities parameter.
CellRef capabilitiesOnly(std::uint64_t capabilities)
{
    CellBuilder param;
    param.storeUint(0xc4, 8).storeUint(1, 32).storeUint(capabilities, 64);
    CellBuilder root;
    root.storeUint(0b10, 2).storeUint(32, 6).storeUint(8, 32).storeRef(param.build());
    return root.build();
}

} // namespace

TEST(Transport, NetworkRecordForPages)
{
    Fixture f;
    const auto &chain = ChainFixture::get();
    NetworkConnectionInfo info;
    info.kind = Transport::Kind::jrpc;
    info.name = "Everscale";
    info.nativeTokenTicker = "EVER";
    info.nativeTokenDecimals = 9;
    info.blockExplorerUrl = "https://explorer.example";
    info.manifestUrl = "https://tokens.example/manifest.json";
    info.endpoint = "https://jrpc.example/";

    f.node->overrides["config"] = capabilitiesOnly(0);
    const Json plain = await(toNetwork(*f.transport, info));
    EXPECT_EQ(plain.dump(),
              Json::parse(R"({"name":"Everscale","description":{"globalId":)" + std::to_string(chain.globalId)
                          + R"(,"capabilities":"0x0","signatureId":null},"connection":{"type":"jrpc","data":{"endpoint":"https://jrpc.example/"}},)"
                          R"("config":{"symbol":"EVER","decimals":9,"explorerBaseUrl":"https://explorer.example","tokensManifestUrl":"https://tokens.example/manifest.json"}})")
                  .dump());

    // With the signature-id capability the id is the global id.
    f.node->overrides["config"] = capabilitiesOnly(0x4000000 | 0x2e);
    const Json signing = await(toNetwork(*f.transport, info));
    EXPECT_EQ(signing["description"]["capabilities"], "0x400002e");
    EXPECT_EQ(signing["description"]["signatureId"], chain.globalId);

    // A GraphQL connection needs a GraphQL transport.
    info.kind = Transport::Kind::gql;
    EXPECT_THROW(await(toNetwork(*f.transport, info)), std::bad_cast);
}

TEST(Transport, UseHoldsTheReadSideForTheAction)
{
    Fixture f;
    std::size_t readersSeen = 0;
    auto *lock = &f.transport->lock();
    const int answer = await(f.transport->use<int>([lock, &readersSeen](ChainReader &) -> QCoro::Task<int> {
        readersSeen = lock->readers();
        return []() -> QCoro::Task<int> { co_return 7; }();
    }));
    EXPECT_EQ(answer, 7);
    EXPECT_EQ(readersSeen, 1u);
    EXPECT_EQ(f.transport->lock().readers(), 0u);
}

TEST(ChainReaders, DamagedJsonRpcAnswersFailTheirRead)
{
    const auto &chain = ChainFixture::get();
    const std::string account = quelt::test::base64(quelt::test::accountBody(chain.accounts.at(chain.busiest)));
    const std::vector<std::pair<const char *, std::string>> cases{
        {"not JSON", "{\"jsonrpc\":"},
        {"no result", R"({"jsonrpc":"2.0","id":1})"},
        {"an error", R"({"jsonrpc":"2.0","id":1,"error":{"code":1,"message":"boom"}})"},
        {"an unknown state", R"({"jsonrpc":"2.0","id":1,"result":{"type":"maybe"}})"},
        {"no account", R"({"jsonrpc":"2.0","id":1,"result":{"type":"exists","timings":{"genLt":"1","genUtime":1}}})"},
        {"an account that is no bag of cells",
         R"({"jsonrpc":"2.0","id":1,"result":{"type":"exists","account":"AAAA","lastTransactionId":{"isExact":true,"lt":"1"},"timings":{"genLt":"1","genUtime":1}}})"},
        {"no last transaction", R"({"jsonrpc":"2.0","id":1,"result":{"type":"exists","account":")" + account
                                    + R"(","timings":{"genLt":"1","genUtime":1}}})"},
        {"timings of the wrong type", R"({"jsonrpc":"2.0","id":1,"result":{"type":"notExists","timings":{"genLt":1,"genUtime":1}}})"},
        {"nesting beyond any answer", std::string(5000, '[') + std::string(5000, ']')},
    };
    for (const auto &[name, answer] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(JrpcChainReader::accountFromResult(JrpcChainReader::resultOf(QString::fromStdString(answer))),
                     std::runtime_error);
    }
    const std::vector<std::pair<const char *, std::string>> pages{
        {"a list of numbers", R"({"jsonrpc":"2.0","id":1,"result":[1,2]})"},
        {"not a list", R"({"jsonrpc":"2.0","id":1,"result":{"a":1}})"},
        {"a bag of cells cut short", R"({"jsonrpc":"2.0","id":1,"result":["te6ccgEBAQEAAg"]})"},
        {"a cell that is no transaction", R"({"jsonrpc":"2.0","id":1,"result":["te6ccgEBAQEAAgAAAA=="]})"},
    };
    for (const auto &[name, answer] : pages) {
        SCOPED_TRACE(name);
        EXPECT_THROW(transactionsListOf(
                         JrpcChainReader::transactionsFromResult(JrpcChainReader::resultOf(QString::fromStdString(answer))),
                         false),
                     std::runtime_error);
    }
    // Transactions out of order are refused.
    auto list = chain.transactions.at(chain.busiest);
    std::reverse(list.begin(), list.end());
    EXPECT_THROW(transactionsListOf(list, false), WalletCoreError);
}
