// The fee service on the program's own core: a native transfer is one
// external "sendTransactionRaw" call with the transfer as "message0" and
// the fee as "message1" (flags 3 each), read back with the program's own
// ABI decoder; the fee goes to the network's recipient; an undeployed
// sender carries the state init of its key's EverWallet; the token fee is
// a token transfer from the sender's token wallet, bounded by its dollar
// worth and counted in the decimals registered for the token's root.
#include "TransferFixture.h"

#include <AbiHelpers.h>

namespace quelt::kestrom::transfer_test {
namespace {

using WalletFeeOnTheCore = TransferWithTokens;

TEST_F(WalletFeeOnTheCore, ANativeTransferCarriesItsTransferThenTheFeeToTheNetworksRecipient)
{
    const Key key = Key::fromSeedByte(0x21);
    const walletcore::Address destination(QStringLiteral("0:") + QString(64, QLatin1Char('e')));
    const struct {
        const char *networkType;
        const char *amount;
        const char *fee;
        const QString &recipient;
    } cases[] = {
        {"everscale", "5000000000", "10000000", kOtherRecipient},
        {"venom", "123456789012", "123456789", kVenomRecipient},
        {"custom", "2000000000000", "1000000000", kOtherRecipient},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.networkType);
        useNetwork(QString::fromLatin1(c.networkType), QStringLiteral("mainnet"));
        const walletcore::Address sender = undeployedEverWallet(key, "3000000000000");
        active = addAccount(key, sender);
        EXPECT_EQ(fees.queltAddress()->toRaw(), c.recipient);

        UnsignedMessage message = run(fees.prepareTon(BigInt::fromDecimal(c.amount), QStringLiteral("thanks"),
                                                      destination));
        const Decoded d = decode(sign(key, message));
        EXPECT_EQ(destinationOf(d.external), key.everWallet.toRaw());
        EXPECT_EQ(d.values.at("flags0"), "3");
        EXPECT_EQ(d.values.at("flags1"), "3");

        EXPECT_EQ(destinationOf(d.message0), destination.toRaw().toStdString()) << "message0 is the transfer";
        EXPECT_EQ(valueOf(d.message0), BigInt::fromDecimal(c.amount));
        EXPECT_FALSE(bounceOf(d.message0));
        const auto comment = walletcore::abi::AbiContract::parse(WalletFeeService::commentAbi())
                                 .decodeInput(d.message0.body, true);
        ASSERT_TRUE(comment);
        EXPECT_EQ(comment->values.at("comment"), "thanks");

        EXPECT_EQ(destinationOf(d.message1), c.recipient.toStdString()) << "message1 is the fee";
        EXPECT_EQ(valueOf(d.message1), BigInt::fromDecimal(c.fee));
        EXPECT_TRUE(bounceOf(d.message1));
        EXPECT_FALSE(d.message1.body && d.message1.body->bitLength() > 0);

        // Not deployed yet: the state init is the EverWallet of the key.
        ASSERT_TRUE(d.external.initCell);
        EXPECT_EQ(d.external.initCell->hash(), key.everWallet.id);
        run(tonWallets.unsubscribe(sender));
    }

    // Deployed: no state init; without a comment the transfer has no body.
    const walletcore::Address deployed = deployEverWallet(key, "5000000000");
    active = addAccount(key, deployed);
    UnsignedMessage message = run(fees.prepareTon(BigInt(1000), std::nullopt, destination));
    const Decoded d = decode(sign(key, message));
    EXPECT_FALSE(d.external.initCell);
    EXPECT_FALSE(d.message0.body && d.message0.body->bitLength() > 0);
    EXPECT_EQ(valueOf(d.message1), BigInt(10000000));
}

TEST_F(WalletFeeOnTheCore, TheStateInitIsTheEverWalletOfTheKeyWithTimestampZero)
{
    const Key key = Key::fromSeedByte(0x22);
    const CellRef init = Boc::fromBase64(WalletFeeService::initContractState(key.publicKey));
    EXPECT_EQ(init->hash(), key.everWallet.id);
    // The address the core computes for the key's EverWallet is the same.
    EXPECT_EQ(helpers::computeTonWalletAddress(core, key.publicKey,
                                               walletcore::walletTypeOf(walletcore::WalletTypeMember::everWallet), 0)
                  .toRaw()
                  .toStdString(),
              key.everWallet.toRaw());
}

TEST_F(WalletFeeOnTheCore, AListedTokensFeeIsATokenTransferFromTheSendersTokenWallet)
{
    const Key key = Key::fromSeedByte(0x23);
    const walletcore::Address owner = tokenOwner(key);
    const walletcore::Address tokenWallet = this->tokenWallet();
    tokens.system[QStringLiteral("mainnet")] = {qlt};
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("2");

    // $2 a token, 9 decimals: the Part's three amounts.
    const struct {
        const char *amount;
        const char *fee;
    } cases[] = {{"10000000000", "10000000"}, {"1000000000", "5000000"}, {"1000000000000", "500000000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.amount);
        EXPECT_EQ(run(fees.queltFeeToken(qlt, BigInt::fromDecimal(c.amount))), BigInt::fromDecimal(c.fee));
        const std::string text = run(fees.queltFeeTokenMessage(qlt, BigInt::fromDecimal(c.amount), tokenWallet));
        const auto message = walletcore::tlb::loadMessage(Boc::fromBase64(text));
        EXPECT_EQ(destinationOf(message), tokenWallet.toRaw().toStdString());
        EXPECT_TRUE(bounceOf(message));
        EXPECT_EQ(valueOf(message), BigInt(1000000000)) << "the attached amount";
        const auto payload = helpers::parseKnownPayload(core, Boc::toBase64(message.body));
        ASSERT_TRUE(payload);
        ASSERT_EQ(payload->index(), walletcore::KnownPayloadMember::tokenOutgoingTransfer);
        const auto &transfer = payload->get<walletcore::KnownPayloadMember::tokenOutgoingTransfer>();
        EXPECT_EQ(transfer.tokens, BigInt::fromDecimal(c.fee));
        EXPECT_EQ(transfer.to.index(), walletcore::ownerWallet);
        EXPECT_EQ(transfer.to.get<walletcore::ownerWallet>().toRaw(), kOtherRecipient);
    }
    EXPECT_EQ(run(fees.tokenContractAssetByTokenWalletAddress(tokenWallet)), qlt);
    Q_UNUSED(owner);

    // Another token with the same symbol registers "QLT" with no decimals:
    // the fee is still counted in the decimals of this token's root.
    CurrencyRegistry::instance().registerCurrency(Currency::withDecimals(QStringLiteral("QLT"), 0));
    EXPECT_EQ(run(fees.queltFeeToken(qlt, BigInt::fromDecimal("1000000000"))), BigInt(5000000));
}

TEST_F(WalletFeeOnTheCore, ATokenOffTheListPaysTheMinimumNativeFee)
{
    tokenOwner(Key::fromSeedByte(0x24));
    const walletcore::Address tokenWallet = this->tokenWallet();
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("2");
    for (const char *amount : {"0", "1000000000", "999999999999999999999999"}) {
        const auto message = walletcore::tlb::loadMessage(
            Boc::fromBase64(run(fees.queltFeeTokenMessage(qlt, BigInt::fromDecimal(amount), tokenWallet))));
        EXPECT_EQ(destinationOf(message), kOtherRecipient.toStdString()) << amount;
        EXPECT_EQ(valueOf(message), BigInt(10000000)) << amount;
    }
    EXPECT_FALSE(run(fees.tokenContractAssetByTokenWalletAddress(tokenWallet))) << "not on the list";
    EXPECT_EQ(tokens.priceRequests, 0) << "no price is asked for a native fee";
}

TEST_F(WalletFeeOnTheCore, WhatCannotPriceOrSendAFeeFailsWithItsReason)
{
    const Key key = Key::fromSeedByte(0x25);
    tokenOwner(key);
    const walletcore::Address tokenWallet = this->tokenWallet();
    tokens.system[QStringLiteral("mainnet")] = {qlt};

    auto failure = [&](auto task) -> std::string {
        try {
            run(std::move(task));
        } catch (const std::exception &error) {
            return error.what();
        }
        return "no failure";
    };
    const BigInt amount = BigInt::fromDecimal("1000000000");
    EXPECT_EQ(failure(fees.queltFeeToken(qlt, amount)), "Error receive token currency") << "no price";
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("two dollars");
    EXPECT_EQ(failure(fees.queltFeeToken(qlt, amount)), "The token's price is no number: \"two dollars\"");
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("0");
    EXPECT_EQ(failure(fees.queltFeeToken(qlt, amount)), "The token's price is not a positive number");
    tokens.prices[qlt.root.toRaw()] = QStringLiteral("2");

    TransferToken unregistered = qlt;
    unregistered.root = walletcore::Address(QStringLiteral("0:") + QString(64, QLatin1Char('c')));
    tokens.prices[unregistered.root.toRaw()] = QStringLiteral("2");
    EXPECT_THROW(run(fees.queltFeeToken(unregistered, amount)), UnknownTokenCurrency);

    // Without an active account the sender must be named in full.
    active.reset();
    EXPECT_EQ(failure(fees.queltFeeTokenMessage(qlt, amount, tokenWallet)), "Unknown sender");
    EXPECT_EQ(failure(fees.queltFeeTokenMessage(qlt, amount, tokenWallet, addressOf(tip3["owner"]))), "Unknown sender");
    EXPECT_EQ(failure(fees.createMessage(fees.queltFeeEverMessage(amount), fees.queltFeeEverMessage(amount))),
              "Unknown sender");
    EXPECT_EQ(failure(fees.prepareTon(amount, std::nullopt, tokenWallet)), "Unknown sender");
    EXPECT_NO_THROW(run(fees.queltFeeTokenMessage(qlt, amount, tokenWallet, addressOf(tip3["owner"]), key.publicKey)));

    // What is no token wallet of a listed token gives nothing, never a failure.
    for (const Json &address : {tip3["root"], vectors["expected"]["jetton"]["ownerWallet"],
                                Json("0:" + std::string(64, 'f'))})
        EXPECT_FALSE(run(fees.tokenContractAssetByTokenWalletAddress(addressOf(address)))) << address.dump();
}

} // namespace
} // namespace quelt::kestrom::transfer_test
