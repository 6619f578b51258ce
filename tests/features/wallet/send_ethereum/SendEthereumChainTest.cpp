// The Ethereum send flow end to end against a loopback ganache chain whose
// accounts come from the test phrase: ether and the test token arrive, one
// transaction per confirmation, the funds boundary, the password and seed
// checks, and repeated broadcasts after an answer went missing. ethers reads
// our signed transactions independently.

#include "Await.h"
#include "ChainError.h"
#include "Erc20.h"
#include "EthereumAddress.h"
#include "EthereumRepository.h"
#include "EthereumSendAmounts.h"
#include "GanacheChainFixture.h"
#include "LegacyTransaction.h"
#include "SendEthereumFakes.h"
#include "WalletSendEthereumBLoC.h"
#include "WalletSendEthereumRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::sendeth;
using chains::ChainError;
using chains::UInt256;
using namespace quelt::test::ganache;
using test::await;

namespace {

// The seed source is built with this password and confirmOf() uses it by default, so a
// confirmation unlocks the seed unless a test passes another one.
const QString Password = QStringLiteral("wallet password");

// Runs the event loop until the condition holds or 20 seconds have passed, for work started with
// add(), which gives nothing to await. The condition is evaluated repeatedly, and once more at the
// end, so it must have no side effects; a false result means the time ran out.
bool settles(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

// Records the raw transactions that go out and, when told, loses one: the
// request before it reaches the node, or the node's answer after it did.
class LossyTransport final : public chains::IJsonRpcTransport {
public:
    enum class Loss { none, request, answer };
    explicit LossyTransport(std::shared_ptr<chains::IJsonRpcTransport> inner) : m_inner(std::move(inner)) {}

    // Works once: the next broadcast resets it to none, while other requests, such as a fee
    // estimate or a nonce query, leave it armed.
    Loss nextBroadcast = Loss::none;
    // The signed transactions as hex, in the order they were posted. Lost ones are included, which
    // lets a test compare a retry with the attempt that failed.
    QStringList broadcasts;

    QCoro::Task<QJsonObject> post(QJsonObject body) override
    {
        // Only eth_sendRawTransaction can be lost. Everything else passes through untouched, so
        // balances and nonces read by the tests are the node's real ones.
        const bool broadcast = body.value("method").toString() == QLatin1String("eth_sendRawTransaction");
        const Loss loss = broadcast ? std::exchange(nextBroadcast, Loss::none) : Loss::none;
        if (broadcast)
            broadcasts << body.value("params").toArray().at(0).toString();
        // Thrown before the inner transport is called, so the node never sees the transaction and
        // its nonce stays free.
        if (loss == Loss::request)
            throw ChainError(ChainError::Kind::Network, QStringLiteral("connection reset"));
        // The node has handled the request once this returns. Throwing afterwards leaves the
        // sender unable to tell this case from a request that never arrived, although the nonce is
        // now spent.
        QJsonObject reply = co_await m_inner->post(body);
        if (loss == Loss::answer)
            throw ChainError(ChainError::Kind::Timeout, QStringLiteral("no answer in time"));
        co_return reply;
    }

private:
    std::shared_ptr<chains::IJsonRpcTransport> m_inner;
};

// Wires the real repository and flow to the chain, with fakes only for the current account and the
// seed. The Ethereum repository and the send node share one LossyTransport, so its list holds the
// broadcasts of both. The record of unsettled transfers belongs to the fixture and outlives single
// pages and repositories.
class SendEthereumChain : public test::GanacheChainFixture {
public:
    void SetUp() override
    {
        // The chain must be up first because chainUrl() is needed below; if it didn't start, the
        // rest of the setup is skipped. After that the order follows the dependencies: transport,
        // its two users, the repository, then the page.
        ASSERT_NO_FATAL_FAILURE(GanacheChainFixture::SetUp());
        transport = std::make_shared<LossyTransport>(std::make_shared<chains::HttpJsonRpcTransport>(
            std::make_shared<chains::ChainHttp>(), chainUrl()));
        ethereum = std::make_shared<EthereumRepository>(transport);
        node = std::make_shared<EthereumSendNode>(transport);
        account = std::make_shared<test::FakeCurrentAccount>();
        repository = repositoryFor(TestPhrase);
        newPage();
    }

    // A send page opened anew: its flow starts on the form.
    void newPage()
    {
        // Only the flow is replaced. The repository and the record of unsettled transfers stay, so
        // a new page still knows about a broadcast that went unanswered on the previous one.
        bloc = std::make_unique<WalletSendEthereumBLoC>(repository);
        // Errors the flow doesn't handle itself are dropped here, because the tests judge the
        // outcome by the state.
        bloc->setUncaughtErrorHandler([](std::exception_ptr) {});
    }

    // Makes a repository for another wallet seed on the same chain, account and unsettled record.
    // It also replaces the fixture's seeds member, so after a call seeds means the source of the
    // newest repository and no longer that of an earlier one.
    std::shared_ptr<WalletSendEthereumRepository> repositoryFor(const QStringList &phrase)
    {
        seeds = std::make_shared<test::FakeSeedSource>(phrase, Password);
        return std::make_shared<WalletSendEthereumRepository>(ethereum, node, account, seeds, unsettled);
    }

    EthereumSendToken token() const
    {
        // The address is put in checksummed form because a test compares it as text with the one
        // ethers decodes. The 6 decimals decide how many digits of a token amount survive.
        return {chains::EthereumAddress::checksummed(chains::EthereumClient::parseAddress(tokenAddress())),
                QStringLiteral("QTT"), QStringLiteral("Quelt Test Token"), 6, std::nullopt};
    }

    UInt256 nonceOf(const QString &address)
    {
        return await(node->pendingNonce(chains::EthereumClient::parseAddress(address)));
    }
    UInt256 tokenBalance(const QString &owner)
    {
        return await(ethereum->getErc20Contract(tokenAddress())->balanceOf(chains::EthereumClient::parseAddress(owner)));
    }

    // Runs the form's Send and waits for the details.
    Details prepare(WalletSendEthereumBLoC &flow, const QString &amount, std::optional<EthereumSendToken> sent,
                    const QString &from = TestAddress)
    {
        // The recipient is fixed and matches the one in confirmOf(), so details from here can be
        // confirmed as they are.
        await(flow.dispatch(Send{amount, Recipient, from, sent, QStringLiteral("thanks")}));
        const auto *details = std::get_if<Details>(&flow.state());
        if (!details) {
            // A fatal assertion needs a function returning void, so this records the failure and
            // hands back empty details.
            ADD_FAILURE() << flow.stateText().toStdString();
            return {};
        }
        // Returned as a copy, since the state it is read from is replaced as soon as the flow
        // moves on.
        return *details;
    }
    // ganache executes a transaction of nonce 0 again when its bytes are
    // sent a second time, where a real node refuses them as known. Tests of
    // repeated broadcasts first spend the account's nonce 0, so that their
    // repeats meet the refusal a real node gives.
    void pastTheFirstNonce()
    {
        // An account that has already sent something needs no extra transfer, and the check for
        // nonce 1 below would not hold for it.
        if (nonceOf(TestAddress) != UInt256(0))
            return;
        const Details details = prepare(*bloc, QStringLiteral("0.001"), std::nullopt);
        confirmOn(*bloc, confirmOf(details));
        ASSERT_TRUE(std::holds_alternative<Success>(bloc->state())) << bloc->stateText().toStdString();
        ASSERT_EQ(nonceOf(TestAddress), UInt256(1));
        // The flow now stands on Success, so the test gets a fresh form.
        newPage();
    }

    // A failure that is not the flow's own is also re-thrown to the caller;
    // the state tells it here.
    static void confirmOn(WalletSendEthereumBLoC &flow, Confirm confirm)
    {
        // Only ChainError is swallowed. An exception of another type still leaves this helper and
        // fails the test.
        try {
            await(flow.dispatch(std::move(confirm)));
        } catch (const ChainError &) {
        }
    }
    // Carries over the quote, gas price text and balance the details showed, so what is confirmed
    // is what was on the screen. The sending address isn't taken from the details: a test that
    // prepared with another one has to pass it here too.
    static Confirm confirmOf(const Details &details, const QString &password = Password,
                             const QString &from = TestAddress)
    {
        return Confirm{password, from, details.amount, Recipient, details.quote, details.gasPrice,
                       details.ethBalance, details.token, details.comment};
    }

    std::shared_ptr<LossyTransport> transport;
    std::shared_ptr<EthereumRepository> ethereum;
    std::shared_ptr<EthereumSendNode> node;
    std::shared_ptr<test::FakeCurrentAccount> account;
    std::shared_ptr<test::FakeSeedSource> seeds;
    // Shared by each repository the fixture makes. googletest builds a new fixture object for each
    // test, so every test starts with an empty record.
    std::shared_ptr<UnsettledTransfers> unsettled = std::make_shared<UnsettledTransfers>();
    std::shared_ptr<WalletSendEthereumRepository> repository;
    std::unique_ptr<WalletSendEthereumBLoC> bloc;
};

// The amounts are typed as a user might type them. "0,25" uses a comma as the decimal mark and
// must arrive as 250,000,000,000,000,000 wei; "12.3456789" of a token with 6 decimals must arrive
// as 12,345,678 units, cut and not rounded up to 12,345,679.
TEST_F(SendEthereumChain, EtherAndTheTokenArriveSignedAsTheDetailsShowed)
{
    const struct {
        const char *name;
        std::optional<EthereumSendToken> token;
        QString amount;
        UInt256 arrives;
    } cases[] = {
        {"ether", std::nullopt, QStringLiteral("0,25"), UInt256(250'000'000'000'000'000ULL)},
        {"token", token(), QStringLiteral("12.3456789"), UInt256(12'345'678)}, // the 7th digit is cut
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newPage();
        // Balances and nonce are read anew in each round, because the round before has already
        // changed them.
        const UInt256 ethBefore = await(ethereum->getEthBalance(TestAddress));
        const UInt256 recipientEthBefore = await(ethereum->getEthBalance(Recipient));
        const UInt256 recipientTokensBefore = tokenBalance(Recipient);
        const UInt256 nonce = nonceOf(TestAddress);

        const Details details = prepare(*bloc, c.amount, c.token);
        EXPECT_FALSE(details.insufficientFunds());
        EXPECT_EQ(details.ethBalance, ethBefore);
        EXPECT_EQ(details.gasPrice, gasPriceText(details.quote.gasPrice));
        confirmOn(*bloc, confirmOf(details));
        const auto *success = std::get_if<Success>(&bloc->state());
        ASSERT_TRUE(success) << bloc->stateText().toStdString();

        // ethers reads the bytes we sent: our key, the shown gas price and limit.
        const QJsonObject decoded = test::runNodeScript(peerScript("decode.js"), {QStringLiteral("tx"), transport->broadcasts.last()});
        ASSERT_FALSE(decoded.contains("error")) << decoded.value("error").toString().toStdString();
        // Type 0 is a legacy transaction, with a single gas price instead of the fee caps of later
        // types.
        EXPECT_EQ(decoded.value("type").toInt(), 0);
        EXPECT_EQ(decoded.value("from").toString(), TestAddress);
        EXPECT_EQ(decoded.value("chainId").toString(), QString::number(ChainId));
        EXPECT_EQ(decoded.value("nonce").toInt(), nonce.convert_to<int>());
        EXPECT_EQ(decoded.value("gasPrice").toString(), chains::uint256::toDecimal(details.quote.gasPrice));
        EXPECT_EQ(decoded.value("gasLimit").toString(), chains::uint256::toDecimal(details.quote.gasLimit));
        // The hash shown to the user has to be the one ethers computes from the same bytes.
        EXPECT_EQ(decoded.value("hash").toString(), success->result);
        // A token transfer is a call to the contract that moves no ether. The recipient sits
        // inside the call data, so the arrival is checked through the token balance.
        if (c.token) {
            EXPECT_EQ(decoded.value("to").toString(), c.token->address);
            EXPECT_EQ(decoded.value("value").toString(), QStringLiteral("0"));
            EXPECT_EQ(tokenBalance(Recipient), recipientTokensBefore + c.arrives);
        } else {
            // ethers returns a checksummed address in mixed case, so it is lowered before the
            // comparison.
            EXPECT_EQ(decoded.value("to").toString().toLower(), Recipient);
            EXPECT_EQ(decoded.value("value").toString(), chains::uint256::toDecimal(c.arrives));
            EXPECT_EQ(await(ethereum->getEthBalance(Recipient)), recipientEthBefore + c.arrives);
        }
        // The estimate was exact, so the fee paid is the fee shown.
        const UInt256 spent = c.token ? UInt256(0) : c.arrives;
        // An ether transfer costs the sender the 0.25 ether and the fee. For a token only the fee
        // leaves the ether balance, so spent is zero there.
        EXPECT_EQ(await(ethereum->getEthBalance(TestAddress)), ethBefore - spent - details.fee());
        EXPECT_EQ(nonceOf(TestAddress), nonce + 1);
    }
}

TEST_F(SendEthereumChain, ADoubleConfirmSendsOneTransaction)
{
    const Details details = prepare(*bloc, QStringLiteral("0.01"), std::nullopt);
    const UInt256 nonce = nonceOf(TestAddress);
    const qsizetype broadcasts = transport->broadcasts.size();
    // Both confirmations are handed over before the event loop runs again, like two quick clicks
    // on the same button.
    bloc->add(confirmOf(details));
    bloc->add(confirmOf(details));
    ASSERT_TRUE(settles([this] { return std::holds_alternative<Success>(bloc->state()); })) << bloc->stateText().toStdString();
    bloc->add(confirmOf(details)); // a late click on the success screen
    EXPECT_EQ(transport->broadcasts.size(), broadcasts + 1);
    // One export means the second confirmation didn't even reach the seed; it was not merely
    // stopped at the broadcast.
    EXPECT_EQ(seeds->exports, 1);
    EXPECT_EQ(nonceOf(TestAddress), nonce + 1);
}

TEST_F(SendEthereumChain, BalanceMinusAmountEqualToTheFeeIsEnoughOneWeiLessIsNot)
{
    // Two fresh accounts funded with exactly amount + fee, and one wei less.
    const struct {
        const char *phrase;
        UInt256 short_;
        bool lands;
    } cases[] = {
        {"legal winner thank year wave sausage worth useful legal winner thank yellow", UInt256(0), true},
        {"letter advice cage absurd amount doctor acoustic avoid letter advice cage above", UInt256(1), false},
    };
    const UInt256 amount(1'000'000'000'000'000ULL); // 0.001 ether
    // Taken once, from the test account, to work out the funding. The fresh accounts must get the
    // same quote for the exact sums to mean anything, which is checked for each of them below.
    const EthereumFeeQuote quote = await(repository->feeEthereum(QStringLiteral("0.001"), TestAddress, Recipient));
    const crypto::SecureBytes funder = await(ethereum->getPrivateKeyBySeed(TestPhrase));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phrase);
        const QStringList phrase = QString::fromLatin1(c.phrase).split(u' ');
        const crypto::SecureBytes key = await(ethereum->getPrivateKeyBySeed(phrase));
        const QString fresh = chains::EthereumAddress::checksummed(chains::EthereumClient::addressOf(key.view()));
        chains::EthereumTransaction funding;
        funding.to = chains::EthereumClient::parseAddress(fresh);
        // If the quote were 21,000 gas at 2,000,000,000 wei, the fee would be 42,000,000,000,000
        // wei. One account would then get 1,042,000,000,000,000 wei and the other one wei less.
        funding.value = amount + quote.fee() - c.short_;
        // The key is cloned because the funder has to sign again for the second account.
        await(ethereum->sendTransaction(funding, funder.clone()));

        // The repository needs this round's phrase: with the test phrase, the seed wouldn't belong
        // to the fresh sending address.
        WalletSendEthereumBLoC flow(repositoryFor(phrase));
        flow.setUncaughtErrorHandler([](std::exception_ptr) {});
        const Details details = prepare(flow, QStringLiteral("0.001"), std::nullopt, fresh);
        EXPECT_EQ(details.quote, quote);
        EXPECT_EQ(details.insufficientFunds(), !c.lands);
        // Sent anyway, the node agrees with the screen.
        confirmOn(flow, confirmOf(details, Password, fresh));
        if (c.lands) {
            EXPECT_TRUE(std::holds_alternative<Success>(flow.state())) << flow.stateText().toStdString();
            // Nothing may be left over, which shows that the boundary is exact and the fee wasn't
            // overestimated.
            EXPECT_EQ(await(ethereum->getEthBalance(fresh)), UInt256(0));
        } else {
            const auto *back = std::get_if<Details>(&flow.state());
            ASSERT_TRUE(back && back->error) << flow.stateText().toStdString();
            EXPECT_EQ(back->error->kind, SendErrorKind::other);
            EXPECT_EQ(nonceOf(fresh), UInt256(0));
            // A refusal is a clear answer from the node, unlike a lost one, so no transfer may
            // stay recorded as waiting to be settled.
            EXPECT_FALSE(unsettled->of(chains::EthereumClient::parseAddress(fresh)));
        }
    }
}

// Each row breaks one condition for unlocking and expects its own error kind. The details are
// prepared once: a failed confirmation must return to them with the same quote, so the next row
// can confirm again.
TEST_F(SendEthereumChain, TheWalletMustUnlockTheSendingAccountsSeed)
{
    const Details details = prepare(*bloc, QStringLiteral("0.01"), std::nullopt);
    const UInt256 nonce = nonceOf(TestAddress);
    const struct {
        const char *name;
        std::function<void(SendEthereumChain &)> arrange;
        QString password;
        SendErrorKind expected;
    } cases[] = {
        {"wrong password", [](SendEthereumChain &) {}, QStringLiteral("not it"), SendErrorKind::invalidPassword},
        {"no current account", [](SendEthereumChain &t) { t.account->present = false; }, Password,
         SendErrorKind::accountNotFound},
        {"a derived key's account", [](SendEthereumChain &t) { t.seeds->phrase.clear(); }, Password,
         SendErrorKind::seedNotFound},
        {"another seed", [](SendEthereumChain &t) {
             // A well-formed phrase, but its key belongs to another address than the sending
             // account.
             t.seeds->phrase = QStringLiteral("legal winner thank year wave sausage worth useful legal winner thank yellow").split(u' ');
         }, Password, SendErrorKind::unknownSeed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Account and phrase are restored before each row, so that a row fails only for the reason
        // it arranges itself.
        account->present = true;
        seeds->phrase = TestPhrase;
        c.arrange(*this);
        confirmOn(*bloc, confirmOf(details, c.password));
        const auto *back = std::get_if<Details>(&bloc->state());
        ASSERT_TRUE(back && back->error) << bloc->stateText().toStdString();
        EXPECT_EQ(back->error->kind, c.expected);
        EXPECT_EQ(back->quote, details.quote);
    }
    // None of the refused confirmations may have used up a nonce.
    EXPECT_EQ(nonceOf(TestAddress), nonce);
    // The right password then goes through.
    account->present = true;
    seeds->phrase = TestPhrase;
    // Confirms the details that the last failure left in the state, not the ones saved at the
    // start, so the screen has to be usable after errors.
    confirmOn(*bloc, confirmOf(std::get<Details>(bloc->state())));
    EXPECT_TRUE(std::holds_alternative<Success>(bloc->state())) << bloc->stateText().toStdString();
}

// Resending identical bytes is what prevents a double payment: they carry the same nonce, so the
// chain can execute them only once, whichever side of the connection lost the first attempt.
TEST_F(SendEthereumChain, AfterABroadcastWithoutAnswerTheSameBytesGoAgain)
{
    const struct {
        const char *name;
        LossyTransport::Loss loss;
    } cases[] = {{"the node took it", LossyTransport::Loss::answer}, {"it never arrived", LossyTransport::Loss::request}};
    pastTheFirstNonce();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newPage();
        const Details details = prepare(*bloc, QStringLiteral("0.02"), std::nullopt);
        const UInt256 nonce = nonceOf(TestAddress);
        const qsizetype first = transport->broadcasts.size();
        // Armed after the details are ready, so the confirmation below is the broadcast that gets
        // lost.
        transport->nextBroadcast = c.loss;
        confirmOn(*bloc, confirmOf(details));
        const auto *back = std::get_if<Details>(&bloc->state());
        ASSERT_TRUE(back && back->error) << bloc->stateText().toStdString();
        EXPECT_EQ(back->quote, details.quote);

        // The pointer refers to the flow's current state. confirmOf() copies what it needs before
        // the dispatch replaces that state, and back must not be used afterwards.
        confirmOn(*bloc, confirmOf(*back));
        const auto *success = std::get_if<Success>(&bloc->state());
        ASSERT_TRUE(success) << bloc->stateText().toStdString();
        // The lost attempt counts as well, because the transport records a broadcast before
        // dropping it.
        ASSERT_EQ(transport->broadcasts.size(), first + 2);
        EXPECT_EQ(transport->broadcasts[first + 1], transport->broadcasts[first]);
        const QByteArray raw = *chains::fromHexData(transport->broadcasts[first]);
        // In the row where the node already has the transaction, it refuses the repeat as known,
        // so the hash shown must still be that of the bytes first sent.
        EXPECT_EQ(success->result, chains::toHexData(chains::LegacyTransaction::hashOf(raw)));
        // One step in both rows: two broadcasts, one executed transaction.
        EXPECT_EQ(nonceOf(TestAddress), nonce + 1);
        // Once the retry succeeds the record is cleared; otherwise the next transfer would still
        // be treated as following an unsettled one.
        EXPECT_FALSE(unsettled->of(chains::EthereumClient::parseAddress(TestAddress)));
    }
}

// The user goes back after an unanswered broadcast and sends another amount.
// When the node took the first, the second follows it; when the first never
// arrived, the second takes its nonce, so that the first cannot land later.
TEST_F(SendEthereumChain, ANewTransferAfterAnUnansweredOneLandsBesideItOnlyIfTheNodeTookTheFirst)
{
    const UInt256 first(30'000'000'000'000'000ULL);  // 0.03
    const UInt256 second(40'000'000'000'000'000ULL); // 0.04
    const struct {
        const char *name;
        LossyTransport::Loss loss;
        bool firstLands;
    } cases[] = {
        {"the node took the first", LossyTransport::Loss::answer, true},
        {"the first never arrived", LossyTransport::Loss::request, false},
    };
    pastTheFirstNonce();
    // The unsettled record is looked up by the raw address bytes, not by the address text.
    const QByteArray sender = chains::EthereumClient::parseAddress(TestAddress);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        newPage();
        const Details firstDetails = prepare(*bloc, QStringLiteral("0.03"), std::nullopt);
        const UInt256 nonce = nonceOf(TestAddress);
        const UInt256 recipientBefore = await(ethereum->getEthBalance(Recipient));
        transport->nextBroadcast = c.loss;
        confirmOn(*bloc, confirmOf(firstDetails));
        ASSERT_TRUE(std::holds_alternative<Details>(bloc->state())) << bloc->stateText().toStdString();
        const QString firstRaw = transport->broadcasts.last();
        // The unanswered transfer must be on record now, since the second send depends on it to
        // choose its nonce.
        ASSERT_TRUE(unsettled->of(sender));

        // Goes back to the form in the same flow, as a user would, instead of opening a new page.
        await(bloc->dispatch(CancelConfirm{firstDetails.amount, std::nullopt, firstDetails.comment}));
        const Details secondDetails = prepare(*bloc, QStringLiteral("0.04"), std::nullopt);
        confirmOn(*bloc, confirmOf(secondDetails));
        const auto *success = std::get_if<Success>(&bloc->state());
        ASSERT_TRUE(success) << bloc->stateText().toStdString();
        ASSERT_NE(transport->broadcasts.last(), firstRaw);
        const QJsonObject decoded = test::runNodeScript(peerScript("decode.js"), {QStringLiteral("tx"), transport->broadcasts.last()});
        // With a starting nonce of 1, a first transfer that landed pushes the second to nonce 2
        // and the account to 3. If the first was lost, the second takes nonce 1 and the account
        // ends at 2.
        const int after = c.firstLands ? 1 : 0;
        EXPECT_EQ(decoded.value("nonce").toInt(), nonce.convert_to<int>() + after);
        EXPECT_EQ(decoded.value("hash").toString(), success->result);
        EXPECT_EQ(nonceOf(TestAddress), nonce + after + 1);
        // The recipient gains 0.07 ether when both land and 0.04 when only the second does.
        EXPECT_EQ(await(ethereum->getEthBalance(Recipient)), recipientBefore + (c.firstLands ? first : UInt256(0)) + second);
        // Asks the node for the first transaction by its hash, which confirms directly whether it
        // was taken and doesn't rely on balances alone.
        EXPECT_EQ(await(node->knows(chains::LegacyTransaction::hashOf(*chains::fromHexData(firstRaw)))), c.firstLands);
        EXPECT_FALSE(unsettled->of(sender));
    }
}

} // namespace
