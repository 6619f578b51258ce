// The browser's contract subscriptions on the program's own core, against a
// network in memory that runs what is sent on the transaction executor:
// a page's message run locally on the contract's current state (nothing
// sent), the contract's refusal handed to the page, signed messages from
// pages that are no messages for the contract refused before the network,
// and a sent message awaited until the network made its transaction.
#include "LoopbackNetwork.h"
#include "OnFakeClock.h"
#include "Running.h"

#include <GenericContractRepositoryImpl.h>
#include <KestromCore.h>
#include <TransportRepositoryImpl.h>

#include <Await.h>
#include <Boc.h>
#include <CellBuilder.h>
#include <FakeClock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using namespace std::chrono_literals;
using quelt::test::LoopbackNetwork;
using quelt::test::Running;
using quelt::test::await;
using walletcore::BigInt;
using walletcore::CellBuilder;
using walletcore::CellRef;
using walletcore::StdAddress;

constexpr std::int64_t kNow = 1765000137;
const QString kTab = QStringLiteral("tab-1");
const QString kOrigin = QStringLiteral("https://dapp.example");

StdAddress stdAddress(std::uint8_t fill)
{
    StdAddress address;
    address.workchain = 0;
    address.id.fill(fill);
    return address;
}

Address addressOf(const StdAddress &address) { return Address(QString::fromStdString(address.toRaw())); }

void storeStdAddress(CellBuilder &b, const StdAddress &address)
{
    b.storeUint(0b10, 2).storeBit(false).storeInt(address.workchain, 8).storeBytes(address.id);
}

// An active account at `address` holding 2 coins whose code is `program`
// (one 16-bit instruction).
CellRef accountRunning(const StdAddress &address, std::uint16_t program)
{
    CellBuilder code;
    code.storeUint(program, 16);
    CellBuilder b;
    b.storeBit(true);
    storeStdAddress(b, address);
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1765000000, 32).storeBit(false);
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code.build()).storeMaybeRef(CellBuilder().build());
    b.storeMaybeRef(nullptr);
    return b.build();
}
constexpr std::uint16_t kAccept = 0xF800;
constexpr std::uint16_t kThrow50 = 0xF200 | 50;

// An external message to `to` whose body is a 32-bit `nonce`; an internal
// one when `internal` is set.
SignedMessage messageTo(const StdAddress &to, std::uint32_t nonce, std::int64_t expireAt, bool internal = false)
{
    CellBuilder m;
    if (internal) {
        m.storeBit(false).storeBit(true).storeBit(true).storeBit(false); // int_msg_info, ihr off, bounce, not bounced
        m.storeUint(0b00, 2);                                            // no source
        storeStdAddress(m, to);
        m.storeCoins(BigInt(1000)).storeBit(false).storeCoins(BigInt(0)).storeCoins(BigInt(0));
        m.storeUint(0, 64).storeUint(0, 32);
    } else {
        m.storeUint(0b10, 2).storeUint(0b00, 2); // ext_in_msg_info, no source
        storeStdAddress(m, to);
        m.storeCoins(BigInt(0));
    }
    m.storeBit(false).storeBit(false).storeUint(nonce, 32); // no state init, body in place
    const CellRef cell = m.build();
    return SignedMessage{cell->hashHex(), std::uint32_t(expireAt), walletcore::Boc::toBase64(cell)};
}

class ContractRepositoryOnTheCore : public ::testing::Test {
protected:
    ContractRepositoryOnTheCore()
    {
        network.setAccount(accepting, accountRunning(accepting, kAccept), 1);
        network.setAccount(throwing, accountRunning(throwing, kThrow50), 1);
        network.confirmAfterPolls = 2;
        walletcore::transport::JrpcNetworkSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1/jrpc");
        TransportStrategy strategy;
        strategy.transport = std::shared_ptr<walletcore::transport::JrpcTransport>(
            await(walletcore::transport::JrpcTransport::create(
                walletcore::transport::JrpcConnection::create(network.client(), "mainnet", "Main", settings),
                messageClock)));
        strategy.nativeTokenTicker = QStringLiteral("EVER");
        await(transports.updateTransport(strategy));
    }
    ~ContractRepositoryOnTheCore() override { pump(); }

    void pump()
    {
        for (int i = 0; i < 20; ++i) {
            clock.advance(0ms);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    template <typename T>
    Running<T> run(QCoro::Task<T> task)
    {
        Running<T> running(std::move(task));
        EXPECT_TRUE(quelt::test::pumpUntil(clock, [&] { return running.done(); }, std::chrono::seconds(30)))
            << "the task did not finish";
        return running;
    }

    FakeClock clock{QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)};
    walletcore::abi::MessageClock messageClock{clock};
    KestromCore core{messageClock};
    LoopbackNetwork network{clock};
    TransportRepositoryImpl transports{core, TransportRepositoryImpl::bindingTo(core), [](const QString &, int) {}};
    NtpTime ntp{clock};
    GenericContractRepositoryImpl repository{core, transports, ntp, clock};
    const StdAddress accepting = stdAddress(0x41);
    const StdAddress throwing = stdAddress(0x42);
};

TEST_F(ContractRepositoryOnTheCore, ALocalRunExecutesThePagesMessageAndSendsNothing)
{
    ASSERT_FALSE(run(repository.subscribeContract(addressOf(accepting), {true, true}, kOrigin, kTab)).failed());
    ASSERT_FALSE(run(repository.subscribeContract(addressOf(throwing), {true, true}, kOrigin, kTab)).failed());

    const SignedMessage message = messageTo(accepting, 7, kNow + 60);
    const auto executed = run(repository.executeTransactionLocally(addressOf(accepting), kOrigin, kTab,
                                                                   TransactionExecutionOptions{}, message));
    ASSERT_FALSE(executed.failed()) << executed.errorText();
    EXPECT_FALSE(executed.value().aborted);
    EXPECT_EQ(executed.value().inMessage.hash.toStdString(), message.hash);
    EXPECT_GT(executed.value().totalFees, BigInt(0));
    EXPECT_EQ(network.sentMessages(), 0);
    EXPECT_EQ(network.balanceOf(accepting), BigInt::fromDecimal("2000000000")) << "the run changed nothing";

    // A contract that refuses the message: the refusal is the page's answer.
    const auto refused = run(repository.executeTransactionLocally(addressOf(throwing), kOrigin, kTab,
                                                                  TransactionExecutionOptions{},
                                                                  messageTo(throwing, 8, kNow + 60)));
    EXPECT_TRUE(refused.failed());
    EXPECT_EQ(network.sentMessages(), 0);
}

// Signed messages come from pages: what is no message for the contract
// fails at the core, nothing reaches the network, and the subscription goes
// on to carry a good message to its transaction.
TEST_F(ContractRepositoryOnTheCore, PageMessagesThatAreNoMessagesForTheContractNeverReachTheNetwork)
{
    ASSERT_FALSE(run(repository.subscribeContract(addressOf(accepting), {true, true}, kOrigin, kTab)).failed());
    SignedMessage notBase64 = messageTo(accepting, 1, kNow + 60);
    notBase64.boc = "not a bag of cells";
    SignedMessage empty = messageTo(accepting, 1, kNow + 60);
    empty.boc.clear();
    SignedMessage truncated = messageTo(accepting, 1, kNow + 60);
    truncated.boc.resize(truncated.boc.size() / 2);
    struct Case {
        const char *name;
        SignedMessage message;
        bool runsLocally; // a local run ignores the expiry, which is not part of the message
    };
    for (const Case &c : {Case{"not base64", notBase64, false}, Case{"empty", empty, false},
                          Case{"truncated", truncated, false},
                          Case{"an internal message", messageTo(accepting, 2, kNow + 60, true), false},
                          Case{"for another account", messageTo(throwing, 3, kNow + 60), false},
                          Case{"already expired", messageTo(accepting, 4, kNow - 1), true}}) {
        SCOPED_TRACE(c.name);
        const auto sent = run(repository.sendContractUnawaited(addressOf(accepting), kOrigin, kTab, c.message));
        EXPECT_TRUE(sent.failed());
        const auto executed = run(repository.executeTransactionLocally(addressOf(accepting), kOrigin, kTab,
                                                                       TransactionExecutionOptions{}, c.message));
        EXPECT_EQ(executed.failed(), !c.runsLocally) << executed.errorText();
    }
    EXPECT_EQ(network.sentMessages(), 0);

    // The hash a page claims is not trusted: the pending transaction names
    // the message's own hash, and the wait ends with its transaction.
    SignedMessage good = messageTo(accepting, 9, kNow + 60);
    const std::string ownHash = good.hash;
    good.hash = std::string(64, '0');
    std::vector<ContractFoundTransactionEvent> found;
    repository.tabTransactionsStream(kTab).listen([&](const auto &e) { found.push_back(e); });
    Running<Transaction> delivered(repository.sendContract(addressOf(accepting), kOrigin, kTab, good));
    pump();
    for (int i = 0; i < 5 && !delivered.done(); ++i) {
        clock.advance(2s);
        pump();
    }
    ASSERT_TRUE(delivered.done()) << "confirmed within a few intensive intervals";
    ASSERT_FALSE(delivered.failed()) << delivered.errorText();
    EXPECT_EQ(delivered.value().inMessage.hash.toStdString(), ownHash);
    EXPECT_EQ(network.sentMessages(), 1);
    EXPECT_EQ(network.confirmations(), 1);
    const bool tabHeard = std::any_of(found.begin(), found.end(), [&](const ContractFoundTransactionEvent &e) {
        return std::any_of(e.transactions.begin(), e.transactions.end(),
                           [&](const Transaction &t) { return t.inMessage.hash.toStdString() == ownHash; });
    });
    EXPECT_TRUE(tabHeard) << "the tab heard of the transaction";
}

} // namespace
} // namespace quelt::kestrom
