// The Tron send flow end to end: the business-logic component over the send
// repository and the real Tron repository, against a loopback node with a
// resource model and receipts, on a fake clock. tronweb reads every
// broadcast transaction independently.

#include "ChainSettings.h"
#include "FakeTronNode.h"
#include "NodePeer.h"
#include "TronRepository.h"
#include "TronSendTestSupport.h"
#include "WalletSendTronBLoC.h"
#include "WalletSendTronRepository.h"

#include <gtest/gtest.h>

using namespace quelt;
using chains::UInt256;
using test::FakeTronNode;
using Kind = WalletSendTronError::Kind;

namespace {

// Takes transfers from the typed amount to the chain's receipt and checks what the user would see
// and what reached the node. A test adds events to the component, moves the fake clock until the
// state changes, then reads the state, the node's recorded requests and its pool. Preparation
// yields details holding an unsigned transaction, and confirming hands that transaction back with
// a password, so a confirmation needs an earlier preparation. Node scripts, balances and seeds are
// shared fixture state and must be set before the step that meets them. The closing test compares
// log texts without a node.
QJsonObject tronweb(const QByteArray &signedHex)
{
    return test::runNodeScript(QStringLiteral(QUELT_TRON_PEER_DIR "/signed.js"), {QString::fromLatin1(signedHex)});
}

// Six decimals, so "2.5" stands for 2'500'000 units.
const TronToken Usdt{test::TronUsdt, QStringLiteral("Tether USD"), QStringLiteral("USDT"), 6, std::nullopt};

class TronSendFlowTest : public ::testing::Test {
protected:
    TronSendFlowTest()
    {
        // 50 TRX in sun. The 600 free bandwidth covers the transfers sent here, so a plain TRX
        // transfer has a resource fee of 0 and shows the minimum of 100'000 sun.
        node.accounts[test::TronOwn] = {50'000'000, QJsonObject{{"freeNetLimit", 600}}};
        // One sun is enough for the node to answer this account as existing; without the entry the
        // creation fees of 1'100'000 sun would be added.
        node.accounts[test::TronRecipient] = {1, QJsonObject{{"freeNetLimit", 600}}};
        ChainSettings settings;
        settings.tronHost = node.url();
        tron = std::make_shared<TronRepository>(settings, QList<WhiteListTronToken>{}, nullptr, clock);
        // One fake fills both seed roles, so a test changes account, phrase and password in one
        // place.
        repository = std::make_shared<WalletSendTronRepository>(tron, seeds, seeds, clock);
        bloc = std::make_unique<WalletSendTronBLoC>(repository);
    }

    // The pointer looks into the component's current state and is null for another alternative. A
    // later event or clock step can replace that state, so copy what has to survive it.
    template <typename S>
    const S *as() const
    {
        return std::get_if<S>(&bloc->state());
    }
    template <typename S>
    bool reaches()
    {
        return test::advanceUntil(clock, [this] { return as<S>() != nullptr; });
    }

    // Prepares a transfer and waits for its details.
    DetailsWalletSendTronState prepare(const QString &amount, std::optional<TronToken> token = std::nullopt,
                                       const QString &to = test::TronRecipient)
    {
        // The comment adds nothing to the expected fees, although the node lists a memo fee of
        // 1'000'000 sun.
        bloc->add(SendWalletSendTronEvent{amount, to, test::TronOwn, token, QStringLiteral("for lunch")});
        EXPECT_TRUE(test::advanceUntil(clock, [this] {
            return as<DetailsWalletSendTronState>() || as<PreparingErrorWalletSendTronState>();
        }));
        // ASSERT macros cannot be used in a function that returns a value, so a failed preparation
        // is recorded here and the caller receives empty details.
        if (const auto *error = as<PreparingErrorWalletSendTronState>())
            ADD_FAILURE() << error->error.toString().toStdString();
        const auto *details = as<DetailsWalletSendTronState>();
        return details ? *details : DetailsWalletSendTronState{};
    }

    // Echoes what the details showed, including the unsigned transaction and the fee limit, so the
    // confirmed values are the displayed ones and not recomputed.
    ConfirmWalletSendTronEvent confirmOf(const DetailsWalletSendTronState &details, const QString &password)
    {
        return ConfirmWalletSendTronEvent{details.ownAddress,         password,           details.amount,
                                          details.destinationAddress, details.transactionRaw, details.feeLimit,
                                          details.token,              details.comment};
    }

    // Confirms and waits until the flow leaves the progress screen.
    void confirm(const DetailsWalletSendTronState &details, const QString &password)
    {
        bloc->add(confirmOf(details, password));
        // The flow starts from the details and returns to them on failure, so the state alone
        // cannot show that it ended; the component must also have stopped being busy. Success and
        // failure both satisfy this wait, and the caller has to tell them apart.
        EXPECT_TRUE(test::advanceUntil(clock, [this] {
            return !bloc->isBusy()
                && (as<SuccessWalletSendTronState>() || as<DetailsWalletSendTronState>());
        }));
    }

    // Empty both when the state is not the details and when the details carry no error, so a value
    // proves that the flow came back and said why.
    std::optional<WalletSendTronError> detailsError() const
    {
        const auto *details = as<DetailsWalletSendTronState>();
        return details ? details->error : std::nullopt;
    }

    // The order matters: the node reads the clock in its constructor, so the clock comes first,
    // and members are destroyed in reverse, which ends the component before the repositories, node
    // and clock it works with.
    FakeClock clock;
    FakeTronNode node{clock};
    std::shared_ptr<test::FakeTronSeeds> seeds = std::make_shared<test::FakeTronSeeds>();
    std::shared_ptr<TronRepository> tron;
    std::shared_ptr<WalletSendTronRepository> repository;
    std::unique_ptr<WalletSendTronBLoC> bloc;
};

TEST_F(TronSendFlowTest, ATrxTransferIsSignedOnceWithTheOwnKeyAndSucceedsOnItsReceipt)
{
    // The fake's head block stands still until headShift changes, so the time read here is still
    // the reference block's time during the preparation.
    const qint64 blockTime = node.headTime();
    const DetailsWalletSendTronState details = prepare(QStringLiteral("1,5"));
    EXPECT_EQ(details.fee, 100'000) << "a fee below 0.1 TRX shows as 0.1 TRX";
    EXPECT_EQ(details.feeLimit, details.fee);
    EXPECT_EQ(details.amount, QStringLiteral("1,5"));
    ASSERT_TRUE(details.transactionRaw);
    // Expiry counts from the reference block's time, within the network's 24 hours.
    EXPECT_EQ(details.transactionRaw->timestamp(), blockTime);
    EXPECT_EQ(details.transactionRaw->expiration(), blockTime + 86'400'000 - 60'000);

    // A wrong password goes back to the details with its error; nothing is sent.
    confirm(details, QStringLiteral("wrong"));
    ASSERT_TRUE(detailsError());
    EXPECT_EQ(detailsError()->kind, Kind::InvalidPassword);
    EXPECT_EQ(node.broadcasts().size(), 0);

    // Confirm pressed twice: the second press during the progress is ignored.
    bloc->add(confirmOf(*as<DetailsWalletSendTronState>(), seeds->password));
    // The progress state is in place as soon as add returns, so the second confirmation is sure to
    // arrive during the progress.
    ASSERT_TRUE(std::holds_alternative<ProcessWalletSendTronState>(bloc->state()));
    bloc->add(confirmOf(details, seeds->password));
    // With includeAfterPolls at 2, the first two receipt polls get an empty object and the third
    // gets the receipt, so success takes at least three.
    ASSERT_TRUE(reaches<SuccessWalletSendTronState>());
    // One export for the wrong password and one for the right one; a third would mean that the
    // second press had started signing too.
    EXPECT_EQ(seeds->exports, 2);
    ASSERT_EQ(node.broadcasts().size(), 1);
    // Success waited for the chain's receipt.
    EXPECT_GE(node.count("/wallet/gettransactioninfobyid"), 3);

    const QJsonObject seen = tronweb(node.broadcasts().first());
    ASSERT_FALSE(seen.contains("error")) << seen.value("error").toString().toStdString();
    // The id is worked out from the broadcast bytes by the script, so it confirms the id the flow
    // reported.
    EXPECT_EQ(seen.value("txID").toString(), as<SuccessWalletSendTronState>()->result);
    // The address recovered from the signature; a single entry shows one signature, made with the
    // sender's key.
    EXPECT_EQ(seen.value("recovered").toArray(), QJsonArray{test::TronOwn});
    EXPECT_EQ(seen.value("type").toString(), "TransferContract");
    EXPECT_EQ(seen.value("owner").toString(), test::TronOwn);
    EXPECT_EQ(seen.value("to").toString(), test::TronRecipient);
    EXPECT_EQ(seen.value("amount").toInteger(), 1'500'000);
    // The 100'000 in the details is for display: a plain TRX transfer carries no fee limit in its
    // bytes.
    EXPECT_EQ(seen.value("feeLimit").toInteger(), 0);
    EXPECT_EQ(seen.value("expiration").toInteger(), details.transactionRaw->expiration());
}

TEST_F(TronSendFlowTest, ATokenTransferIsSignedWithAFeeLimitForItsWholeEnergyAndFailsWhenItRunsOut)
{
    node.setTokenBalance(test::TronUsdt, test::TronOwn, 5'000'000);
    // The simulated call needs 14'650 energy and 10'000 is available, so 4'650 * 420 = 1'953'000
    // sun is the fee, while the limit covers the full 14'650 * 420 = 6'153'000.
    node.accounts[test::TronOwn].resources = QJsonObject{{"freeNetLimit", 600}, {"EnergyLimit", 10'000}};
    node.contractResult = QStringLiteral("OUT_OF_ENERGY");
    const qint64 before = clock.now().toMSecsSinceEpoch();
    const DetailsWalletSendTronState details = prepare(QStringLiteral("2.5"), Usdt);
    // Only the missing energy is charged; the limit covers all of it.
    EXPECT_EQ(details.fee, 4'650 * 420);
    EXPECT_EQ(details.feeLimit, 14'650 * 420);
    // The prepared transaction still holds 15'000 TRX as its limit, and the 6'153'000 sun from the
    // details replaces it on confirmation, as the broadcast shows below. Protobuf varints grow
    // with the value, 5 bytes for the first and 4 for the second, so the priced size is not below
    // the sent one.
    EXPECT_EQ(details.transactionRaw->feeLimit(), 15'000'000'000) << "priced with the largest limit";
    // Stamped by the local clock, expiring by the block's.
    EXPECT_GE(details.transactionRaw->timestamp(), before);
    EXPECT_LE(details.transactionRaw->timestamp(), clock.now().toMSecsSinceEpoch());
    EXPECT_EQ(details.transactionRaw->expiration(), node.headTime() + 86'400'000 - 60'000);

    confirm(details, seeds->password);
    ASSERT_TRUE(detailsError()) << bloc->stateText().toStdString();
    // The node accepts this broadcast; the failure comes later, from the result inside the
    // receipt, and that text becomes the error.
    EXPECT_EQ(detailsError()->kind, Kind::Transaction);
    EXPECT_EQ(detailsError()->toString(), QStringLiteral("OUT_OF_ENERGY"));

    ASSERT_EQ(node.broadcasts().size(), 1);
    const QJsonObject seen = tronweb(node.broadcasts().first());
    ASSERT_FALSE(seen.contains("error")) << seen.value("error").toString().toStdString();
    EXPECT_EQ(seen.value("type").toString(), "TriggerSmartContract");
    EXPECT_EQ(seen.value("contract").toString(), test::TronUsdt);
    EXPECT_EQ(seen.value("recovered").toArray(), QJsonArray{test::TronOwn});
    EXPECT_EQ(seen.value("feeLimit").toInteger(), 14'650 * 420);
    // Dropping the first byte, the network prefix, leaves the 20-byte address that contract
    // arguments use.
    const QByteArray recipient20 = chains::TronAddress::parse(test::TronRecipient)->mid(1);
    // The call data is the selector of transfer(address,uint256) and two 32-byte words: 24 zero
    // digits pad the 40 digits of the address to 64, then the amount follows as 2'500'000 units.
    EXPECT_EQ(seen.value("data").toString(),
              QStringLiteral("a9059cbb") + QString(24, u'0') + QString::fromLatin1(recipient20.toHex())
                  + QString::fromLatin1(chains::uint256::toWord(2'500'000).toHex()));

    // A fee above the energy's worth (a new recipient) is the limit itself.
    node.energyEstimate = 100;
    // With the recipient gone, both creation fees apply: 100'000 + 1'000'000. The 100 energy fits
    // in the 10'000 available and costs nothing, and its worth of 42'000 sun is below the fee, so
    // the fee becomes the limit.
    node.accounts.remove(test::TronRecipient);
    bloc->add(CancelConfirmWalletSendTronEvent{});
    const DetailsWalletSendTronState toNew = prepare(QStringLiteral("1"), Usdt);
    EXPECT_EQ(toNew.fee, 1'100'000);
    EXPECT_EQ(toNew.feeLimit, 1'100'000);
}

TEST_F(TronSendFlowTest, AfterALostOrRefusedBroadcastTheSameSignedBytesGoOutAgain)
{
    // Each broadcast takes one entry, and later ones are accepted normally. The first puts the
    // transaction in the pool without answering, the second is refused before the fake looks at
    // its pool, and the third then finds the id already there.
    node.broadcastScript = {FakeTronNode::Broadcast::AcceptSilently, FakeTronNode::Broadcast::Refuse};
    const DetailsWalletSendTronState details = prepare(QStringLiteral("1"));

    // The answer never comes: the transport gives up after 30 s.
    confirm(details, seeds->password);
    ASSERT_TRUE(detailsError());
    EXPECT_EQ(detailsError()->kind, Kind::Other);
    EXPECT_EQ(detailsError()->text,
              QStringLiteral("The Tron network cannot be reached. Check your connection and try again."));
    // The node's refusal shows its message (which nodes write in hex).
    const QString message = node.refusalMessage;
    // The plain text was kept above, so the comparison below passes only if the flow decodes the
    // hex.
    node.refusalMessage = QString::fromLatin1(message.toUtf8().toHex());
    confirm(details, seeds->password);
    ASSERT_TRUE(detailsError());
    EXPECT_EQ(detailsError()->kind, Kind::Transaction);
    EXPECT_EQ(detailsError()->toString(), message);
    // A retry still asks for the right password.
    confirm(details, QStringLiteral("wrong"));
    ASSERT_TRUE(detailsError());
    EXPECT_EQ(detailsError()->kind, Kind::InvalidPassword);
    // The count stays at two: the password is checked before the already signed bytes are sent
    // again.
    EXPECT_EQ(node.broadcasts().size(), 2);
    // The first broadcast had landed: the third meets a duplicate and the
    // flow waits for that transaction's receipt.
    confirm(details, seeds->password);
    ASSERT_TRUE(as<SuccessWalletSendTronState>()) << bloc->stateText().toStdString();
    const QList<QByteArray> sent = node.broadcasts();
    ASSERT_EQ(sent.size(), 3);
    // Equal bytes mean an equal transaction id, so the chain can include the transfer once at
    // most. Signing a newly prepared transaction for a retry would give another id and could pay
    // the recipient twice.
    EXPECT_EQ(sent[1], sent[0]);
    EXPECT_EQ(sent[2], sent[0]);
    EXPECT_EQ(node.pool.size(), 1);
    EXPECT_EQ(node.pool.begin().key(), as<SuccessWalletSendTronState>()->result);
}

TEST_F(TronSendFlowTest, BalancesMustCoverAmountAndFeeExactly)
{
    node.setTokenBalance(test::TronUsdt, test::TronOwn, 2'000'000);
    // The fee is the minimum of 100'000 sun in each case. For TRX it adds to the amount: 1'500'000
    // + 100'000 = 1'600'000. For the token the two balances are checked apart: 2.000001 is
    // 2'000'001 units against 2'000'000 held, and 99'999 sun cannot pay the fee even though the
    // token balance suffices.
    struct Case {
        const char *name;
        qint64 trx;
        const char *amount;
        std::optional<TronToken> token;
        bool enough;
    } cases[] = {
        {"TRX: amount + fee exactly", 1'600'000, "1,5", std::nullopt, true},
        {"TRX: one sun less", 1'599'999, "1,5", std::nullopt, false},
        {"token: all of it", 100'000, "2", Usdt, true},
        {"token: one unit more", 100'000, "2.000001", Usdt, false},
        {"token: TRX short of the fee", 99'999, "1", Usdt, false},
    };
    // Energy of 100'000 exceeds the 14'650 a token call needs, which keeps energy out of the fee.
    node.accounts[test::TronOwn].resources = QJsonObject{{"freeNetLimit", 600}, {"EnergyLimit", 100'000}};
    for (const Case &c : cases) {
        node.accounts[test::TronOwn].balance = c.trx;
        clock.advance(std::chrono::seconds(31)); // past the cached account
        bloc->add(SendWalletSendTronEvent{QString::fromUtf8(c.amount), test::TronRecipient, test::TronOwn, c.token, {}});
        ASSERT_TRUE(test::advanceUntil(clock, [this] {
            return as<DetailsWalletSendTronState>() || as<PreparingErrorWalletSendTronState>();
        })) << c.name;
        if (c.enough) {
            EXPECT_TRUE(as<DetailsWalletSendTronState>()) << c.name << ": " << bloc->stateText().toStdString();
        } else {
            const auto *error = as<PreparingErrorWalletSendTronState>();
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(error->error.kind, Kind::InsufficientFunds) << c.name;
        }
        // Closes this round before the next send; leftover details or an old error could satisfy
        // the next wait at once.
        bloc->add(EndSelectWalletSendTronEvent{});
    }
}

TEST_F(TronSendFlowTest, KeyAndPasswordFailuresReturnToTheDetailsWithoutSending)
{
    // A different phrase gives a different key, one that does not belong to the sending address.
    const QStringList foreignPhrase =
        QStringLiteral("tone dinner digital virtual quantum stereo silly tray student mean sort squeeze").split(u' ');
    // Each case spoils one thing in the fake. The password case changes what the fake expects, so
    // the same typed password is wrong for that round.
    struct Case {
        const char *name;
        std::function<void(test::FakeTronSeeds &)> arrange;
        Kind kind;
    } cases[] = {
        {"no current account", [](test::FakeTronSeeds &s) { s.hasAccount = false; }, Kind::AccountNotFound},
        {"no seed for the account's key", [](test::FakeTronSeeds &s) { s.hasSeed = false; }, Kind::SeedNotFound},
        {"wrong password", [](test::FakeTronSeeds &s) { s.password = QStringLiteral("other"); }, Kind::InvalidPassword},
        {"another phrase", [&](test::FakeTronSeeds &s) { s.words = foreignPhrase; }, Kind::UnknownSeed},
    };
    const DetailsWalletSendTronState details = prepare(QStringLiteral("1"));
    for (const Case &c : cases) {
        // The defaults are assigned into the existing object, not to the pointer, because the
        // repository shares that object and would not see a new one.
        test::FakeTronSeeds fresh;
        *seeds = fresh;
        c.arrange(*seeds);
        confirm(details, QStringLiteral("right horse"));
        ASSERT_TRUE(detailsError()) << c.name;
        EXPECT_EQ(detailsError()->kind, c.kind) << c.name;
        // The details keep what they showed, so the user can try again.
        EXPECT_EQ(as<DetailsWalletSendTronState>()->transactionRaw, details.transactionRaw) << c.name;
        EXPECT_EQ(as<DetailsWalletSendTronState>()->fee, details.fee) << c.name;
    }
    EXPECT_EQ(node.broadcasts().size(), 0);
}

TEST_F(TronSendFlowTest, BadInputAndOddNodeAnswersEndInErrorsNotInTransfers)
{
    // The huge amount is about 10^20 sun, beyond the 9.2 * 10^18 of a signed 64-bit number, and
    // has to end as insufficient funds instead of wrapping to a small value.
    struct Case {
        const char *name;
        const char *amount;
        QString to;
        Kind kind;
    } cases[] = {
        {"letters", "abc", test::TronRecipient, Kind::InvalidFormat},
        {"two separators", "1,000.5", test::TronRecipient, Kind::InvalidFormat},
        {"more TRX than there can be", "99999999999999", test::TronRecipient, Kind::InsufficientFunds},
        {"a recipient with a bad checksum", "1", QStringLiteral("TXYZopYRdj2D9XRtbG411XZZ3kM5VkAeBg"), Kind::Other},
    };
    for (const Case &c : cases) {
        bloc->add(SendWalletSendTronEvent{QString::fromUtf8(c.amount), c.to, test::TronOwn, {}, {}});
        ASSERT_TRUE(reaches<PreparingErrorWalletSendTronState>()) << c.name;
        EXPECT_EQ(as<PreparingErrorWalletSendTronState>()->error.kind, c.kind) << c.name;
        // The error state keeps the amount as typed, even when it could not be parsed.
        EXPECT_EQ(as<PreparingErrorWalletSendTronState>()->amount, QString::fromUtf8(c.amount)) << c.name;
        bloc->add(EndSelectWalletSendTronEvent{});
    }

    // A simulation the node refuses leaves the energy out of the fee.
    node.setTokenBalance(test::TronUsdt, test::TronOwn, 5'000'000);
    node.energyEstimate.reset();
    const DetailsWalletSendTronState token = prepare(QStringLiteral("1"), Usdt);
    // Bandwidth is covered and the energy is unknown, so the computed fee is 0 and the minimum of
    // 100'000 sun serves as both fee and limit.
    EXPECT_EQ(token.fee, 100'000);
    EXPECT_EQ(token.feeLimit, 100'000);

    // A broadcast answered with "Error" is shown with the node's text.
    node.broadcastScript = {FakeTronNode::Broadcast::Error};
    confirm(token, seeds->password);
    ASSERT_TRUE(detailsError());
    EXPECT_TRUE(detailsError()->toString().startsWith(QStringLiteral("TronRpcException: ")));
}

TEST_F(TronSendFlowTest, AnAcceptedBroadcastWithoutItsIdIsFollowedByTheIdOfTheSignedBytes)
{
    node.omitTransactionId = true;
    const DetailsWalletSendTronState details = prepare(QStringLiteral("1"));
    confirm(details, seeds->password);
    ASSERT_TRUE(as<SuccessWalletSendTronState>()) << bloc->stateText().toStdString();
    ASSERT_EQ(node.pool.size(), 1);
    // The pool is keyed by the SHA-256 of the raw data, so the flow must have derived the same id
    // from its own bytes.
    EXPECT_EQ(as<SuccessWalletSendTronState>()->result, node.pool.begin().key());
    EXPECT_GE(node.pool.begin()->polls, 3) << "its receipt was awaited";
}

TEST_F(TronSendFlowTest, OnePreparationAtATimeAndALateAnswerDoesNotLeaveTheTokenList)
{
    bloc->add(SendWalletSendTronEvent{QStringLiteral("1"), test::TronRecipient, test::TronOwn, {}, {}});
    bloc->add(SendWalletSendTronEvent{QStringLiteral("2"), test::TronRecipient, test::TronOwn, {}, {}});
    // Both sends were added before the clock moved. The second is dropped, not queued: the details
    // show the first amount and the head block was fetched once.
    ASSERT_TRUE(reaches<DetailsWalletSendTronState>());
    EXPECT_EQ(as<DetailsWalletSendTronState>()->amount, QStringLiteral("1"));
    EXPECT_EQ(node.count("/wallet/getnowblock"), 1);

    bloc->add(EndSelectWalletSendTronEvent{});
    // Makes the cached account stale, so the next preparation has to ask the node and is still
    // waiting when the token list opens.
    clock.advance(std::chrono::seconds(31));
    bloc->add(SendWalletSendTronEvent{QStringLiteral("1"), test::TronRecipient, test::TronOwn, {}, {}});
    bloc->add(StartSelectWalletSendTronEvent{{}, QStringLiteral("1"), {}});
    // Waits for the outdated preparation to end, so its answer has had the chance to replace the
    // list.
    test::advanceUntil(clock, [this] { return !bloc->isBusy(); });
    EXPECT_TRUE(as<SelectWalletSendTronState>()) << bloc->stateText().toStdString();
}

TEST_F(TronSendFlowTest, ATransactionTheChainNeverIncludesFailsOnceTheHeadPassesItsExpiry)
{
    // The broadcast is accepted and stays in the pool, but its receipt remains empty however often
    // it is polled.
    node.includeAfterPolls = -1;
    const DetailsWalletSendTronState details = prepare(QStringLiteral("1"));
    bloc->add(confirmOf(details, seeds->password));
    // Three empty answers alone are no failure; the flow stays in progress while the transaction
    // could still be included.
    ASSERT_TRUE(test::advanceUntil(clock, [this] { return node.count("/wallet/gettransactioninfobyid") >= 3; }));
    EXPECT_TRUE(std::holds_alternative<ProcessWalletSendTronState>(bloc->state()));
    // The expiry is the reference block's time plus 86'340'000 ms. Moving the head by 86'400'000
    // ms puts it one minute past that, after which the transaction can no longer be included.
    node.headShift = 86'400'000;
    ASSERT_TRUE(test::advanceUntil(clock, [this] { return !bloc->isBusy(); }));
    ASSERT_TRUE(detailsError());
    EXPECT_EQ(detailsError()->toString(), QStringLiteral("TRANSACTION_EXPIRED"));
}

} // namespace

// The flow's events and states in the log: each names its own member, the
// token by symbol and contract, and a confirmation never its password.
TEST(TronSendTexts, EventsAndStatesNameThemselvesAndNeverThePassword)
{
    const WalletSendTronError invalid = WalletSendTronError::of(Kind::InvalidFormat);
    // The inner braces fill the token, amount and comment that the states share; the error follows
    // as this state's own member.
    const PreparingErrorWalletSendTronState failed{{Usdt, QStringLiteral("x"), QStringLiteral("c")}, invalid};
    // The confirm case is built with a real password text, and its expected line has no password
    // field. Whole texts are compared, so printing it in some other form would fail as well.
    // Absent tokens, amounts, comments and transactions read as null.
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {unionText(WalletSendTronEvent(StartSelectWalletSendTronEvent{Usdt, QStringLiteral("1.5"), QStringLiteral("hi")})),
         "WalletSendTronEvent.startSelect(token: USDT(" + test::TronUsdt + "), amount: 1.5, comment: hi)"},
        {unionText(WalletSendTronEvent(EndSelectWalletSendTronEvent{})),
         QStringLiteral("WalletSendTronEvent.endSelect(token: null, amount: null, comment: null)")},
        {unionText(WalletSendTronEvent(
             SendWalletSendTronEvent{QStringLiteral("2"), test::TronRecipient, test::TronOwn, Usdt, std::nullopt})),
         "WalletSendTronEvent.send(amount: 2, destinationAddress: " + test::TronRecipient + ", fromAddress: "
             + test::TronOwn + ", token: USDT(" + test::TronUsdt + "), comment: null)"},
        {unionText(WalletSendTronState(SelectWalletSendTronState{std::nullopt, QStringLiteral("3"), std::nullopt})),
         QStringLiteral("WalletSendTronState.select(token: null, amount: 3, comment: null)")},
        {unionText(WalletSendTronState(failed)),
         "WalletSendTronState.preparingError(token: USDT(" + test::TronUsdt + "), amount: x, comment: c, error: "
             + invalid.toString() + ")"},
        {unionText(WalletSendTronEvent(ConfirmWalletSendTronEvent{test::TronOwn, QStringLiteral("hunter2"),
                                                                  QStringLiteral("4"), test::TronRecipient, nullptr,
                                                                  7, std::nullopt, QStringLiteral("c")})),
         "WalletSendTronEvent.confirm(ownAddress: " + test::TronOwn + ", amount: 4, destinationAddress: "
             + test::TronRecipient + ", transactionRaw: null, feeLimit: 7, token: null, comment: c)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text, c.expected);
}
