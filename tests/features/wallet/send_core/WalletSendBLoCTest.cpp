// The send flow over a scripted repository: the roads between the form,
// the choosers, the details and the outcome; one preparation and one send
// at a time; the outcome rules for coin, token and NFT transactions; the
// result reaching the opener after the popup went away; and no password in
// a printed event.
#include "WalletSendBLoC.h"

#include <transport/OneShot.h>

#include <gtest/gtest.h>

using namespace quelt;
using namespace quelt::walletsend;
using walletcore::transport::OneShot;

namespace {

const Currency kEver = Currency::withDecimals(QStringLiteral("EVER"), 9);
const QString kDestination = QStringLiteral("0:") + QString(64, QLatin1Char('d'));

Money ever(std::int64_t nano)
{
    return Money(nano, kEver);
}

Transaction transactionWith(int outMessages, bool aborted = false)
{
    Transaction t;
    t.id.hash = QStringLiteral("ab12");
    t.aborted = aborted;
    t.outMessages.resize(std::size_t(outMessages));
    return t;
}

TokenContractAsset qlt()
{
    TokenContractAsset token;
    token.symbol = QStringLiteral("QLT");
    token.name = QStringLiteral("Quelt Token");
    token.decimals = 6;
    token.address = Address(QStringLiteral("0:") + QString(64, QLatin1Char('7')));
    return token;
}

Nft nftNamed(const QString &name)
{
    return Nft{QStringLiteral("https://img.example/1.png"), Address(QStringLiteral("0:") + QString(64, u'9')), name};
}

// Each preparation and send waits on a gate the test opens.
class ScriptedRepository final : public IWalletSendEverRepository {
public:
    int prepares = 0;
    int sends = 0;
    QString lastPassword;
    std::shared_ptr<OneShot<WalletSendPrepareResult>> prepareGate = OneShot<WalletSendPrepareResult>::make();
    std::shared_ptr<OneShot<WalletSendNftPrepareResult>> nftGate = OneShot<WalletSendNftPrepareResult>::make();
    std::shared_ptr<OneShot<Transaction>> sendGate = OneShot<Transaction>::make();

    QString networkType() const override { return QStringLiteral("venom"); }
    QString nativeTokenIcon() const override { return QStringLiteral("assets/venom.svg"); }
    Address destination() const override { return Address(kDestination); }
    QCoro::Task<WalletSendPrepareResult> prepareTon(QString, QString) override
    {
        ++prepares;
        co_return co_await OneShot<WalletSendPrepareResult>::wait(prepareGate);
    }
    QCoro::Task<WalletSendPrepareResult> prepareToken(QString, TokenContractAsset) override
    {
        ++prepares;
        co_return co_await OneShot<WalletSendPrepareResult>::wait(prepareGate);
    }
    QCoro::Task<WalletSendNftPrepareResult> prepareNft(Nft) override
    {
        ++prepares;
        co_return co_await OneShot<WalletSendNftPrepareResult>::wait(nftGate);
    }
    QCoro::Task<Transaction> send(BigInt, QString password, Address, SharedUnsignedMessage) override
    {
        ++sends;
        lastPassword = password;
        co_return co_await OneShot<Transaction>::wait(sendGate);
    }
};

WalletSendPrepareResult prepared()
{
    return WalletSendPrepareResult{BigInt(1'500'000'000), BigInt(7'000'000), ever(1'500'000'000), ever(7'000'000),
                                   nullptr, Address(kDestination), kEver, Address(kDestination), ever(10'000'000)};
}

class WalletSendBLoCTest : public ::testing::Test {
protected:
    WalletSendBLoCTest()
    {
        bloc = std::make_unique<WalletSendBLoC>(repository);
        bloc->setUncaughtErrorHandler([this](std::exception_ptr) { ++uncaught; });
        bloc->setResultHandler([this](SharedWalletSendResult result) { results.push_back(result); });
    }

    event::ConfirmToken confirmToken(const QString &password = QStringLiteral("pw"))
    {
        return event::ConfirmToken{BigInt(1'500'000'000), ever(1'500'000'000), nullptr, Address(kDestination),
                                   password, std::nullopt, QStringLiteral("thanks")};
    }
    // The form, prepared and confirmed, waiting for the send.
    void confirmCoin()
    {
        bloc->add(event::SendToken{QStringLiteral("1.5"), std::nullopt, QStringLiteral("thanks")});
        repository->prepareGate->complete(prepared());
        ASSERT_TRUE(std::holds_alternative<state::DetailsTon>(bloc->state()));
        bloc->add(confirmToken());
        ASSERT_TRUE(std::holds_alternative<state::Process>(bloc->state()));
    }

    std::shared_ptr<ScriptedRepository> repository = std::make_shared<ScriptedRepository>();
    std::unique_ptr<WalletSendBLoC> bloc;
    std::vector<SharedWalletSendResult> results;
    int uncaught = 0;
};

TEST_F(WalletSendBLoCTest, ChoosersAndCancelsLeadBackToTheFormWithTheirValues)
{
    const Nft nft = nftNamed(QStringLiteral("Cat"));
    const NftCollection collection{QStringLiteral("c.png"), Address(QStringLiteral("0:") + QString(64, u'c')),
                                   QStringLiteral("Cats"), {nft}};
    struct Case {
        const char *name;
        WalletSendEvent event;
        WalletSendState expected;
    } cases[] = {
        {"token list opens", event::StartSelectToken{qlt(), "2", "hi"}, state::SelectToken{qlt(), "2", "hi"}},
        {"token chosen", event::EndSelectToken{qlt(), "2", "hi"},
         state::Initial{qlt(), std::nullopt, std::nullopt, QString("2"), QString("hi")}},
        {"native coin chosen", event::EndSelectToken{std::nullopt, "2", "hi"},
         state::Initial{std::nullopt, std::nullopt, std::nullopt, QString("2"), QString("hi")}},
        {"details left", event::CancelConfirmToken{qlt(), "1.5", "hi"},
         state::Initial{qlt(), std::nullopt, std::nullopt, QString("1.5"), QString("hi")}},
        {"collections open", event::StartSelectNftCollection{{collection}}, state::SelectNftCollection{{collection}}},
        {"collection opens", event::StartSelectNft{{collection}, collection}, state::SelectNft{{collection}, collection}},
        {"nft chosen", event::EndSelectNft{nft},
         state::Initial{std::nullopt, WalletTabItem::nft, nft, std::nullopt, std::nullopt}},
        {"nft choice abandoned", event::EndSelectNft{std::nullopt},
         state::Initial{std::nullopt, WalletTabItem::nft, std::nullopt, std::nullopt, std::nullopt}},
        {"nft details left", event::CancelConfirmNft{nft},
         state::Initial{std::nullopt, WalletTabItem::nft, nft, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A chosen NFT first, so an abandoned choice visibly clears it.
        bloc->add(event::EndSelectNft{nft});
        bloc->add(c.event);
        EXPECT_EQ(bloc->state(), c.expected) << unionText(bloc->state()).toStdString();
    }
}

TEST_F(WalletSendBLoCTest, CoinTransferRunsFromFormToSuccessAndHandsTheResultOnce)
{
    bloc->add(event::SendToken{QStringLiteral("1.5"), std::nullopt, QStringLiteral("thanks")});
    EXPECT_EQ(bloc->state(), WalletSendState(state::PreparingToken{std::nullopt, "1.5", "thanks"}));
    EXPECT_TRUE(bloc->isPreparing());
    repository->prepareGate->complete(prepared());
    const auto *details = std::get_if<state::DetailsTon>(&bloc->state());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->fees, BigInt(7'000'000));
    EXPECT_EQ(details->queltFeeMoney, ever(10'000'000));
    EXPECT_EQ(details->comment, QStringLiteral("thanks"));

    bloc->add(confirmToken(QStringLiteral("pw-1")));
    EXPECT_TRUE(std::holds_alternative<state::Process>(bloc->state()));
    EXPECT_EQ(repository->lastPassword, QStringLiteral("pw-1"));
    repository->sendGate->complete(transactionWith(2));

    const auto *success = std::get_if<state::SuccessToken>(&bloc->state());
    ASSERT_NE(success, nullptr);
    EXPECT_EQ(success->networkType, QStringLiteral("venom"));
    EXPECT_EQ(success->nativeTokenIcon, QStringLiteral("assets/venom.svg"));
    ASSERT_EQ(results.size(), 1u);
    const auto *result = dynamic_cast<const WalletSendResultEver *>(results.front().get());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->destination, Address(kDestination));
    EXPECT_EQ(result->amount, ever(1'500'000'000));
    EXPECT_EQ(result->comment, QStringLiteral("thanks"));
    EXPECT_EQ(uncaught, 0);
}

TEST_F(WalletSendBLoCTest, RepeatedTapsStartOnePreparationAndOneSend)
{
    bloc->add(event::SendToken{QStringLiteral("1.5"), std::nullopt, QString()});
    bloc->add(event::SendToken{QStringLiteral("1.5"), std::nullopt, QString()});
    bloc->add(event::SendNft{nftNamed("Cat")});
    EXPECT_EQ(repository->prepares, 1);
    repository->prepareGate->complete(prepared());

    bloc->add(confirmToken());
    bloc->add(confirmToken());
    EXPECT_EQ(repository->sends, 1);
    repository->sendGate->complete(transactionWith(1));
    // After the outcome nothing signs again, and the final state stays.
    bloc->add(confirmToken());
    bloc->add(event::EndSelectToken{std::nullopt, "1", ""});
    EXPECT_EQ(repository->sends, 1);
    EXPECT_TRUE(std::holds_alternative<state::Error>(bloc->state()));
}

TEST_F(WalletSendBLoCTest, OutcomeFollowsTheTransactionAndTheKindOfTransfer)
{
    struct Case {
        const char *name;
        bool nft;
        Transaction transaction;
        std::optional<QString> error; // none: success
    } cases[] = {
        {"coin, transfer and fee", false, transactionWith(2), std::nullopt},
        {"coin, more messages", false, transactionWith(3), std::nullopt},
        {"coin, one message", false, transactionWith(1), QStringLiteral("Error")},
        {"coin, no message", false, transactionWith(0), QStringLiteral("Error")},
        {"coin, aborted", false, transactionWith(2, true), QStringLiteral("Transaction aborted")},
        {"nft, no message", true, transactionWith(0), std::nullopt},
        {"nft, aborted", true, transactionWith(1, true), QStringLiteral("Transaction aborted")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        repository = std::make_shared<ScriptedRepository>();
        results.clear();
        bloc = std::make_unique<WalletSendBLoC>(repository);
        bloc->setResultHandler([this](SharedWalletSendResult result) { results.push_back(result); });
        if (c.nft) {
            bloc->add(event::ConfirmNft{nftNamed("Cat"), Address(kDestination), nullptr, BigInt(1), "pw"});
        } else {
            bloc->add(confirmToken());
        }
        repository->sendGate->complete(c.transaction);
        if (c.error) {
            const auto *error = std::get_if<state::Error>(&bloc->state());
            ASSERT_NE(error, nullptr) << unionText(bloc->state()).toStdString();
            EXPECT_EQ(error->error.message(), *c.error);
            EXPECT_TRUE(results.empty());
        } else {
            EXPECT_TRUE(c.nft ? std::holds_alternative<state::SuccessNft>(bloc->state())
                              : std::holds_alternative<state::SuccessToken>(bloc->state()))
                << unionText(bloc->state()).toStdString();
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results.front()->text(), bloc->result()->text());
        }
    }
}

TEST_F(WalletSendBLoCTest, FailuresShowTheirStateAndAreReportedOnward)
{
    bloc->add(event::SendToken{QStringLiteral("1.5"), qlt(), QStringLiteral("c")});
    repository->prepareGate->fail(std::make_exception_ptr(
        WalletSendException(WalletSendExceptionType::insufficientFunds, BigInt(17'000'000))));
    const auto *preparing = std::get_if<state::PreparingTokenError>(&bloc->state());
    ASSERT_NE(preparing, nullptr);
    EXPECT_EQ(preparing->token, qlt());
    EXPECT_EQ(preparing->amount, QStringLiteral("1.5"));
    EXPECT_EQ(preparing->error.formText(), QStringLiteral("Insufficient funds"));
    EXPECT_EQ(uncaught, 1);

    // The form stays usable: a second preparation runs.
    repository->prepareGate = OneShot<WalletSendPrepareResult>::make();
    bloc->add(event::SendToken{QStringLiteral("1"), std::nullopt, QString()});
    EXPECT_EQ(repository->prepares, 2);
    repository->prepareGate->complete(prepared());

    bloc->add(confirmToken(QStringLiteral("wrong")));
    repository->sendGate->fail(std::make_exception_ptr(std::runtime_error("Invalid password")));
    const auto *error = std::get_if<state::Error>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->error.message(), QStringLiteral("Invalid password"));
    EXPECT_EQ(uncaught, 2);
}

TEST_F(WalletSendBLoCTest, NftPreparationFailureNamesTheSimulationCodes)
{
    executor::TxTreeSimulationErrorItem first, second;
    first.error.code = 37;
    second.error.code = 60;
    bloc->add(event::SendNft{nftNamed("Cat")});
    EXPECT_EQ(bloc->state(), WalletSendState(state::PreparingNft{nftNamed("Cat")}));
    repository->nftGate->fail(std::make_exception_ptr(WalletSendException(
        WalletSendExceptionType::simulateTransactionError, std::vector<TxTreeSimulationErrorItem>{first, second})));
    const auto *error = std::get_if<state::PreparingNftError>(&bloc->state());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->error.formText(), QStringLiteral("Transaction simulation error: 37, 60"));
    EXPECT_EQ(toString(error->error.sendException()->type()),
              QStringLiteral("WalletSendExceptionType.simulateTransactionError"));
}

TEST_F(WalletSendBLoCTest, APopupClosedOrGoneMidSendStillHandsTheResultToTheOpener)
{
    for (const bool destroyed : {false, true}) {
        SCOPED_TRACE(destroyed ? "component destroyed" : "component closed");
        repository = std::make_shared<ScriptedRepository>();
        results.clear();
        bloc = std::make_unique<WalletSendBLoC>(repository);
        bloc->setResultHandler([this](SharedWalletSendResult result) { results.push_back(result); });
        confirmCoin();
        bloc->closeBloc();
        if (destroyed)
            bloc.reset();
        repository->sendGate->complete(transactionWith(2));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results.front()->text().contains(QStringLiteral("Transfer</a> sent to")));
        if (!destroyed) {
            EXPECT_TRUE(std::holds_alternative<state::Process>(bloc->state()));
        }
    }
}

TEST_F(WalletSendBLoCTest, PasswordsNeverAppearInPrintedEvents)
{
    const WalletSendEvent token = confirmToken(QStringLiteral("hunter2-secret"));
    const WalletSendEvent nft =
        event::ConfirmNft{nftNamed("Cat"), Address(kDestination), nullptr, BigInt(1), QStringLiteral("hunter2-secret")};
    for (const WalletSendEvent &e : {token, nft}) {
        const QString text = unionText(e);
        EXPECT_TRUE(text.startsWith(QStringLiteral("WalletSendEvent.confirm"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("hunter2"))) << text.toStdString();
    }
}

} // namespace
