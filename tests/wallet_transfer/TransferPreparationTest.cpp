// The send sheet's preparation on the program's own core: the message is
// built as it will be sent (a page's body travels unchanged), run on the
// transaction executor against the sender's current state for its fee,
// and the balance is checked against the fee, the amount and a service fee
// paid in the native coin; an executor run that fails ends in its own
// state with the service fee, never with a made-up fee.
#include "TransferFixture.h"

#include <AbiHelpers.h>

namespace quelt::kestrom::transfer_test {
namespace {

class TransferPreparation : public TransferWithTokens {
protected:
    std::unique_ptr<TonWalletSendBloc> bloc(TonWalletSendBloc::Request request)
    {
        return std::make_unique<TonWalletSendBloc>(std::move(request), hub(), fees);
    }
    TonWalletSendState prepare(TonWalletSendBloc &sendBloc)
    {
        run(sendBloc.dispatch(TonWalletSendPrepareEvent{}));
        return sendBloc.state();
    }
    static Money ever(const char *minorUnits) { return Money::ofRegistered(MinorUnits(minorUnits), QStringLiteral("EVER")); }
    // The bag of cells a page would send to a token wallet: a TIP-3
    // transfer of `tokens` to `recipient`, as the token wallet builds it.
    std::string tokenTransferBody(const char *tokens, const walletcore::Address &owner)
    {
        const walletcore::Address recipient(QStringLiteral("0:") + QString(64, QLatin1Char('7')));
        const walletcore::InternalMessage prepared =
            run(tokenWallets.prepareTokenTransfer(BigInt::fromDecimal(tokens), recipient, owner, qlt.root));
        return prepared.body.toStdString();
    }
    BigInt executorFeesOf(const walletcore::Address &sender, TonWalletSendBloc &sendBloc) const
    {
        return executorFees(accountCells.at(sender.toRaw().toStdString()), sendBloc.message()->signFake());
    }

    const walletcore::Address destination{QStringLiteral("0:") + QString(64, QLatin1Char('e'))};
};

TEST_F(TransferPreparation, ANativeTransferIsReadyWithTheExecutorsFeeAndTheServiceFee)
{
    const Key key = Key::fromSeedByte(0x31);
    const walletcore::Address sender = deployEverWallet(key, "100000000000");
    active = addAccount(key, sender);
    auto sendBloc = bloc({sender, BigInt(2000000000), QStringLiteral("hi"), destination, std::nullopt, std::nullopt});
    EXPECT_EQ(sendBloc->stateText(), QStringLiteral("TonWalletSendState.loading()"));

    const TonWalletSendState state = prepare(*sendBloc);
    const auto *ready = std::get_if<TonWalletSendReadyToSend>(&state);
    ASSERT_TRUE(ready) << sendBloc->stateText().toStdString();
    EXPECT_GT(ready->fee, BigInt(0));
    EXPECT_EQ(ready->fee, executorFeesOf(sender, *sendBloc)) << "the executor's fee for this message and state";
    EXPECT_EQ(ready->queltFee, ever("10000000"));
    EXPECT_EQ(ready->queltFee.formatWithSymbol(), QStringLiteral("0.01 EVER"));

    const Decoded d = decode(sign(key, *sendBloc->message()));
    EXPECT_EQ(destinationOf(d.message0), destination.toRaw().toStdString());
    EXPECT_EQ(valueOf(d.message0), BigInt(2000000000));
    EXPECT_EQ(destinationOf(d.message1), kOtherRecipient.toStdString());
    EXPECT_EQ(valueOf(d.message1), BigInt(10000000));

    // Sent for real: the network pays out the transfer, then the fee, and
    // charges the estimate.
    const SignedMessage signedMessage = sign(key, *sendBloc->message());
    const PendingTransaction pending =
        run(tonWallets.sendUnawaited(sender, BigInt(2000000000), destination, signedMessage));
    Running<Transaction> waited(tonWallets.waitSending(sender, pending));
    for (int i = 0; i < 10 && !waited.done(); ++i) {
        clock.advance(2s);
        pump();
    }
    ASSERT_TRUE(waited.done() && !waited.failed()) << waited.errorText();
    EXPECT_EQ(waited.value().totalFees, ready->fee);
    ASSERT_EQ(waited.value().outMessages.size(), 2u);
    EXPECT_EQ(waited.value().outMessages[0].dst, destination);
    EXPECT_EQ(waited.value().outMessages[1].dst, walletcore::Address(kOtherRecipient));
    EXPECT_EQ(waited.value().outMessages[1].value, BigInt(10000000));

    // Closing disposes the prepared message.
    sendBloc->closeBloc();
    EXPECT_TRUE(sendBloc->message()->isDisposed());
    EXPECT_TRUE(sendBloc->isClosed());
}

// On a network whose fee recipient is unset nothing is paid to anyone: the
// call carries the transfer alone and the sheet shows no service fee.
TEST_F(TransferPreparation, WithoutAFeeRecipientATransferCarriesOneMessageAndNoServiceFee)
{
    WalletFeeService unset{hub(), [this] { return active; }, tokens, FeeRecipients::read({})};
    EXPECT_FALSE(unset.chargesFee());
    EXPECT_TRUE(unset.queltFeeEverMessage(BigInt(2000000000)).empty());
    const Key key = Key::fromSeedByte(0x35);
    const walletcore::Address sender = deployEverWallet(key, "100000000000");
    active = addAccount(key, sender);
    auto sendBloc = std::make_unique<TonWalletSendBloc>(
        TonWalletSendBloc::Request{sender, BigInt(2000000000), QStringLiteral("hi"), destination, std::nullopt,
                                   std::nullopt},
        hub(), unset);
    const TonWalletSendState state = prepare(*sendBloc);
    const auto *ready = std::get_if<TonWalletSendReadyToSend>(&state);
    ASSERT_TRUE(ready) << sendBloc->stateText().toStdString();
    EXPECT_EQ(ready->queltFee, ever("0"));
    EXPECT_EQ(ready->fee, executorFeesOf(sender, *sendBloc));

    const SignedMessage signedMessage = sign(key, *sendBloc->message());
    const PendingTransaction pending =
        run(tonWallets.sendUnawaited(sender, BigInt(2000000000), destination, signedMessage));
    Running<Transaction> waited(tonWallets.waitSending(sender, pending));
    for (int i = 0; i < 10 && !waited.done(); ++i) {
        clock.advance(2s);
        pump();
    }
    ASSERT_TRUE(waited.done() && !waited.failed()) << waited.errorText();
    ASSERT_EQ(waited.value().outMessages.size(), 1u);
    EXPECT_EQ(waited.value().outMessages[0].dst, destination);
    EXPECT_EQ(waited.value().outMessages[0].value, BigInt(2000000000));
    sendBloc->closeBloc();
}

// A sheet closed at any point of its preparation leaves nothing running
// that touches it; the prepared message is released with it.
TEST_F(TransferPreparation, ASheetGoneWhilePreparingLeavesNothingBehind)
{
    const Key key = Key::fromSeedByte(0x3c);
    const walletcore::Address sender = deployEverWallet(key, "100000000000");
    active = addAccount(key, sender);
    for (int steps = 0; steps < 12; ++steps) {
        SCOPED_TRACE(steps);
        auto sendBloc = bloc({sender, BigInt(1000000000), std::nullopt, destination, std::nullopt, std::nullopt});
        sendBloc->add(TonWalletSendPrepareEvent{});
        for (int i = 0; i < steps; ++i) {
            clock.advance(0ms);
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        if (steps % 2)
            sendBloc->closeBloc();
        sendBloc.reset();
        pump();
    }
    // The wallet still prepares.
    auto sendBloc = bloc({sender, BigInt(1000000000), std::nullopt, destination, std::nullopt, std::nullopt});
    EXPECT_TRUE(std::holds_alternative<TonWalletSendReadyToSend>(prepare(*sendBloc))) << sendBloc->stateText().toStdString();
}

// The native service fee is part of what the balance must exceed. The
// executor's fee depends on the balance near the limit (with send flag 3 a
// message the wallet cannot pay is dropped, and its forwarding fee with
// it), so the limit is found at the fee of a run at that balance.
TEST_F(TransferPreparation, TheBalanceMustExceedTheFeeTheAmountAndANativeServiceFee)
{
    const Key key = Key::fromSeedByte(0x32);
    const BigInt amount(3000000000);
    const MinorUnits serviceFee = 10000000;
    walletcore::Address sender = deployEverWallet(key, "100000000000");
    active = addAccount(key, sender);

    auto feeAt = [&](const MinorUnits &balance) -> std::pair<TonWalletSendState, QString> {
        run(tonWallets.unsubscribe(sender));
        sender = deployEverWallet(key, balance.str().c_str());
        auto sendBloc = bloc({sender, amount, std::nullopt, destination, std::nullopt, std::nullopt});
        const TonWalletSendState state = prepare(*sendBloc);
        EXPECT_EQ(tonWallets.walletsMap().at(sender).wallet->contractState().balance, toBigInt(balance));
        return {state, sendBloc->stateText()};
    };
    const auto [rich, richText] = feeAt(MinorUnits(100000000000LL));
    ASSERT_TRUE(std::holds_alternative<TonWalletSendReadyToSend>(rich)) << richText.toStdString();
    const MinorUnits fullFee = toMinorUnits(std::get<TonWalletSendReadyToSend>(rich).fee);
    const auto [near, nearText] = feeAt(fullFee + toMinorUnits(amount) + serviceFee);
    ASSERT_TRUE(std::holds_alternative<TonWalletSendReadyToSend>(near)) << nearText.toStdString();
    const BigInt fee = std::get<TonWalletSendReadyToSend>(near).fee;
    const MinorUnits limit = toMinorUnits(fee) + toMinorUnits(amount) + serviceFee;

    const struct {
        int offset;
        bool ready;
    } cases[] = {{0, false}, {-1, false}, {1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        const auto [state, text] = feeAt(limit + c.offset);
        if (c.ready) {
            ASSERT_TRUE(std::holds_alternative<TonWalletSendReadyToSend>(state)) << text.toStdString();
            EXPECT_EQ(std::get<TonWalletSendReadyToSend>(state).fee, fee);
        } else {
            const auto *error = std::get_if<TonWalletSendCalculatingError>(&state);
            ASSERT_TRUE(error) << text.toStdString();
            EXPECT_EQ(error->error, QStringLiteral("Insufficient fund"));
            EXPECT_EQ(error->fee, fee);
            EXPECT_FALSE(error->queltFee);
        }
    }
}

TEST_F(TransferPreparation, APagesTokenTransferIsEstimatedWithItsOwnBody)
{
    const Key key = Key::fromSeedByte(0x33);
    const walletcore::Address owner = tokenOwner(key);
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("2");
    const std::string body = tokenTransferBody("1000000000", owner);
    const auto payload = helpers::parseKnownPayload(core, body);
    ASSERT_TRUE(payload);
    ASSERT_EQ(payload->index(), walletcore::KnownPayloadMember::tokenOutgoingTransfer);

    auto sendBloc = bloc({owner, BigInt(500000000), std::nullopt, tokenWallet(), payload, body});
    const TonWalletSendState state = prepare(*sendBloc);
    const auto *ready = std::get_if<TonWalletSendReadyToSend>(&state);
    ASSERT_TRUE(ready) << sendBloc->stateText().toStdString();
    // One token at $2 is worth $0.002: the fee is $0.01 of it, in QLT.
    EXPECT_EQ(ready->queltFee, Money::ofRegistered(5000000, CurrencyKey::ofToken(qlt.root.toRaw())));
    EXPECT_EQ(ready->queltFee.formatWithSymbol(), QStringLiteral("0.005 QLT"));
    EXPECT_EQ(tokens.priceRequests, 1) << "the fee shown is the fee sent";
    EXPECT_EQ(ready->fee, executorFeesOf(owner, *sendBloc)) << "the estimate is of the message that is sent";

    const Decoded d = decode(sign(key, *sendBloc->message()));
    EXPECT_EQ(destinationOf(d.message0), tokenWallet().toRaw().toStdString());
    EXPECT_EQ(d.message0.body->hash(), Boc::fromBase64(body)->hash()) << "the page's own body";
    EXPECT_EQ(destinationOf(d.message1), tokenWallet().toRaw().toStdString()) << "the fee in tokens";
    const auto feePayload = helpers::parseKnownPayload(core, Boc::toBase64(d.message1.body));
    ASSERT_TRUE(feePayload);
    EXPECT_EQ(feePayload->get<walletcore::KnownPayloadMember::tokenOutgoingTransfer>().tokens, BigInt(5000000));
}

// A page's message that is no transfer of a listed token pays the native
// fee on the coins it attaches, and its body travels unchanged.
TEST_F(TransferPreparation, WhatIsNoListedTokenTransferPaysTheNativeFeeOnTheAttachedAmount)
{
    const Key key = Key::fromSeedByte(0x34);
    const walletcore::Address owner = tokenOwner(key, "50000000000");
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("2");
    const std::string tokenBody = tokenTransferBody("1000000000", owner);
    CellBuilder noise;
    noise.storeUint(0xDEADBEEF, 32).storeUint(12345, 64);
    const std::string unknownBody = Boc::toBase64(noise.build());

    const struct {
        const char *name;
        bool listed;
        walletcore::Address to;
        std::string body;
    } cases[] = {
        {"a token wallet of a token off the list", false, tokenWallet(), tokenBody},
        {"a token transfer to an ordinary address", true, destination, tokenBody},
        {"a body that is no known payload", true, tokenWallet(), unknownBody},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tokens.system.clear();
        if (c.listed)
            tokens.system[QStringLiteral("mainnet")] = {qlt};
        const auto payload = helpers::parseKnownPayload(core, c.body);
        auto sendBloc = bloc({owner, BigInt(20000000000), std::nullopt, c.to, payload, c.body});
        const TonWalletSendState state = prepare(*sendBloc);
        const auto *ready = std::get_if<TonWalletSendReadyToSend>(&state);
        ASSERT_TRUE(ready) << sendBloc->stateText().toStdString();
        EXPECT_EQ(ready->queltFee, ever("20000000")) << "a thousandth of 20 coins";
        EXPECT_EQ(ready->fee, executorFeesOf(owner, *sendBloc));
        const Decoded d = decode(sign(key, *sendBloc->message()));
        EXPECT_EQ(d.message0.body->hash(), Boc::fromBase64(c.body)->hash());
        EXPECT_EQ(destinationOf(d.message1), kOtherRecipient.toStdString());
        EXPECT_EQ(valueOf(d.message1), BigInt(20000000));
    }
}

// A sender of another wallet kind carries the same two messages in its own
// transfer; sent for real, the network's transaction pays out the transfer
// first, then the fee, and charges the estimated fee.
TEST_F(TransferPreparation, ATonStyleWalletCarriesTheTransferAndTheFeeInItsOwnTransfer)
{
    const Key key = Key::fromSeedByte(0x3a);
    TonWalletAsset asset;
    asset.publicKey = key.publicKey;
    asset.contract = walletcore::walletTypeOf(walletcore::WalletTypeMember::walletV4R2);
    asset.address = helpers::computeTonWalletAddress(core, key.publicKey, asset.contract, 0);
    network.setBalance(*StdAddress::parseRaw(asset.address.toRaw().toStdString()), BigInt::fromDecimal("50000000000"));
    run(tonWallets.updateSubscriptions({{asset, false}}));
    KeyAccount account;
    account.account.name = QStringLiteral("V4");
    account.account.tonWallet = asset;
    account.publicKey = key.publicKey;
    accounts.insert_or_assign(asset.address.toRaw(), account);
    active = account;

    const BigInt amount(2000000000);
    auto sendBloc = bloc({asset.address, amount, QStringLiteral("hi"), destination, std::nullopt, std::nullopt});
    const TonWalletSendState state = prepare(*sendBloc);
    const auto *ready = std::get_if<TonWalletSendReadyToSend>(&state);
    ASSERT_TRUE(ready) << sendBloc->stateText().toStdString();
    EXPECT_EQ(ready->queltFee, ever("10000000"));

    const SignedMessage signedMessage = sign(key, *sendBloc->message());
    const PendingTransaction pending = run(tonWallets.sendUnawaited(asset.address, amount, destination, signedMessage));
    Running<Transaction> waited(tonWallets.waitSending(asset.address, pending));
    for (int i = 0; i < 10 && !waited.done(); ++i) {
        clock.advance(2s);
        pump();
    }
    ASSERT_TRUE(waited.done());
    ASSERT_FALSE(waited.failed()) << waited.errorText();
    const Transaction &transaction = waited.value();
    EXPECT_FALSE(transaction.aborted);
    EXPECT_EQ(transaction.totalFees, ready->fee) << "the network charged the estimate";
    ASSERT_EQ(transaction.outMessages.size(), 2u);
    EXPECT_EQ(transaction.outMessages[0].dst, destination);
    EXPECT_EQ(transaction.outMessages[0].value, amount);
    EXPECT_EQ(transaction.outMessages[1].dst, walletcore::Address(kOtherRecipient));
    EXPECT_EQ(transaction.outMessages[1].value, BigInt(10000000));
}

TEST_F(TransferPreparation, AFailedExecutorRunNamesTheFailureAndCarriesTheServiceFee)
{
    const struct {
        const char *name;
        char seed;
        const char *balance;
        bool deployed;
        std::uint64_t timestamp;
        const char *error;
    } cases[] = {
        // Replay protection refuses a call older than the last one seen.
        {"a later call was seen", 0x61, "100000000000", true, std::uint64_t(kNow + 86400) * 1000,
         "not accepted by the contract"},
        {"the import cannot be paid", 0x62, "1000", false, 0, "cannot pay the import fee"},
        {"out of gas before accepting", 0x63, "1500000", true, 0, "not accepted by the contract (exit code -14)"},
        // Accepted, then out of gas: the transaction aborts, and an aborted
        // run offers no fee.
        {"out of gas after accepting", 0x64, "2500000", true, 0, "The transaction aborted (exit code -14"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Key key = Key::fromSeedByte(c.seed);
        const walletcore::Address sender =
            c.deployed ? deployEverWallet(key, c.balance, std::nullopt, c.timestamp) : undeployedEverWallet(key, c.balance);
        addAccount(key, sender);
        auto sendBloc = bloc({sender, BigInt(1000), std::nullopt, destination, std::nullopt, std::nullopt});
        const TonWalletSendState state = prepare(*sendBloc);
        const auto *failed = std::get_if<TonWalletSendEstimateFailed>(&state);
        ASSERT_TRUE(failed) << sendBloc->stateText().toStdString();
        EXPECT_TRUE(failed->error.contains(QString::fromLatin1(c.error))) << failed->error.toStdString();
        EXPECT_EQ(failed->queltFee, ever("10000000"));
        EXPECT_TRUE(sendBloc->stateText().startsWith(QStringLiteral("TonWalletSendState.estimateFailed(error: ")));
    }
}

TEST_F(TransferPreparation, FailuresBeforeTheEstimateEndWithTheirReason)
{
    const Key key = Key::fromSeedByte(0x37);
    const walletcore::Address owner = tokenOwner(key);
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    const std::string body = tokenTransferBody("1000000000", owner);
    const auto payload = helpers::parseKnownPayload(core, body);

    // No price for a listed token.
    auto unpriced = bloc({owner, BigInt(500000000), std::nullopt, tokenWallet(), payload, body});
    const auto noPrice = prepare(*unpriced);
    ASSERT_TRUE(std::holds_alternative<TonWalletSendCalculatingError>(noPrice)) << unpriced->stateText().toStdString();
    EXPECT_EQ(std::get<TonWalletSendCalculatingError>(noPrice).error, QStringLiteral("Error receive token currency"));

    // A sender that is none of the user's accounts, without an active one.
    const Key stranger = Key::fromSeedByte(0x38);
    const walletcore::Address strangerAddress = deployEverWallet(stranger, "100000000000");
    active.reset();
    auto unknown = bloc({strangerAddress, BigInt(1000), std::nullopt, destination, std::nullopt, std::nullopt});
    const auto unknownState = prepare(*unknown);
    ASSERT_TRUE(std::holds_alternative<TonWalletSendCalculatingError>(unknownState));
    EXPECT_EQ(std::get<TonWalletSendCalculatingError>(unknownState).error, QStringLiteral("Unknown sender"));

    // An amount no message can carry (coins are at most 120 bits wide).
    const Key big = Key::fromSeedByte(0x3b);
    const walletcore::Address bigSender = deployEverWallet(big, "100000000000");
    active = addAccount(big, bigSender);
    auto huge = bloc({bigSender, BigInt::fromDecimal("1361129467683753853853498429727072845824"), std::nullopt,
                      destination, std::nullopt, std::nullopt});
    const auto hugeState = prepare(*huge);
    ASSERT_TRUE(std::holds_alternative<TonWalletSendCalculatingError>(hugeState)) << huge->stateText().toStdString();
    EXPECT_FALSE(std::get<TonWalletSendCalculatingError>(hugeState).error.isEmpty());
    active.reset();

    // One of the user's accounts that the network does not have.
    const Key missing = Key::fromSeedByte(0x39);
    const walletcore::Address nowhere(QStringLiteral("0:") + QString(64, QLatin1Char('d')));
    addAccount(missing, nowhere);
    auto gone = bloc({nowhere, BigInt(1000), std::nullopt, destination, std::nullopt, std::nullopt});
    const auto goneState = prepare(*gone);
    ASSERT_TRUE(std::holds_alternative<TonWalletSendCalculatingError>(goneState)) << gone->stateText().toStdString();
    EXPECT_FALSE(std::get<TonWalletSendCalculatingError>(goneState).error.isEmpty());
}

} // namespace
} // namespace quelt::kestrom::transfer_test
