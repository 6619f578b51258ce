// The Ethereum send flow without a chain: amounts and their texts, the
// funds check of the details, the flow's states over a scripted repository,
// the repository over a scripted node, and the result's message text.

#include "Await.h"
#include "ChainError.h"
#include "ChainKeys.h"
#include "EthereumRepository.h"
#include "EthereumSendAmounts.h"
#include "LegacyTransaction.h"
#include "SendEthereumFakes.h"
#include "WalletSendEthereumBLoC.h"
#include "WalletSendEthereumRepository.h"
#include "WalletSendResultEthereum.h"
#include "ScriptedSendRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>

using namespace quelt;
using namespace quelt::sendeth;
using chains::UInt256;
using test::await;

namespace {

// Runs the event loop until the condition holds (or 5 s pass).
bool settles(const std::function<bool()> &condition)
{
    // The condition is tested before the first turn of the event loop, so one that already holds
    // returns at once without running any events.
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Asked once more instead of assuming the loop ended well: a timeout gives false, and a
    // condition met during the last turn still counts.
    return condition();
}

// The result is dereferenced unchecked, so the literals passed in must be plain decimal numbers
// that fit 256 bits.
UInt256 wei(const char *decimal) { return *chains::uint256::fromDecimal(QString::fromLatin1(decimal)); }

// parseAmount gives the amount in the token's smallest unit, or nothing when it refuses the text.
// Surplus decimals are cut because rounding up would send more than was typed: "0.9999999" with 6
// decimals must give 999999, not 1000000.
TEST(SendEthereumAmounts, TypedTextsReadWithoutEverRoundingUp)
{
    struct Case {
        const char *text;
        int decimals;
        const char *expected; // nullptr: refused
    };
    // A single comma with no point is a decimal point, but two commas with no point, as in
    // "1,5,3", can be neither a decimal nor grouping and are refused. Zero is accepted here. The
    // last row has plain digits and no decimals to scale by, so its size alone is what gets it
    // refused.
    const Case cases[] = {
        {"1", 18, "1000000000000000000"},
        {"0.25", 18, "250000000000000000"},
        {"1,5", 18, "1500000000000000000"}, // the form's comma is a decimal point
        {"1,000.5", 6, "1000500000"},       // before a point, commas group digits
        {" 2. ", 6, "2000000"},
        {".5", 6, "500000"},
        {"0.000000000000000001", 18, "1"},
        {"0.0000000000000000019", 18, "1"}, // a 19th digit is cut, not rounded
        {"0.1234567", 6, "123456"},
        {"0.9999999", 6, "999999"},
        {"0", 18, "0"},
        {"", 18, nullptr},
        {"   ", 18, nullptr},
        {".", 18, nullptr},
        {"1,5,3", 18, nullptr},
        {"1.2.3", 18, nullptr},
        {"1e-7", 18, nullptr},
        {"-1", 18, nullptr},
        {"+1", 18, nullptr},
        {"0x10", 18, nullptr},
        {"١", 18, nullptr}, // a digit of another script
        {"1000000000000000000000000000000000000000000000000000000000000000000000000000000", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The texts must be read as UTF-8: the digit of another script takes two bytes, and
        // Latin-1 would turn it into two unrelated characters, so that row would no longer test
        // what it names.
        const auto parsed = parseAmount(QString::fromUtf8(c.text), c.decimals);
        if (!c.expected) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        // This stops the test before the dereference below when a text that should parse was
        // refused; the rows after it are then not run.
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(chains::uint256::toDecimal(*parsed), QString::fromLatin1(c.expected));
    }
}

// The two texts differ in exactness. etherText is a short decimal that may lose digits and turns
// to an exponent for small values (0.000021 stays plain, 0.0000001 becomes 1e-7), while
// gasPriceText keeps all 18 decimals. In the last row 123456789012345678901 wei ends in ...568 in
// the first and in ...5678901 in the second.
TEST(SendEthereumAmounts, EtherAndGasPriceTexts)
{
    const struct {
        const char *wei;
        const char *ether;
        const char *gasPrice;
    } cases[] = {
        {"1000000000", "1e-9", "0.000000001000000000"},          // 1 gwei
        {"21000000000000", "0.000021", "0.000021000000000000"},  // 21,000 gas at 1 gwei
        {"100000000000", "1e-7", "0.000000100000000000"},        // 100 gwei
        {"0", "0.0", "0.000000000000000000"},
        {"250000000000000000", "0.25", "0.250000000000000000"},
        {"12000000000000000000", "12.0", "12.000000000000000000"},
        {"1", "1e-18", "0.000000000000000001"},
        {"123456789012345678901", "123.45678901234568", "123.456789012345678901"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wei);
        EXPECT_EQ(etherText(wei(c.wei)), QString::fromLatin1(c.ether));
        EXPECT_EQ(gasPriceText(wei(c.wei)), QString::fromLatin1(c.gasPrice));
    }
}

// For ether the balance must cover amount plus fee, with equality being enough; for a token the
// amount is not paid in ether, so it is left out of the comparison.
TEST(SendEthereumAmounts, FundsAreEnoughExactlyWhenBalanceCoversAmountAndFee)
{
    const EthereumFeeQuote quote{UInt256(21000), UInt256(1'000'000'000)}; // fee 21,000 gwei
    // 21,000 gas at 1,000,000,000 wei is 21,000,000,000,000 wei, so the first row's balance is
    // 500,021,000,000,000,000 wei and the second row has one wei less.
    const UInt256 fee = quote.fee();
    // This must stay the wei value of the text "0.5" in the rows, because Details is given the
    // text and works out the amount from it.
    const UInt256 amount = wei("500000000000000000");
    // A balance below the amount has its own row because subtracting first, in unsigned numbers,
    // would wrap round to a huge remainder that seems to cover the fee. An ether amount that
    // cannot be read counts as insufficient, so the check does not pass on a text it could not
    // compare.
    const struct {
        const char *name;
        UInt256 balance;
        std::optional<EthereumSendToken> token;
        QString amount;
        bool insufficient;
    } cases[] = {
        {"balance - amount = fee", amount + fee, std::nullopt, QStringLiteral("0.5"), false},
        {"one wei less", amount + fee - 1, std::nullopt, QStringLiteral("0.5"), true},
        {"the whole balance as amount", amount, std::nullopt, QStringLiteral("0.5"), true},
        {"less than the amount", UInt256(1), std::nullopt, QStringLiteral("0.5"), true},
        {"token: only the fee counts", fee, EthereumSendToken{QStringLiteral("0xT"), QStringLiteral("QTT"), QStringLiteral("T"), 6, std::nullopt},
         QStringLiteral("1000000"), false},
        {"token: no ether", UInt256(0), EthereumSendToken{QStringLiteral("0xT"), QStringLiteral("QTT"), QStringLiteral("T"), 6, std::nullopt},
         QStringLiteral("1"), true},
        {"unreadable ether amount", amount + fee, std::nullopt, QStringLiteral("abc"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Details details;
        details.amount = c.amount;
        details.quote = quote;
        details.ethBalance = c.balance;
        details.token = c.token;
        EXPECT_EQ(details.insufficientFunds(), c.insufficient);
    }
}

// The tests drive the flow through events and look at three things: the bloc's current state, the
// texts of the states it passed through, and what reached the scripted repository. The repository
// is shared with the bloc, so a test can change its answers between two events.
class SendEthereumBloc : public ::testing::Test {
protected:
    void SetUp() override
    {
        repository = std::make_shared<test::ScriptedRepository>();
        bloc = std::make_unique<WalletSendEthereumBLoC>(repository);
        // Counts the errors the bloc reports here in addition to showing them in a state; the
        // tests use the count to tell the two kinds of failure apart.
        bloc->setUncaughtErrorHandler([this](std::exception_ptr) { ++uncaught; });
        // Connected after construction, so the initial state is not in the list: the first entry
        // is the first change an event causes.
        QObject::connect(bloc.get(), &BlocBase::stateChanged, [this] { states.push_back(bloc->stateText()); });
    }

    // Waits until the event's handler has finished, so the state can be checked right after. An
    // error the handler passes on would be thrown out of here; tests that expect one use add()
    // instead.
    void run(Event event) { await(bloc->dispatch(std::move(event))); }

    // Everything but the password, the sender and the destination is taken from the given details,
    // including the quote, so a test confirms exactly what was shown.
    Confirm confirmOf(const Details &details, const QString &password = QStringLiteral("pw")) const
    {
        return Confirm{password, Own, details.amount, Destination, details.quote, details.gasPrice,
                       details.ethBalance, details.token, details.comment};
    }

    const QString Own = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
    const QString Destination = QStringLiteral("0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a");
    const EthereumSendToken Token{QStringLiteral("0x5FbDB2315678afecb367f032d93F642f64180aa3"), QStringLiteral("QTT"),
                                  QStringLiteral("Quelt Test Token"), 6, std::nullopt};
    std::shared_ptr<test::ScriptedRepository> repository;
    std::unique_ptr<WalletSendEthereumBLoC> bloc;
    std::vector<QString> states;
    int uncaught = 0;
};

// The form's state takes its values from the event and not from what the bloc held before, so
// whoever sends EndSelect or CancelConfirm has to pass along the texts that should survive.
TEST_F(SendEthereumBloc, SelectingAndCancellingMoveBetweenFormAndList)
{
    EXPECT_EQ(bloc->stateText(), QStringLiteral("WalletSendEthereumState.initial(token: null, amount: null, comment: null)"));
    run(StartSelect{std::nullopt, QStringLiteral("1"), QStringLiteral("hi")});
    ASSERT_TRUE(std::holds_alternative<Select>(bloc->state()));
    // Leaving the list with its back action forgets amount and comment.
    run(EndSelect{std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(std::get<Initial>(bloc->state()), (Initial{std::nullopt, std::nullopt, std::nullopt}));
    run(StartSelect{std::nullopt, QStringLiteral("1"), QStringLiteral("hi")});
    run(EndSelect{Token, QStringLiteral("1"), QStringLiteral("hi")});
    EXPECT_EQ(std::get<Initial>(bloc->state()), (Initial{Token, QStringLiteral("1"), QStringLiteral("hi")}));
    // CancelConfirm takes the amount before the token, unlike the two selection events. It is
    // accepted on the form too, where its "2" replaces the "1" already there.
    run(CancelConfirm{QStringLiteral("2"), Token, QStringLiteral("c")});
    EXPECT_EQ(std::get<Initial>(bloc->state()), (Initial{Token, QStringLiteral("2"), QStringLiteral("c")}));
}

// Fee, gas price text and balance all come from the single preparation made for a Send, with the
// preparing state shown in between.
TEST_F(SendEthereumBloc, SendPreparesDetailsFromOneQuote)
{
    run(Send{QStringLiteral("0.5"), Destination, Own, std::nullopt, QStringLiteral("for lunch")});
    ASSERT_EQ(states.size(), 2u);
    EXPECT_TRUE(states[0].startsWith(QStringLiteral("WalletSendEthereumState.preparing(token: null, amount: 0.5")));
    const auto &details = std::get<Details>(bloc->state());
    EXPECT_EQ(details.quote, repository->quote);
    // The quote's price is 2,000,000,000 wei, shown below as 0.000000002 ether; at 21,000 gas that
    // makes 42,000,000,000,000 wei.
    EXPECT_EQ(details.fee(), UInt256(42'000'000'000'000ULL));
    EXPECT_EQ(details.gasPrice, QStringLiteral("0.000000002000000000"));
    EXPECT_EQ(details.ethBalance, repository->ethBalance);
    EXPECT_FALSE(details.error);
    // In this text the fee and the balance are in wei, while the amount stays as typed and the gas
    // price is in ether.
    EXPECT_EQ(states[1],
              QStringLiteral("WalletSendEthereumState.details(amount: 0.5, fee: 42000000000000, gasPrice: "
                             "0.000000002000000000, ethBalance: 1000000000000000000, token: null, comment: for "
                             "lunch, error: null)"));

    // Back on the form, a token this time.
    run(CancelConfirm{QStringLiteral("0.5"), std::nullopt, QStringLiteral("for lunch")});
    run(Send{QStringLiteral("7"), Destination, Own, Token, std::nullopt});
    // The repository notes a fee request as symbol and amount, which shows that the chosen token
    // reached the estimate.
    EXPECT_EQ(repository->feeCalls.back(), QStringLiteral("QTT 7"));
}

// A failed preparation must not cost the user the form: token, amount and comment come back
// unchanged beside the error, even an amount such as "1,5" that has not been normalised.
TEST_F(SendEthereumBloc, PreparationFailuresKeepTheFormTexts)
{
    // The flow's own exception keeps its kind and carries no message. A ChainError becomes the
    // kind "other" with its message and chain kind; the numeric code of the node's answer is not
    // carried over.
    const struct {
        const char *name;
        std::function<void()> fail;
        SendError expected;
    } cases[] = {
        {"amount", [] { throw WalletSendEthereumException(SendErrorKind::invalidFormat); },
         {SendErrorKind::invalidFormat, {}, std::nullopt}},
        {"node", [] { throw chains::ChainError(chains::ChainError::Kind::Rpc, QStringLiteral("insufficient funds for transfer"), -32000); },
         {SendErrorKind::other, QStringLiteral("insufficient funds for transfer"), chains::ChainError::Kind::Rpc}},
        {"address", [] { throw chains::ChainError(chains::ChainError::Kind::InvalidArgument, QStringLiteral("not an Ethereum address: 0xAb")); },
         {SendErrorKind::other, QStringLiteral("not an Ethereum address: 0xAb"), chains::ChainError::Kind::InvalidArgument}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        repository->failFee = c.fail;
        // From the second row on, this Send starts from the previous row's PreparingError, so the
        // loop also shows that a failed form can be sent again.
        run(Send{QStringLiteral("1,5"), Destination, Own, Token, QStringLiteral("note")});
        EXPECT_EQ(std::get<PreparingError>(bloc->state()),
                  (PreparingError{Token, QStringLiteral("1,5"), QStringLiteral("note"), c.expected}));
        EXPECT_FALSE(bloc->busy());
    }
    // Preparation failures are shown in the state and not reported, node failures included.
    // Confirming differs: there a node failure is also reported.
    EXPECT_EQ(uncaught, 0);
}

// The user agrees to the fee on the screen, so the confirmation has to carry that quote through to
// the transaction and must not fetch a newer one. The password may reach the repository but no
// text that could be logged.
TEST_F(SendEthereumBloc, ConfirmSendsWithTheShownQuoteAndSucceeds)
{
    run(Send{QStringLiteral("0.5"), Destination, Own, std::nullopt, QStringLiteral("c")});
    // A copy, since the bloc replaces its state while confirming and a reference into it would not
    // outlive that.
    const Details details = std::get<Details>(bloc->state());
    // The node's price moves after the details were shown.
    repository->quote = EthereumFeeQuote{UInt256(99999), UInt256(77)};
    // Drops the preparation's states, so that the two counted below are the confirmation's own.
    states.clear();
    run(confirmOf(details, QStringLiteral("secret")));
    ASSERT_EQ(repository->sent.size(), 1u);
    EXPECT_EQ(repository->sent[0].quote, details.quote);
    EXPECT_EQ(repository->sent[0].password, QStringLiteral("secret"));
    EXPECT_EQ(repository->sent[0].own, Own);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], QStringLiteral("WalletSendEthereumState.process()"));
    EXPECT_EQ(std::get<Success>(bloc->state()),
              (Success{QStringLiteral("0.5"), QStringLiteral("0xhash1"), std::nullopt, QStringLiteral("c")}));
    for (const QString &state : states)
        EXPECT_FALSE(state.contains(QStringLiteral("secret")));
    // Events have a log text as well, and Confirm is the one that carries the password.
    EXPECT_FALSE(unionText(Event(confirmOf(details, QStringLiteral("secret")))).contains(QStringLiteral("secret")));
}

// While a transfer is being sent, a second Confirm could pay twice, and a Send or CancelConfirm
// would take the screen away from a transfer still under way. The flow therefore drops them
// instead of queueing them: after the release there is still one send.
TEST_F(SendEthereumBloc, EventsDuringAConfirmationAreIgnored)
{
    run(Send{QStringLiteral("0.5"), Destination, Own, std::nullopt, std::nullopt});
    const Details details = std::get<Details>(bloc->state());
    // Keeps the send pending until release(), which holds the flow in Process for as long as the
    // test needs.
    repository->holdSends = true;
    // add() does not wait for the handler, yet Process is already set when it returns. That leaves
    // no gap in which a second tap could slip through.
    bloc->add(confirmOf(details));
    ASSERT_TRUE(std::holds_alternative<Process>(bloc->state()));
    bloc->add(confirmOf(details));
    bloc->add(Send{QStringLiteral("0.5"), Destination, Own, std::nullopt, std::nullopt});
    bloc->add(CancelConfirm{QStringLiteral("0.5"), std::nullopt, std::nullopt});
    EXPECT_TRUE(std::holds_alternative<Process>(bloc->state()));
    repository->release();
    // The released send may need turns of the event loop before its result arrives, so the state
    // is waited for and not read at once.
    ASSERT_TRUE(settles([this] { return std::holds_alternative<Success>(bloc->state()); }));
    EXPECT_EQ(repository->sent.size(), 1u);
    // The one fee request belongs to the Send that opened the test; the Send dropped during
    // Process asked for nothing.
    EXPECT_EQ(repository->feeCalls.size(), 1u);
    // Once it is over, a late Confirm on the success screen sends nothing either.
    run(confirmOf(details));
    EXPECT_EQ(repository->sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<Success>(bloc->state()));
}

TEST_F(SendEthereumBloc, AFailedConfirmationReturnsToTheDetailsWithTheError)
{
    run(Send{QStringLiteral("0.5"), Destination, Own, std::nullopt, QStringLiteral("c")});
    const Details details = std::get<Details>(bloc->state());
    // A wrong password or an unknown seed is for the user to resolve and appears in the details
    // alone. A node failure appears there and also goes to the uncaught error handler.
    const struct {
        const char *name;
        std::function<void()> fail;
        SendError expected;
        bool reported;
    } cases[] = {
        {"password", [] { throw WalletSendEthereumException(SendErrorKind::invalidPassword); },
         {SendErrorKind::invalidPassword, {}, std::nullopt}, false},
        {"seed", [] { throw WalletSendEthereumException(SendErrorKind::unknownSeed); },
         {SendErrorKind::unknownSeed, {}, std::nullopt}, false},
        {"node", [] { throw chains::ChainError(chains::ChainError::Kind::Timeout, QStringLiteral("timed out")); },
         {SendErrorKind::other, QStringLiteral("timed out"), chains::ChainError::Kind::Timeout}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The counter runs on over all rows, so each row compares against its value at the start.
        const int before = uncaught;
        repository->failSend = c.fail;
        // add() is used and not run(), because the bloc also passes a node failure on to the
        // caller of dispatch, and run() would throw it into the test.
        bloc->add(confirmOf(details));
        ASSERT_TRUE(settles([this] { return std::holds_alternative<Details>(bloc->state()); }));
        // The error is the sole difference allowed: the quote, balance and texts must be those the
        // user saw. As the bloc still holds the previous row's error at this point, this also
        // checks that a new error replaces the old one.
        Details expected = details;
        expected.error = c.expected;
        EXPECT_EQ(std::get<Details>(bloc->state()), expected);
        EXPECT_EQ(uncaught - before, c.reported ? 1 : 0);
        EXPECT_FALSE(bloc->busy());
    }
    // The button works again: the same details confirm anew.
    repository->failSend = nullptr;
    run(confirmOf(std::get<Details>(bloc->state())));
    EXPECT_TRUE(std::holds_alternative<Success>(bloc->state()));
    // Three refused attempts and the final one: the scripted repository records a send before it
    // fails.
    EXPECT_EQ(repository->sent.size(), 4u);
}

// A node as a script: each JSON-RPC method answers what the test set, or
// times out when it is unanswered; a broadcast answers its bytes' hash.
// Every request is kept as its method and first parameter.
class ScriptedNode final : public chains::IJsonRpcTransport {
public:
    // These answers fit together: 0x5208 is 21,000 gas and 0x77359400 is 2,000,000,000 wei, a fee
    // of 42,000,000,000,000 wei, and the balance is 10^18 wei, or 1 ether, which covers the 0.5
    // sent below. The count of 7 and the network 1337 return in the expected transaction.
    QHash<QString, QJsonValue> results{
        {QStringLiteral("eth_estimateGas"), QStringLiteral("0x5208")},
        {QStringLiteral("eth_gasPrice"), QStringLiteral("0x77359400")},
        {QStringLiteral("eth_getBalance"), QStringLiteral("0xde0b6b3a7640000")},
        {QStringLiteral("eth_getTransactionCount"), QStringLiteral("0x7")},
        {QStringLiteral("net_version"), QStringLiteral("1337")},
    };
    // Takes precedence over results, so a method listed in both still times out.
    QSet<QString> unanswered;
    std::vector<std::string> requests;

    bool asked(const QString &method) const
    {
        return std::any_of(requests.cbegin(), requests.cend(), [&method](const std::string &request) {
            return QString::fromStdString(request).section(u' ', 0, 0) == method;
        });
    }

    QCoro::Task<QJsonObject> post(QJsonObject body) override
    {
        const QString method = body.value("method").toString();
        const QJsonArray params = body.value("params").toArray();
        // Recorded before the timeout is decided, so a request that gets no answer is still in the
        // list. Trimming removes the space left when the first parameter is absent or not a
        // string, as with a call that passes an object.
        requests.push_back((method + u' ' + params.at(0).toString()).trimmed().toStdString());
        if (unanswered.contains(method))
            throw chains::ChainError(chains::ChainError::Kind::Timeout, QStringLiteral("no answer in time"));
        // A method without a scripted answer gets a null result here, not an error.
        QJsonValue result = results.value(method);
        if (method == QLatin1String("eth_sendRawTransaction"))
            result = chains::toHexData(chains::LegacyTransaction::hashOf(*chains::fromHexData(params.at(0).toString())));
        co_return QJsonObject{{"jsonrpc", "2.0"}, {"id", body.value("id")}, {"result", result}};
    }
};

// A transfer whose broadcast went unanswered is on record when the user
// sends a different one: the node is asked about it before anything new is
// signed, and its answer decides the new transfer's nonce.
TEST(SendEthereumUnsettled, ADifferentTransferAsksTheNodeAboutTheUnsettledOneFirst)
{
    // This is a widely published test phrase, and the address below is the first Ethereum address
    // usually derived from it, so the two have to be changed together.
    const QStringList phrase =
        QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about")
            .split(u' ');
    const QString own = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
    const QString destination = QStringLiteral("0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a");
    const QString password = QStringLiteral("pw");
    // Unsettled transfers are kept by sender, under the address's raw bytes and not its text.
    const QByteArray sender = chains::EthereumClient::parseAddress(own);
    // Nonce 5 is deliberately not the node's count of 7, so the nonce of the new transfer tells
    // which of the two it was taken from.
    const UnsettledTransfers::Transfer earlier{QStringLiteral("an earlier transfer"), QByteArray("earlier bytes"),
                                               QByteArray(32, '\xab'), UInt256(5)};
    // If the node has the earlier transfer, nonce 5 is taken and the node's count gives 7. If it
    // does not, the new transfer reuses 5, and since Ethereum accepts one transaction per sender
    // and nonce, at most one of the two can ever go through. Without an answer neither choice is
    // known to be right, so nothing is sent.
    const struct {
        const char *name;
        QJsonValue found; // the node's transaction lookup; undefined: no answer
        std::optional<int> nonce; // of the new transfer; none: nothing is sent
    } cases[] = {
        {"the node has it", QJsonObject{{"hash", chains::toHexData(earlier.hash)}}, 7},
        {"the node does not have it", QJsonValue::Null, 5},
        {"the node does not answer", QJsonValue::Undefined, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto node = std::make_shared<ScriptedNode>();
        if (c.found.isUndefined())
            node->unanswered << QStringLiteral("eth_getTransactionByHash");
        else
            node->results.insert(QStringLiteral("eth_getTransactionByHash"), c.found);
        auto unsettled = std::make_shared<UnsettledTransfers>();
        unsettled->keep(sender, earlier);
        // Both clients talk to the same node, so their requests land in one list in the order they
        // were made; the checks on the first and last request depend on that.
        auto repository = std::make_shared<WalletSendEthereumRepository>(
            std::make_shared<EthereumRepository>(node), std::make_shared<EthereumSendNode>(node),
            std::make_shared<test::FakeCurrentAccount>(), std::make_shared<test::FakeSeedSource>(phrase, password),
            unsettled);
        WalletSendEthereumBLoC flow(repository);

        await(flow.dispatch(Send{QStringLiteral("0.5"), destination, own, std::nullopt, std::nullopt}));
        const Details details = std::get<Details>(flow.state());
        // Drops what the preparation asked, so that the first entry is the first request of the
        // confirmation.
        node->requests.clear();
        bool passedOn = false; // the node's failures also reach the caller
        try {
            await(flow.dispatch(Confirm{password, own, details.amount, destination, details.quote, details.gasPrice,
                                        details.ethBalance, details.token, details.comment}));
        } catch (const chains::ChainError &) {
            passedOn = true;
        }
        // The error reaches the caller exactly in the row where nothing may be sent.
        EXPECT_EQ(passedOn, !c.nonce);
        const std::string lookup = "eth_getTransactionByHash " + chains::toHexData(earlier.hash).toStdString();
        ASSERT_FALSE(node->requests.empty());
        EXPECT_EQ(node->requests.front(), lookup);

        if (!c.nonce) {
            // The lookup must be the sole request: no nonce was asked for and nothing was
            // broadcast.
            EXPECT_EQ(node->requests, std::vector<std::string>{lookup});
            const auto *back = std::get_if<Details>(&flow.state());
            ASSERT_TRUE(back && back->error) << flow.stateText().toStdString();
            EXPECT_EQ(*back->error, (SendError{SendErrorKind::other, QStringLiteral("no answer in time"),
                                                 chains::ChainError::Kind::Timeout}));
            // The record has to survive the failure, hash and bytes included, or the next attempt
            // would no longer know there is a transfer to ask about.
            const auto kept = unsettled->of(sender);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->hash, earlier.hash);
            EXPECT_EQ(kept->raw, earlier.raw);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Success>(flow.state())) << flow.stateText().toStdString();
        // Only the node's count gives a nonce other than the unsettled one.
        EXPECT_EQ(node->asked(QStringLiteral("eth_getTransactionCount")), *c.nonce != 5);
        // The expected transaction is built and signed here independently and compared as whole
        // bytes, so a difference in nonce, price, gas limit, recipient, value, key or chain fails
        // the test. This relies on signing being deterministic: the same fields and key give the
        // same bytes.
        chains::LegacyTransaction expected;
        expected.nonce = UInt256(*c.nonce);
        expected.gasPrice = details.quote.gasPrice;
        expected.gasLimit = details.quote.gasLimit;
        expected.to = chains::EthereumClient::parseAddress(destination);
        // 0.5 ether at 18 decimals.
        expected.value = UInt256(500'000'000'000'000'000ULL);
        // 1337 must match the scripted net_version, as the signature covers the chain. The key is
        // a temporary that lives until the end of this statement, so its view stays valid while
        // sign() runs.
        const QByteArray raw = expected.sign(chains::ChainKeys::ethereumPrivateKey(phrase).view(), 1337);
        EXPECT_EQ(node->requests.back(), "eth_sendRawTransaction " + chains::toHexData(raw).toStdString());
        // An answered broadcast leaves no record for the sender, neither of the earlier transfer
        // nor of the new one.
        EXPECT_FALSE(unsettled->of(sender));
    }
}

TEST(SendEthereumResult, MessageTextAndPicture)
{
    // A fixed time with one-digit day, month, hour, minute and second, so the expected text also
    // checks the leading zeros.
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5, 3));
    // No symbol means ether. The comment consists of white space alone, and the text below leaves
    // its line out altogether.
    WalletSendResultEthereum ether{QStringLiteral("0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a"), QStringLiteral("0.5"),
                                   std::nullopt, QStringLiteral("0xabc"), QStringLiteral("  \n "), std::nullopt};
    EXPECT_EQ(ether.text(at), QStringLiteral("Transfer sent to 0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a\nAmount: 0.5 "
                                             "ETH\nDate: 07.03.2026 / 09:05:03\nTransaction: 0xabc"));
    EXPECT_EQ(ether.tokenImageUrl(QStringLiteral("https://logos/blockchains/ethereum/")),
              QStringLiteral("https://logos/blockchains/ethereum/info/logo.png"));
    EXPECT_EQ(ether.symbolText(), QStringLiteral("ETH"));

    WalletSendResultEthereum token = ether;
    token.symbol = QStringLiteral("QTT");
    token.comment = QStringLiteral("thanks <b>");
    token.iconUrl = std::nullopt;
    // The comment goes in as typed: the message is plain text, so "<b>" is not escaped.
    EXPECT_EQ(token.text(at), QStringLiteral("Transfer sent to 0xb6716976a3ebe8d39aceb04372f22ff8e6802d7a\nAmount: 0.5 "
                                             "QTT\nDate: 07.03.2026 / 09:05:03\nTransaction: 0xabc\nComment: thanks <b>"));
    // Ether's picture is built from the base address, but a token without an icon address of its
    // own gets none, not ether's logo by mistake.
    EXPECT_EQ(token.tokenImageUrl(QStringLiteral("https://logos/")), std::nullopt);
}

// The flow's events and states in the log: each names its own member and
// prints the token it carries.
TEST(SendEthereumTexts, FormEventsAndStatesNameThemselves)
{
    const EthereumSendToken token{QStringLiteral("0xT"), QStringLiteral("QTT"), QStringLiteral("T"), 6, std::nullopt};
    const SendError error{SendErrorKind::invalidFormat, {}, std::nullopt};
    // The expected texts take the token and the error from their own toString(), so this test
    // fixes the member names, the order of the fields and "null" for absent values, but not how a
    // token or an error is printed.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {unionText(Event(StartSelect{token, QStringLiteral("1"), QStringLiteral("hi")})),
         "WalletSendEthereumEvent.startSelect(token: " + token.toString() + ", amount: 1, comment: hi)"},
        {unionText(Event(Send{QStringLiteral("2"), QStringLiteral("0xB"), QStringLiteral("0xA"), std::nullopt,
                              QStringLiteral("c")})),
         QStringLiteral("WalletSendEthereumEvent.send(amount: 2, destinationAddress: 0xB, fromAddress: 0xA, "
                        "token: null, comment: c)")},
        {unionText(State(Select{token, std::nullopt, std::nullopt})),
         "WalletSendEthereumState.select(token: " + token.toString() + ", amount: null, comment: null)"},
        {unionText(State(PreparingError{std::nullopt, QStringLiteral("x"), std::nullopt, error})),
         "WalletSendEthereumState.preparingError(token: null, amount: x, comment: null, error: " + error.toString()
             + ")"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.expected);
}

} // namespace
