// Native-coin transfers through the program's core, end to end on a network
// in memory whose accounts run on the transaction executor: every wallet
// kind whose code the program carries is subscribed, prepares a transfer,
// has its fee estimated, is signed and sent; the network runs the message
// with the real signature check, and the next refresh reports the
// transaction that carried the money out. Kinds without carried code are
// refused by type.
#include "KestromCore.h"
#include "MemoryChain.h"
#include "TonWallet.h"

#include <Ed25519.h>
#include <FakeClock.h>
#include <abi/MultisigWallet.h>
#include <transport/ChainReader.h>

#include "Await.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using quelt::test::await;
using test::MemoryChain;
using walletcore::Json;
using walletcore::MultisigType;
using walletcore::WalletType;
namespace WalletTypeMember = walletcore::WalletTypeMember;

// The fake clock starts here and moves only when a test advances it, so expiries are exact: a
// transfer prepared before the first step expires at 1765000137 + 60 = 1765000197.
constexpr std::int64_t kNow = 1765000137;
// Owner of the wallets under test. The second seed plays two parts below: the other custodian of a
// multisig, and a signer who does not own the wallet.
const QByteArray kSeed = QByteArray::fromHex("9f8e7d6c5b4a39281706f5e4d3c2b1a0112233445566778899aabbccddeeff00");
const QByteArray kOtherSeed = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
// Workchain 0 and 64 hex digits, which make a 32-byte account id. No test sets up an account
// there, so it serves purely as a recipient to recognise in outbound messages.
const std::string kDestination = "0:" + std::string(64, 'd');

// Keys are compared as text throughout, so this lower-case hex form has to match what the core
// reports for owners, custodians and creators.
std::string keyHex(const QByteArray &seed) { return quelt::crypto::Ed25519::publicKey(seed).toHex().toStdString(); }

// What a subscriber heard, callback by callback.
struct Heard {
    // One entry per call of the callback, so a list's size counts the calls. The first index picks
    // the call and the second the argument: sent[0][0] is the pending message of the first call,
    // sent[0][1] the transaction that carried it.
    std::vector<Json> states, found, sent, expired, details, custodians, unconfirmed;

    TonWalletCallbacks callbacks()
    {
        // The returned callback keeps a reference to the member list, not a copy. The Heard object
        // must therefore stay in place and outlive the wallet's use of its callbacks; it may be
        // emptied by assignment, since the lists keep their addresses.
        auto into = [](std::vector<Json> &list) { return [&list](const std::string &json) { list.push_back(Json::parse(json)); }; };
        TonWalletCallbacks c;
        c.onStateChanged = into(states);
        c.onTransactionsFound = into(found);
        c.onMessageSent = into(sent);
        c.onMessageExpired = into(expired);
        c.onDetailsChanged = into(details);
        c.onCustodiansChanged = into(custodians);
        c.onUnconfirmedTransactionsChanged = into(unconfirmed);
        return c;
    }
};

class CoreTransfers : public ::testing::Test {
protected:
    // Each of these takes the one before it, so they rely on the members being declared in the
    // same order.
    CoreTransfers() : fake(QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC)), clock(fake), core(clock)
    {
        // The chain is handed over through a function called for it, and it is already built when
        // this body runs. The handle from this call stays open for the whole test, which is why a
        // test that has released everything else still counts one live handle.
        transport = core.addTransport([this]() -> walletcore::transport::ChainReader & { return chain; });
    }

    // The address follows from the key and the wallet type, so different kinds owned by the same
    // seed get separate accounts and can share one chain within a test.
    walletcore::StdAddress addressOf(const WalletType &type, const QByteArray &seed)
    {
        const Address address = core.computeTonWalletAddress(PublicKey(QString::fromStdString(keyHex(seed))), type, 0);
        return *walletcore::StdAddress::parse(address.address().toStdString());
    }

    // A multisig deployed by the owner's key with the given custodians.
    void deployMultisig(MultisigType type, const std::vector<std::string> &custodians, std::uint8_t confirmations)
    {
        // Custodians and the confirmation count play no part in the address. A test can recompute
        // it from the type and the owner's key alone, as the test by address does.
        const auto address = walletcore::abi::MultisigWallet::address(type, walletcore::abi::parsePublicKey(keyHex(kSeed)), 0);
        // The account must hold coins before its code exists, because the deploy message is paid
        // from its balance. With nine decimals this is 10 coins.
        chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("10000000000")), 0);
        const auto deploy = walletcore::abi::MultisigWallet::prepareDeploy(
            type, walletcore::abi::parsePublicKey(keyHex(kSeed)), 0, custodians, confirmations, 60000, clock);
        // What is signed is the 32 raw bytes of the hash, not its hex text.
        const QByteArray hash(reinterpret_cast<const char *>(deploy->hashBytes().data()), 32);
        const QByteArray signature = quelt::crypto::Ed25519::sign(kSeed, hash);
        const auto signedDeploy = deploy->sign({signature.begin(), signature.end()});
        // The deploy goes straight into the network's queue, without a wallet handle or the core's
        // send, so no subscriber has it pending.
        chain.sent.emplace_back(walletcore::Boc::fromBase64(signedDeploy.boc), signedDeploy.expireAt);
        // The clock moves first and the message is run at the new time; deliver returns how many
        // messages it ran. ASSERT needs a function returning void and leaves just this helper, not
        // the calling test.
        ASSERT_EQ(chain.deliver(later()), 1);
        // Moves past the deploy's time, so the caller may send its next message without stepping
        // the clock itself.
        later();
    }

    std::uint32_t now() const { return std::uint32_t(fake.now().toSecsSinceEpoch()); }
    // Contracts refuse a second message stamped with the same time: each
    // step of a test happens a few seconds after the previous one.
    std::uint32_t later()
    {
        fake.advance(std::chrono::seconds(5));
        return now();
    }

    // Reads the account directly from the network's table, so a prepared transfer sees the state
    // left by the last delivery even before the wallet is refreshed. The address must have an
    // account already: at() throws for an unknown one.
    Json rawState(const walletcore::StdAddress &address)
    {
        return walletcore::transport::contractStateOf(chain.accounts.at(address.toRaw())).toJson();
    }

    // The seed supplies the public key here and signs nothing. The caller owns the returned
    // message handle and has to release it.
    CoreHandle prepare(CoreHandle wallet, const walletcore::StdAddress &address, const Json &params, const QByteArray &seed)
    {
        return await(core.prepareTonWalletTransfer(wallet, rawState(address).dump(),
                                                   PublicKey(QString::fromStdString(keyHex(seed))), params.dump(),
                                                   transferExpirationJson().dump()));
    }

    // Prepares a transfer of `amount` to kDestination, signed with `seed`.
    SignedMessage transfer(CoreHandle wallet, const walletcore::StdAddress &address, const char *amount,
                           const QByteArray &seed, SignedMessage *fake = nullptr)
    {
        // One plain message with neither body nor state. Bounce is off because a bounceable
        // message to an account without code sends its money back.
        const Json params = Json::array({Json{{"destination", kDestination},
                                              {"amount", amount},
                                              {"bounce", false},
                                              {"body", nullptr},
                                              {"stateInit", nullptr}}});
        const CoreHandle message = await(core.prepareTonWalletTransfer(wallet, rawState(address).dump(),
                                                                       PublicKey(QString::fromStdString(keyHex(seed))),
                                                                       params.dump(), transferExpirationJson().dump()));
        // Exact equality works because the clock stands still between preparing and checking.
        // After one step from the start, now is 1765000142 and the expiry 1765000202.
        EXPECT_EQ(core.unsignedMessageExpireAt(message), std::uint32_t(now() + 60));
        // The hash comes out as hex text and is turned back into 32 bytes for signing; the
        // signature goes in as base64.
        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(core.unsignedMessageHash(message)));
        const QByteArray signature = quelt::crypto::Ed25519::sign(seed, hash);
        // Inside this method the name means the output parameter, not the fixture's clock. Null
        // skips the placeholder-signed copy, which has to be made while the message handle is
        // still open.
        if (fake)
            *fake = core.signUnsignedMessageFake(message);
        // Signing does not use up the message, so its handle still has to be released afterwards.
        const SignedMessage signedMessage = core.signUnsignedMessage(message, signature.toBase64().toStdString());
        core.release(message);
        return signedMessage;
    }

    // The order of these declarations is the order of construction: the clock wraps the fake one
    // and the core takes the clock. Moving them would hand over an object not yet built.
    FakeClock fake;
    walletcore::abi::MessageClock clock;
    KestromCore core;
    MemoryChain chain;
    CoreHandle transport;
};

// The money leaves through the transaction's one outbound message.
void expectPaidOut(const Json &transaction, const char *amount)
{
    // An aborted transaction can still be recorded on the account, so finding one is no proof that
    // the transfer worked.
    EXPECT_FALSE(transaction["aborted"].get<bool>()) << transaction.dump();
    // Stops here unless there is exactly one message, since the lines below index the first.
    ASSERT_EQ(transaction["outMessages"].size(), 1u) << transaction.dump();
    EXPECT_EQ(transaction["outMessages"][0]["dst"], kDestination);
    // Amounts are decimal strings. The recipient's value must equal the requested amount exactly,
    // so fees have to come out of the wallet's remaining balance and not out of the transfer.
    EXPECT_EQ(transaction["outMessages"][0]["value"], amount);
}

TEST_F(CoreTransfers, EveryCarriedKindPaysOutThroughTheNetworkAndTheRefreshReportsIt)
{
    struct Case {
        const char *name;
        WalletType type;
    };
    const std::vector<Case> cases{
        {"EverWallet", walletcore::walletTypeOf(WalletTypeMember::everWallet)},
        {"V3R1", walletcore::walletTypeOf(WalletTypeMember::walletV3R1)},
        {"V3R2", walletcore::walletTypeOf(WalletTypeMember::walletV3R2)},
        {"V4R1", walletcore::walletTypeOf(WalletTypeMember::walletV4R1)},
        {"V4R2", walletcore::walletTypeOf(WalletTypeMember::walletV4R2)},
        {"V5R1", walletcore::walletTypeOf(WalletTypeMember::walletV5R1)},
        {"SafeMultisig", walletcore::multisigWalletType(MultisigType::safeMultisigWallet)},
        {"SetcodeMultisig", walletcore::multisigWalletType(MultisigType::setcodeMultisigWallet)},
    };
    // All kinds run on the same core and chain, so a handle left open by any pass shows up in the
    // count after the loop.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool multisig = c.type.index() == WalletTypeMember::multisig;
        const auto address = addressOf(c.type, kSeed);
        // With the owner as sole custodian and one confirmation required, the proposer's own
        // confirmation is enough. The money leaves in the same transaction, and the checks for
        // single-key wallets hold here too.
        if (multisig)
            deployMultisig(c.type.get<WalletTypeMember::multisig>(), {keyHex(kSeed)}, 1);
        else // single-key wallets deploy with their first transfer
            chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("5000000000")), 0);

        // Declared inside the loop but ahead of the wallet, whose callbacks write into it until
        // the release at the end of the pass.
        Heard heard;
        const CoreHandle wallet = await(core.subscribeTonWallet(transport, PublicKey(QString::fromStdString(keyHex(kSeed))),
                                                                c.type, 0, heard.callbacks()));
        EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::address))), address.toRaw());
        // A single-key wallet answers as well, with its one key as the whole list.
        EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::custodians))), Json::array({keyHex(kSeed)}));

        // Two rounds cover two account states: for single-key wallets the first transfer also
        // deploys the code, while the second runs on an active account.
        for (const char *amount : {"100000000", "250000000"}) {
            SCOPED_TRACE(amount);
            later();
            SignedMessage placeholder;
            const SignedMessage signedMessage = transfer(wallet, address, amount, kSeed, &placeholder);
            // Must come before the delivery: the estimate has to run on the same account state as
            // the real message. Afterwards the account is changed, and in the first round already
            // deployed, so the fees need not match.
            const BigInt fee = BigInt::fromDecimal(await(core.estimateFees(wallet, placeholder)));

            // Sending queues the message and returns its pending record; nothing runs until the
            // network delivers it.
            const Json pending = Json::parse(await(core.send(wallet, signedMessage)));
            EXPECT_EQ(pending["messageHash"], signedMessage.hash);
            // The method is 1 while a sent message awaits its transaction, and is back to 0 once
            // the refresh has matched it.
            EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::pollingMethod))), 1);
            ASSERT_EQ(chain.deliver(now()), 1);
            later();
            await(core.refresh(wallet));

            // The size is asserted before indexing. Exactly one call also shows that the message
            // was not reported twice.
            ASSERT_EQ(heard.sent.size(), 1u);
            EXPECT_EQ(heard.sent[0][0]["messageHash"], signedMessage.hash);
            const Json &transaction = heard.sent[0][1];
            expectPaidOut(transaction, amount);
            // The estimate is what the real transaction cost.
            EXPECT_EQ(transaction["totalFees"], fee.toString());
            ASSERT_EQ(heard.found.size(), 1u);
            // The indices are the call, its first argument, which is a list, and the first entry
            // in it. The same transaction must arrive through both callbacks.
            EXPECT_EQ(heard.found[0][0][0]["transaction"]["id"], transaction["id"]);
            EXPECT_EQ(heard.states.size(), 1u);
            EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::pollingMethod))), 0);
            // Empties the lists in place so that the next amount again expects counts of one. The
            // wallet's callbacks keep pointing at these same lists.
            heard = Heard{};
        }
        core.release(wallet);
    }
    // What remains is the transport. Wallets are released in the loop and messages inside
    // transfer.
    EXPECT_EQ(core.liveHandles(), 1u);
}

TEST_F(CoreTransfers, KindsWithoutCarriedCodeAreRefusedByType)
{
    const std::vector<WalletType> refused{
        walletcore::walletTypeOf(WalletTypeMember::highloadWalletV2),
        walletcore::walletTypeOf(WalletTypeMember::walletV3),
        walletcore::multisigWalletType(MultisigType::safeMultisigWallet24h),
        walletcore::multisigWalletType(MultisigType::multisig2_1),
    };
    // The exception comes out through await, so the refusal may be raised inside the asynchronous
    // work as well as by the call itself.
    for (const WalletType &type : refused) {
        SCOPED_TRACE(type.toJson().dump());
        EXPECT_THROW(await(core.subscribeTonWallet(transport, PublicKey(QString::fromStdString(keyHex(kSeed))), type, 0, {})),
                     walletcore::NotSupported);
    }
    // The refusal has to come before any network access, and the failed subscriptions must leave
    // no handle behind.
    EXPECT_EQ(chain.accountReads, 0);
    EXPECT_EQ(core.liveHandles(), 1u);
}

// A multisig found by its address: its kind and owner come from its code
// and data, its custodians and confirmation rule from its getters; with
// several custodians a transfer is proposed, not sent at once.
TEST_F(CoreTransfers, AMultisigByAddressReportsItsCustodiansAndProposesTransfers)
{
    const auto type = MultisigType::safeMultisigWallet;
    // Two custodians and two required confirmations: one signature can deploy the wallet but
    // cannot pay out of it.
    deployMultisig(type, {keyHex(kSeed), keyHex(kOtherSeed)}, 2);
    const auto address = walletcore::abi::MultisigWallet::address(type, walletcore::abi::parsePublicKey(keyHex(kSeed)), 0);

    Heard heard;
    // Neither key nor type is passed in, so the answers checked below must have been worked out
    // from the account itself.
    const CoreHandle wallet = await(
        core.subscribeTonWalletByAddress(transport, Address(QString::fromStdString(address.toRaw())), heard.callbacks()));
    EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::walletType))),
              walletcore::multisigWalletType(type).toJson());
    EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::publicKey))), keyHex(kSeed));
    // The order matters in the comparison: the custodians are expected as they were given at
    // deployment.
    const Json custodians = Json::array({keyHex(kSeed), keyHex(kOtherSeed)});
    EXPECT_EQ(Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::custodians))), custodians);
    // The same answer without a wallet handle, from the transport and the address alone.
    EXPECT_EQ(Json::parse(await(core.getWalletCustodians(transport, Address(QString::fromStdString(address.toRaw()))))),
              custodians);
    const Json details = Json::parse(await(core.tonWalletQuery(wallet, TonWalletQuery::details)));
    EXPECT_EQ(details["required_confirmations"], 2);
    EXPECT_EQ(details["supports_multiple_owners"], true);

    // The second custodian proposes; the money stays until a confirmation.
    const SignedMessage proposal = transfer(wallet, address, "300000000", kOtherSeed);
    // No clock step is needed before this send, because deployMultisig already moved past its own
    // message.
    await(core.send(wallet, proposal));
    ASSERT_EQ(chain.deliver(now()), 1);
    later();
    await(core.refresh(wallet));
    ASSERT_EQ(heard.sent.size(), 1u);
    // The number of outbound messages is left open; an empty list passes too. What counts is that
    // none of them pays the destination.
    for (const Json &out : heard.sent[0][1]["outMessages"])
        EXPECT_NE(out["dst"], kDestination) << heard.sent[0][1].dump();
    ASSERT_EQ(heard.unconfirmed.size(), 1u);
    ASSERT_EQ(heard.unconfirmed[0].size(), 1u);
    EXPECT_EQ(heard.unconfirmed[0][0]["creator"], keyHex(kOtherSeed));
    EXPECT_EQ(heard.unconfirmed[0][0]["value"], "300000000");
    // Proposing counts as the proposer's own confirmation, which makes one of the two required and
    // explains why the money has not moved.
    EXPECT_EQ(heard.unconfirmed[0][0]["confirmations"], Json::array({keyHex(kOtherSeed)}));

    // A key that is no custodian cannot even prepare one.
    const QByteArray stranger = QByteArray::fromHex("aa02030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    // This seed differs from the second custodian's in its first byte alone, yet yields an
    // unrelated key.
    EXPECT_THROW(transfer(wallet, address, "1", stranger), walletcore::WalletCoreError);
}

// Running a message locally reads the account, runs it with or without the
// signature check and sends nothing.
TEST_F(CoreTransfers, LocalExecutionOfAContractSendsNothing)
{
    const auto type = walletcore::walletTypeOf(WalletTypeMember::walletV4R2);
    const auto address = addressOf(type, kSeed);
    // The account has no code yet, so the local run below has to handle a message that deploys the
    // wallet and pays in one go.
    chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("5000000000")), 0);
    const CoreHandle wallet =
        await(core.subscribeTonWallet(transport, PublicKey(QString::fromStdString(keyHex(kSeed))), type, 0, {}));
    SignedMessage placeholder;
    // The properly signed result is dropped on purpose; the placeholder copy is what the rest of
    // the test uses.
    transfer(wallet, address, "100000000", kSeed, &placeholder);

    const CoreHandle contract = await(core.subscribeContract(transport, Address(QString::fromStdString(address.toRaw())), {}));
    // Switching the check off lets the placeholder signature through, so the run goes as far as
    // the payment.
    const Json unchecked = Json::parse(await(core.executeTransactionLocally(
        contract, placeholder, R"({"disableSignatureCheck":true,"overrideBalance":null})")));
    expectPaidOut(unchecked, "100000000");
    // Both runs start from the same untouched account with the same message, so the fees must
    // agree to the last digit.
    EXPECT_EQ(unchecked["totalFees"], await(core.estimateFees(wallet, placeholder)));
    // With the check on, the placeholder signature is refused.
    EXPECT_THROW(await(core.executeTransactionLocally(contract, placeholder,
                                                      R"({"disableSignatureCheck":false,"overrideBalance":null})")),
                 walletcore::WalletCoreError);
    // The network's queue is still empty, so neither the successful run nor the refused one left a
    // message to deliver.
    EXPECT_TRUE(chain.sent.empty());
    // A message for another account is not sent through this one.
    const CoreHandle other = await(core.subscribeContract(transport, Address(QString::fromStdString(kDestination)), {}));
    // The placeholder is addressed to the wallet, not to this contract. The refusal has to come
    // before queuing, as the next check confirms.
    EXPECT_THROW(await(core.send(other, placeholder)), walletcore::WalletCoreError);
    EXPECT_TRUE(chain.sent.empty());
}


// The transfers of the TON-style wallets, rebuilt by an independent library
// from the same key, seqno, expiry and messages, come out bit for bit the
// same, and an independent Ed25519 verifies their signatures; a damaged
// signature is caught.
TEST_F(CoreTransfers, AnIndependentLibraryBuildsTheSameTonTransfersAndVerifiesTheirSignatures)
{
    const std::vector<std::pair<const char *, WalletType>> kinds{
        {"V3R2", walletcore::walletTypeOf(WalletTypeMember::walletV3R2)},
        {"V4R2", walletcore::walletTypeOf(WalletTypeMember::walletV4R2)},
        {"V5R1", walletcore::walletTypeOf(WalletTypeMember::walletV5R1)},
    };
    // A comment body: op 0 and the text.
    walletcore::CellBuilder comment;
    // 32 zero bits followed by six bytes of text, 80 bits in total.
    comment.storeUint(0, 32).storeBytes(std::vector<std::uint8_t>{'t', 'h', 'a', 'n', 'k', 's'});
    const std::string commentBoc = walletcore::Boc::toBase64(comment.build());
    // The two messages differ in every optional respect but the state: one is plain and
    // non-bouncing in workchain 0, the other bounces, carries a body and goes to workchain -1.
    const Json messages = Json::array({
        Json{{"destination", kDestination}, {"amount", "150000000"}, {"bounce", false}, {"body", nullptr}, {"stateInit", nullptr}},
        Json{{"destination", "-1:" + std::string(64, '3')}, {"amount", "7"}, {"bounce", true}, {"body", commentBoc},
             {"stateInit", nullptr}},
    });
    Json cases = Json::array();
    for (const auto &[name, type] : kinds) {
        SCOPED_TRACE(name);
        const auto address = addressOf(type, kSeed);
        chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("5000000000")), 0);
        const CoreHandle wallet =
            await(core.subscribeTonWallet(transport, PublicKey(QString::fromStdString(keyHex(kSeed))), type, 0, {}));
        // The first transfer deploys the wallet; the second, at seqno 1, is
        // the one compared.
        await(core.send(wallet, transfer(wallet, address, "1000", kSeed)));
        ASSERT_EQ(chain.deliver(now()), 1);
        later();
        await(core.refresh(wallet));

        // The account state is read again here, after the deploying transfer was delivered, so the
        // message is built for seqno 1, the number handed to the peer below.
        const CoreHandle message = prepare(wallet, address, messages, kSeed);
        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(core.unsignedMessageHash(message)));
        const SignedMessage signedMessage =
            core.signUnsignedMessage(message, quelt::crypto::Ed25519::sign(kSeed, hash).toBase64().toStdString());
        // The same message signed by a key that does not own the wallet.
        const SignedMessage forged =
            core.signUnsignedMessage(message, quelt::crypto::Ed25519::sign(kOtherSeed, hash).toBase64().toStdString());
        // Released after both signatures, since the genuine and the forged message are made from
        // the same unsigned one.
        core.release(message);
        // The peer uses its own field names. The state is left out because it is null in both
        // messages.
        Json peerMessages = Json::array();
        for (const Json &m : messages)
            peerMessages.push_back(Json{{"to", m["destination"]}, {"value", m["amount"]}, {"bounce", m["bounce"]}, {"body", m["body"]}});
        // The expiry is taken from the signed message itself; the peer could not reproduce the
        // same bits from a time of its own.
        cases.push_back(Json{{"kind", name},
                             {"seed", kSeed.toHex().toStdString()},
                             {"publicKey", keyHex(kSeed)},
                             {"seqno", 1},
                             {"validUntil", signedMessage.expireAt},
                             {"sendMode", 3},
                             {"messages", peerMessages},
                             {"boc", signedMessage.boc},
                             {"genuine", true}});
        // A copy of the genuine case with another boc. Hash, expiry and messages are the same, so
        // the signature is the one difference the peer can find.
        Json forgedCase = cases.back();
        forgedCase["boc"] = forged.boc;
        forgedCase["genuine"] = false;
        cases.push_back(forgedCase);
        // The network takes the genuine one.
        await(core.send(wallet, signedMessage));
        EXPECT_EQ(chain.deliver(now()), 1);
        core.release(wallet);
    }
    QTemporaryDir dir;
    const QString inputPath = dir.filePath("transfers.json");
    QFile input(inputPath);
    ASSERT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(QByteArray::fromStdString(Json{{"cases", cases}}.dump()));
    // Closing flushes the buffered text, so the process started next reads a complete file.
    input.close();
    QProcess node;
    // The directory is a macro holding a string literal, joined to the script name at compile
    // time. The test needs node on the search path.
    node.start(QStringLiteral("node"), {QStringLiteral(QUELT_WALLETCORE_ABI_PEER "/check-transfers.js"), inputPath});
    // Also false if the process never started, so a missing node fails here and not at the parsing
    // of its output.
    ASSERT_TRUE(node.waitForFinished(60000));
    ASSERT_EQ(node.exitCode(), 0) << node.readAllStandardError().toStdString();
    const Json results = Json::parse(node.readAllStandardOutput().toStdString())["results"];
    // Results are paired with cases by position: three kinds, each genuine and forged, make six of
    // each.
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Json &r = results[i];
        const bool genuine = cases[i]["genuine"];
        SCOPED_TRACE(r.dump() + (genuine ? " genuine" : " forged"));
        // Ed25519 signatures are deterministic, so the same key and content give the same bits.
        // The peer signs with the owner's seed, hence a forged message must differ from its
        // result.
        EXPECT_EQ(r["ours"] == r["theirs"], genuine);
        EXPECT_TRUE(r["publicKeyMatches"].get<bool>());
        EXPECT_EQ(r["signatureValid"].get<bool>(), genuine);
    }
}


// An incoming transfer's comment travels with the found transaction; the
// wallet's own transfers carry nothing more.
TEST_F(CoreTransfers, IncomingCommentsComeWithTheirTransactions)
{
    const auto type = walletcore::walletTypeOf(WalletTypeMember::walletV4R2);
    const auto address = addressOf(type, kSeed);
    chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("5000000000")), 0);
    Heard heard;
    const CoreHandle wallet = await(
        core.subscribeTonWallet(transport, PublicKey(QString::fromStdString(keyHex(kSeed))), type, 0, heard.callbacks()));

    walletcore::CellBuilder comment;
    // The same layout as a wallet comment: 32 zero bits, then four bytes of text, 64 bits
    // together.
    comment.storeUint(0, 32).storeBytes(std::vector<std::uint8_t>{'r', 'e', 'n', 't'});
    walletcore::abi::InternalMessageParams incoming;
    incoming.amount = BigInt(2000000000);
    incoming.source = kDestination;
    incoming.destination = address.toRaw();
    incoming.body = comment.build();
    // This message comes from another account, so it is built by hand and queued directly. It
    // carries no signature and no expiry, hence the 0 where the deploy passes its expiry time.
    chain.sent.emplace_back(walletcore::abi::buildInternalMessage(incoming), 0);
    ASSERT_EQ(chain.deliver(later()), 1);
    later();
    // Sent without a refresh after the incoming message, so that both transactions are new to the
    // wallet at the single refresh below.
    await(core.send(wallet, transfer(wallet, address, "1000", kSeed)));
    ASSERT_EQ(chain.deliver(now()), 1);
    later();
    await(core.refresh(wallet));

    // One call brings both transactions, newest first: the wallet's own transfer at 0, the earlier
    // incoming one at 1.
    ASSERT_EQ(heard.found.size(), 1u);
    const Json &list = heard.found[0][0];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["data"], nullptr) << "the wallet's own transfer";
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(list[1]["data"], (Json{{"type", "comment"}, {"data", "rent"}}));
    EXPECT_EQ(list[1]["transaction"]["inMessage"]["value"], "2000000000");
}


// A prepared transfer whose expiry is refreshed before signing is a new
// message that expires a full timeout after the refresh, and the network
// takes it; the old one is left as it was.
TEST_F(CoreTransfers, ARefreshedTransferExpiresAFullTimeoutLaterAndIsTaken)
{
    for (const auto &type : {walletcore::walletTypeOf(WalletTypeMember::walletV5R1),
                             walletcore::walletTypeOf(WalletTypeMember::everWallet)}) {
        SCOPED_TRACE(type.toJson().dump());
        const auto address = addressOf(type, kSeed);
        chain.setAccount(address, test::uninitAccount(address, BigInt::fromDecimal("5000000000")), 0);
        const CoreHandle wallet =
            await(core.subscribeTonWallet(transport, PublicKey(QString::fromStdString(keyHex(kSeed))), type, 0, {}));
        const Json params = Json::array({Json{{"destination", kDestination}, {"amount", "42"}, {"bounce", false},
                                              {"body", nullptr}, {"stateInit", nullptr}}});
        const CoreHandle prepared = prepare(wallet, address, params, kSeed);
        // Expiry and hash are saved before the refresh, to show afterwards that the old message
        // did not change.
        const std::uint32_t firstExpiry = core.unsignedMessageExpireAt(prepared);
        const std::string firstHash = core.unsignedMessageHash(prepared);
        // Still inside the 60 seconds, with 15 left. In the first pass the old expiry is
        // 1765000197 and the refreshed one 1765000182 + 60 = 1765000242.
        fake.advance(std::chrono::seconds(45));
        const CoreHandle refreshed = core.refreshUnsignedMessage(prepared);
        EXPECT_EQ(core.unsignedMessageExpireAt(refreshed), now() + 60);
        // The expiry is part of what is signed, so a new one gives a new hash, and the signature
        // has to be made over the refreshed message.
        EXPECT_NE(core.unsignedMessageHash(refreshed), firstHash);
        EXPECT_EQ(core.unsignedMessageExpireAt(prepared), firstExpiry);
        EXPECT_EQ(core.unsignedMessageHash(prepared), firstHash);

        const QByteArray hash = QByteArray::fromHex(QByteArray::fromStdString(core.unsignedMessageHash(refreshed)));
        const SignedMessage signedMessage =
            core.signUnsignedMessage(refreshed, quelt::crypto::Ed25519::sign(kSeed, hash).toBase64().toStdString());
        EXPECT_EQ(signedMessage.expireAt, now() + 60);
        // The refresh returned a handle of its own, so both messages are released. The signed
        // message is a separate value and can still be sent.
        core.release(prepared);
        core.release(refreshed);
        await(core.send(wallet, signedMessage));
        EXPECT_EQ(chain.deliver(now()), 1);
        later();
        core.release(wallet);
    }
}

} // namespace
} // namespace quelt::kestrom
