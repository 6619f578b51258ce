// The carried multisig contracts run on the local VM: a wallet is deployed
// by running its own constructor on a signed deploy message, and its getters
// then answer, through runLocal, with the custodians and confirmation count
// that went into the constructor.
#include "AbiUtilities.h"
#include "Boc.h"
#include "CellBuilder.h"
#include "Ed25519.h"
#include "FakeClock.h"
#include "MultisigWallet.h"
#include "TlbRecords.h"
#include "TonWallet.h"
#include "WalletCustodians.h"

#include <MessageRun.h>
#include <SmcContext.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

using namespace quelt::walletcore;
using namespace quelt::walletcore::abi;

namespace {

constexpr std::int64_t kDeployTimeMs = 1700000000000;
const char *const kOwnerSeedHex = "3d2a5f1e0c9b8a7766554433221100ffeeddccbbaa99887766554433221100aa";

struct Deployed {
    CellRef code;
    CellRef data;
    StdAddress address;
    int exitCode = 0;
};

std::string hex(const QByteArray &bytes)
{
    return bytes.toHex().toStdString();
}

PublicKeyBytes keyBytes(const QByteArray &key)
{
    PublicKeyBytes out{};
    std::copy(key.begin(), key.end(), out.begin());
    return out;
}

// Runs the constructor of `type` on the deploy message the wallet layer
// builds, signed by the owner (or with a forged signature), and answers the
// data the contract committed.
Deployed deploy(MultisigType type, const std::vector<std::string> &custodians, std::uint8_t confirmations,
                bool forgeSignature = false)
{
    const QByteArray seed = QByteArray::fromHex(kOwnerSeedHex);
    const PublicKeyBytes owner = keyBytes(quelt::crypto::Ed25519::publicKey(seed));
    quelt::FakeClock fake(QDateTime::fromMSecsSinceEpoch(kDeployTimeMs, Qt::UTC));
    const MessageClock clock(fake);
    const auto unsignedDeploy = MultisigWallet::prepareDeploy(type, owner, 0, custodians, confirmations, 60000, clock);
    QByteArray signature = quelt::crypto::Ed25519::sign(
        seed, QByteArray(reinterpret_cast<const char *>(unsignedDeploy->hashBytes().data()), 32));
    if (forgeSignature)
        signature[5] = char(signature[5] ^ 0x01);
    const CellRef messageCell =
        Boc::fromBase64(unsignedDeploy->sign({signature.begin(), signature.end()}).boc);
    const auto message = tlb::loadMessage(messageCell);

    CellSlice initSlice(MultisigWallet::stateInit(type, owner, 0));
    const auto init = tlb::loadStateInit(initSlice);

    Deployed out;
    out.code = init.code;
    out.address = MultisigWallet::address(type, owner, 0);
    quelt::tvm::SmcContext context;
    context.now = std::uint32_t(kDeployTimeMs / 1000) + 1;
    context.balance = quelt::tvm::Int257(1'000'000'000);
    context.address = out.address;
    context.code = init.code;
    const auto run = quelt::tvm::runMessage(init.code, init.data, messageCell, quelt::tvm::Slice(message.body), true,
                                            quelt::tvm::Int257(0), context);
    out.exitCode = run.exitCode;
    out.data = run.data ? run.data : init.data;
    return out;
}

// A full account holding the deployed state.
std::string accountBoc(const Deployed &wallet)
{
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(wallet.address.workchain, 8).storeBytes(wallet.address.id);
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(std::uint32_t(kDeployTimeMs / 1000), 32).storeBit(false);
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("1000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(wallet.code).storeMaybeRef(wallet.data);
    b.storeMaybeRef(nullptr);
    b.storeBit(false);
    return Boc::toBase64(b.build());
}

nlohmann::json runLocal(MultisigType type, const Deployed &wallet, const std::string &method,
                        const Json &input = Json::object())
{
    // The getters are called a minute after the deploy.
    quelt::FakeClock fake(QDateTime::fromMSecsSinceEpoch(kDeployTimeMs + 60000, Qt::UTC));
    const MessageClock clock(fake);
    return nlohmann::json::parse(
        AbiUtilities::runLocal(accountBoc(wallet), MultisigWallet::abi(type), input.dump(), method, false, std::nullopt, clock));
}

// A 256-bit key as a number, from its hexadecimal text or from the getter's
// answer ("0x" and hexadecimal digits, or decimal digits).
BigInt keyNumber(std::string text, bool hexadecimal)
{
    if (text.rfind("0x", 0) == 0) {
        text = text.substr(2);
        hexadecimal = true;
    }
    if (!hexadecimal)
        return BigInt::fromDecimal(text);
    text.insert(0, text.size() % 2, '0');
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
    return BigInt::fromBigEndian({reinterpret_cast<const std::uint8_t *>(bytes.data()), std::size_t(bytes.size())});
}

// The custodians' keys as the getter reports them, in index order.
std::vector<BigInt> custodianKeys(const nlohmann::json &output)
{
    std::vector<std::pair<long, BigInt>> indexed;
    for (const auto &c : output.at("custodians"))
        indexed.emplace_back(std::stol(c.at("index").get<std::string>()),
                             keyNumber(c.at("pubkey").get<std::string>(), false));
    std::sort(indexed.begin(), indexed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<BigInt> keys;
    for (std::size_t i = 0; i < indexed.size(); ++i) {
        EXPECT_EQ(indexed[i].first, long(i)) << "custodian indexes run from 0 without gaps";
        keys.push_back(indexed[i].second);
    }
    return keys;
}

struct Case {
    const char *name;
    std::vector<std::string> extraCustodians; // after the owner
    std::uint8_t confirmations;
};

const std::vector<Case> &cases()
{
    static const std::vector<Case> all{
        {"the owner alone", {}, 1},
        {"two of three", {std::string(64, 'b'), "00000000000000000000000000000000000000000000000000000000000000c7"}, 2},
        {"three of three",
         {"8f1e6a2d4c3b5a69788796a5b4c3d2e1f00112233445566778899aabbccddee0",
          "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
         3},
    };
    return all;
}

class MultisigLocalRun : public ::testing::TestWithParam<MultisigType> {};

TEST_P(MultisigLocalRun, GettersAnswerWithWhatTheConstructorWasGiven)
{
    const MultisigType type = GetParam();
    const std::string owner = hex(quelt::crypto::Ed25519::publicKey(QByteArray::fromHex(kOwnerSeedHex)));
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> custodians{owner};
        custodians.insert(custodians.end(), c.extraCustodians.begin(), c.extraCustodians.end());
        const Deployed wallet = deploy(type, custodians, c.confirmations);
        ASSERT_EQ(wallet.exitCode, 0) << "the constructor failed";

        const auto got = runLocal(type, wallet, "getCustodians");
        ASSERT_EQ(got.at("code"), 0) << got.dump();
        ASSERT_TRUE(got.contains("output")) << got.dump();
        std::vector<BigInt> expected;
        for (const std::string &key : custodians)
            expected.push_back(keyNumber(key, true));
        EXPECT_EQ(custodianKeys(got.at("output")), expected) << got.dump();

        const auto parameters = runLocal(type, wallet, "getParameters");
        ASSERT_EQ(parameters.at("code"), 0) << parameters.dump();
        ASSERT_TRUE(parameters.contains("output")) << parameters.dump();
        const auto &p = parameters.at("output");
        EXPECT_EQ(p.at("requiredTxnConfirms"), std::to_string(c.confirmations)) << p.dump();
        EXPECT_EQ(p.at("maxCustodianCount"), "32") << p.dump();
        EXPECT_EQ(p.at("maxQueuedTransactions"), "5") << p.dump();

        // A fresh wallet has nothing waiting for confirmation.
        const auto pending = runLocal(type, wallet, "getTransactions");
        ASSERT_EQ(pending.at("code"), 0) << pending.dump();
        EXPECT_TRUE(pending.at("output").at("transactions").empty()) << pending.dump();
    }
}

// The constructor checks the deploy signature: a forged one leaves the
// wallet undeployed, and its getters have no custodians to report.
TEST_P(MultisigLocalRun, AForgedDeploySignatureIsRefused)
{
    const MultisigType type = GetParam();
    const std::string owner = hex(quelt::crypto::Ed25519::publicKey(QByteArray::fromHex(kOwnerSeedHex)));
    const Deployed wallet = deploy(type, {owner, std::string(64, 'b')}, 2, true);
    EXPECT_NE(wallet.exitCode, 0);
    EXPECT_NE(wallet.exitCode, 1);
}

// Runs an external call signed with `seed` on the deployed wallet, `atMs`
// after the epoch, and keeps the data it commits.
quelt::tvm::MessageRunResult call(Deployed &wallet, MultisigType type, const QByteArray &seed,
                                  const std::string &function, const Json &input, std::int64_t atMs)
{
    quelt::FakeClock fake(QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC));
    const MessageClock clock(fake);
    const PublicKeyBytes signer = keyBytes(quelt::crypto::Ed25519::publicKey(seed));
    const UnsignedMessage message(AbiContract::parse(MultisigWallet::abi(type)), function, input,
                                  wallet.address.toRaw(), signer, CellRef(), 60000, clock);
    const QByteArray signature =
        quelt::crypto::Ed25519::sign(seed, QByteArray(reinterpret_cast<const char *>(message.hashBytes().data()), 32));
    const CellRef messageCell = Boc::fromBase64(message.sign({signature.begin(), signature.end()}).boc);
    quelt::tvm::SmcContext context;
    context.now = std::uint32_t(atMs / 1000);
    context.balance = quelt::tvm::Int257(10'000'000'000);
    context.address = wallet.address;
    context.code = wallet.code;
    auto run = quelt::tvm::runMessage(wallet.code, wallet.data, messageCell,
                                      quelt::tvm::Slice(tlb::loadMessage(messageCell).body), true,
                                      quelt::tvm::Int257(0), context);
    if (run.succeeded() && run.data)
        wallet.data = run.data;
    return run;
}

// The internal transfers a run sent: destination and value.
std::vector<std::pair<std::string, std::string>> transfers(const quelt::tvm::MessageRunResult &run)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const CellRef &sent : run.sentMessages) {
        // Read as the contract wrote it: the source is still addr_none, for
        // the network to fill in.
        CellSlice s(sent);
        if (s.loadBit())
            continue; // an external message out: an answer or an event
        s.skipBits(3);
        tlb::loadMsgAddress(s);
        const auto dest = tlb::loadMsgAddress(s);
        out.emplace_back(dest.toRaw().value_or("?"), tlb::loadCurrencyCollection(s).grams.toString());
    }
    return out;
}

// A transfer proposed by one custodian waits in the wallet, where the
// getter shows it, and goes out when a second custodian confirms it; a
// wallet with a single custodian sends at once.
TEST_P(MultisigLocalRun, TransfersAreProposedConfirmedAndSent)
{
    const MultisigType type = GetParam();
    const QByteArray ownerSeed = QByteArray::fromHex(kOwnerSeedHex);
    const QByteArray otherSeed = QByteArray::fromHex("77aa11bb22cc33dd44ee55ff66007711882299334455667788990011aabbccdd");
    const std::string owner = hex(quelt::crypto::Ed25519::publicKey(ownerSeed));
    const std::string other = hex(quelt::crypto::Ed25519::publicKey(otherSeed));
    const std::string destination = "0:" + std::string(64, '7');
    const Json transfer{{"dest", destination}, {"value", "1500000000"}, {"bounce", false},
                        {"allBalance", false}, {"payload", Boc::toBase64(Cell::empty())}};

    Deployed wallet = deploy(type, {owner, other}, 2);
    ASSERT_EQ(wallet.exitCode, 0);
    const auto submitted = call(wallet, type, ownerSeed, "submitTransaction", transfer, kDeployTimeMs + 10000);
    ASSERT_TRUE(submitted.succeeded()) << submitted.exitCode;
    EXPECT_TRUE(transfers(submitted).empty()) << "one confirmation of two sends nothing";

    const auto ids = runLocal(type, wallet, "getTransactionIds");
    ASSERT_EQ(ids.at("code"), 0) << ids.dump();
    ASSERT_EQ(ids.at("output").at("ids").size(), 1u) << ids.dump();
    const Json id = ids.at("output").at("ids").at(0);
    const auto pending = runLocal(type, wallet, "getTransaction", Json{{"transactionId", id}});
    ASSERT_EQ(pending.at("code"), 0) << pending.dump();
    const auto &waiting = pending.at("output").at("trans");
    EXPECT_EQ(waiting.at("id"), id);
    EXPECT_EQ(waiting.at("dest"), destination);
    EXPECT_EQ(waiting.at("value"), "1500000000");
    EXPECT_EQ(waiting.at("signsRequired"), "2");
    EXPECT_EQ(waiting.at("signsReceived"), "1");
    EXPECT_EQ(waiting.at("bounce"), false);
    EXPECT_EQ(keyNumber(waiting.at("creator").get<std::string>(), false), keyNumber(owner, true));

    // The list of waiting transfers holds the same record: each item sits in
    // its dictionary leaf, sized as these contracts' ABI version sizes it.
    const auto listed = runLocal(type, wallet, "getTransactions");
    ASSERT_EQ(listed.at("code"), 0) << listed.dump();
    ASSERT_EQ(listed.at("output").at("transactions").size(), 1u) << listed.dump();
    EXPECT_EQ(listed.at("output").at("transactions").at(0), waiting) << listed.dump();

    // A stranger cannot confirm; the other custodian can, and the transfer goes.
    const QByteArray strangerSeed(32, '\x05');
    const Json confirm{{"transactionId", id}};
    Deployed untouched = wallet;
    const auto refused = call(untouched, type, strangerSeed, "confirmTransaction", confirm, kDeployTimeMs + 20000);
    EXPECT_FALSE(refused.succeeded());
    const auto confirmed = call(wallet, type, otherSeed, "confirmTransaction", confirm, kDeployTimeMs + 20000);
    ASSERT_TRUE(confirmed.succeeded()) << confirmed.exitCode;
    EXPECT_EQ(transfers(confirmed), (std::vector<std::pair<std::string, std::string>>{{destination, "1500000000"}}));
    const auto after = runLocal(type, wallet, "getTransactions");
    ASSERT_EQ(after.at("code"), 0) << after.dump();
    EXPECT_TRUE(after.at("output").at("transactions").empty()) << after.dump();

    Deployed single = deploy(type, {owner}, 1);
    ASSERT_EQ(single.exitCode, 0);
    Json send = transfer;
    send.erase("allBalance");
    send["flags"] = 3;
    send["value"] = "250000000";
    const auto sent = call(single, type, ownerSeed, "sendTransaction", send, kDeployTimeMs + 10000);
    ASSERT_TRUE(sent.succeeded()) << sent.exitCode;
    EXPECT_EQ(transfers(sent), (std::vector<std::pair<std::string, std::string>>{{destination, "250000000"}}));
}

// The setcode wallet replaces its custodians through an update that two
// custodians agree on and one then carries out with the same code.
TEST(MultisigLocalRunUpdate, AnAgreedUpdateReplacesTheCustodians)
{
    const MultisigType type = MultisigType::setcodeMultisigWallet;
    const QByteArray ownerSeed = QByteArray::fromHex(kOwnerSeedHex);
    const QByteArray otherSeed = QByteArray::fromHex("77aa11bb22cc33dd44ee55ff66007711882299334455667788990011aabbccdd");
    const std::string owner = hex(quelt::crypto::Ed25519::publicKey(ownerSeed));
    const std::string other = hex(quelt::crypto::Ed25519::publicKey(otherSeed));
    const std::string third(64, 'e');

    Deployed wallet = deploy(type, {owner, other}, 2);
    ASSERT_EQ(wallet.exitCode, 0);
    // The keys go in as 256-bit numbers in hexadecimal.
    const Json submit{{"codeHash", "0x" + wallet.code->hashHex()},
                      {"owners", Json::array({"0x" + owner, "0x" + third})},
                      {"reqConfirms", 1}};
    const auto submitted = call(wallet, type, ownerSeed, "submitUpdate", submit, kDeployTimeMs + 10000);
    ASSERT_TRUE(submitted.succeeded()) << submitted.exitCode;

    const auto requests = runLocal(type, wallet, "getUpdateRequests");
    ASSERT_EQ(requests.at("code"), 0) << requests.dump();
    ASSERT_EQ(requests.at("output").at("updates").size(), 1u) << requests.dump();
    const Json id = requests.at("output").at("updates").at(0).at("id");

    const auto confirmed = call(wallet, type, otherSeed, "confirmUpdate", Json{{"updateId", id}}, kDeployTimeMs + 20000);
    ASSERT_TRUE(confirmed.succeeded()) << confirmed.exitCode;
    const auto executed = call(wallet, type, ownerSeed, "executeUpdate",
                               Json{{"updateId", id}, {"code", Boc::toBase64(wallet.code)}}, kDeployTimeMs + 30000);
    ASSERT_TRUE(executed.succeeded()) << executed.exitCode;

    const auto got = runLocal(type, wallet, "getCustodians");
    ASSERT_EQ(got.at("code"), 0) << got.dump();
    EXPECT_EQ(custodianKeys(got.at("output")), (std::vector<BigInt>{keyNumber(owner, true), keyNumber(third, true)}))
        << got.dump();
    const auto parameters = runLocal(type, wallet, "getParameters");
    ASSERT_EQ(parameters.at("code"), 0) << parameters.dump();
    EXPECT_EQ(parameters.at("output").at("requiredTxnConfirms"), "1") << parameters.dump();
}

// The contract's replay protection refuses a call not stamped later than
// the last one it accepted. The getters must still answer when the wallet
// is read in the very millisecond of its last call, or when that call came
// from a clock running ahead of ours; and nothing about them changes when
// our clock is later.
TEST_P(MultisigLocalRun, GettersAnswerWhateverTheStampOfTheLastCall)
{
    const MultisigType type = GetParam();
    const std::string owner = hex(quelt::crypto::Ed25519::publicKey(QByteArray::fromHex(kOwnerSeedHex)));
    const Deployed wallet = deploy(type, {owner, std::string(64, 'b')}, 2);
    ASSERT_EQ(wallet.exitCode, 0) << "the constructor failed";
    EXPECT_EQ(MultisigWallet::lastCallTimeMs(wallet.data), kDeployTimeMs);
    // The image's initial data holds no stamp.
    const PublicKeyBytes ownerKey = keyBytes(quelt::crypto::Ed25519::publicKey(QByteArray::fromHex(kOwnerSeedHex)));
    CellSlice image(MultisigWallet::stateInit(type, ownerKey, 0));
    EXPECT_EQ(MultisigWallet::lastCallTimeMs(tlb::loadStateInit(image).data), std::nullopt);

    struct Reading {
        const char *name;
        std::int64_t clockMs;
        std::int64_t offsetMs;
    };
    const Reading readings[] = {
        {"in the millisecond of the last call", kDeployTimeMs, 0},
        {"with a clock five minutes behind the caller's", kDeployTimeMs - 5 * 60000, 0},
        {"with a corrected clock behind the caller's", kDeployTimeMs, -90000},
        {"a minute later", kDeployTimeMs + 60000, 0},
    };
    const std::string account = accountBoc(wallet);
    for (const Reading &r : readings) {
        SCOPED_TRACE(r.name);
        quelt::FakeClock fake(QDateTime::fromMSecsSinceEpoch(r.clockMs, Qt::UTC));
        MessageClock clock(fake);
        clock.setOffsetMs(r.offsetMs);
        for (const char *getter : {"getParameters", "getCustodians", "getTransactions"}) {
            const auto got = nlohmann::json::parse(MultisigWallet::runGetter(type, account, getter, clock));
            EXPECT_EQ(got.at("code"), 0) << getter << " " << got.dump();
            EXPECT_TRUE(got.contains("output")) << getter << " " << got.dump();
        }
        const auto parameters = nlohmann::json::parse(MultisigWallet::runGetter(type, account, "getParameters", clock));
        EXPECT_EQ(parameters.value("output", nlohmann::json::object()).value("requiredTxnConfirms", ""), "2");
        EXPECT_EQ(walletCustodians(account, clock).size(), 2u);
        // The caller's clock is left as it was.
        EXPECT_EQ(clock.nowMs(), r.clockMs + r.offsetMs);
    }
}

INSTANTIATE_TEST_SUITE_P(Carried, MultisigLocalRun,
                         ::testing::Values(MultisigType::safeMultisigWallet, MultisigType::setcodeMultisigWallet),
                         [](const auto &info) { return std::string(multisigTypeName(info.param)); });

} // namespace

// The custodians of a wallet account come from its own code: a multisig's
// getter lists those its constructor was given, in index order; a
// single-key wallet's custodian is the key in its data, at the place each
// kind keeps it.
TEST_P(MultisigLocalRun, WalletCustodiansOfAMultisigAreThoseItWasDeployedWith)
{
    const MultisigType type = GetParam();
    const std::string owner = hex(quelt::crypto::Ed25519::publicKey(QByteArray::fromHex(kOwnerSeedHex)));
    const std::vector<std::string> custodians{owner, std::string(64, 'b'),
                                              "00000000000000000000000000000000000000000000000000000000000000c7"};
    const Deployed wallet = deploy(type, custodians, 2);
    ASSERT_EQ(wallet.exitCode, 0);
    quelt::FakeClock fake(QDateTime::fromMSecsSinceEpoch(kDeployTimeMs + 60000, Qt::UTC));
    EXPECT_EQ(walletCustodians(accountBoc(wallet), MessageClock(fake)), custodians);
}

TEST(WalletCustodians, SingleKeyWalletsAnswerTheKeyInTheirData)
{
    PublicKeyBytes key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(0xf0 - i);
    std::string keyHex;
    for (const auto b : key)
        keyHex += QByteArray(1, char(b)).toHex().toStdString();

    struct Case {
        const char *name;
        CellRef code;
        CellRef data;
    };
    std::vector<Case> cases{{"EverWallet", EverWallet::code(), EverWallet::data(key, 1700000000)}};
    for (const auto kind : {TonWallet::Kind::V3R1, TonWallet::Kind::V3R2, TonWallet::Kind::V4R1,
                            TonWallet::Kind::V4R2, TonWallet::Kind::V5R1})
        cases.push_back({TonWallet::tag(kind), TonWallet::code(kind),
                         TonWallet::data(kind, key, TonWallet::defaultWalletId(kind, 0))});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Deployed wallet;
        wallet.code = c.code;
        wallet.data = c.data;
        wallet.address = EverWallet::address(key);
        EXPECT_EQ(walletCustodians(accountBoc(wallet)), std::vector<std::string>{keyHex});
    }

    // Code that is no wallet, and an account without state, are refused.
    Deployed stranger;
    stranger.code = CellBuilder().storeUint(0xabcdef, 24).build();
    stranger.data = EverWallet::data(key);
    stranger.address = EverWallet::address(key);
    EXPECT_THROW(walletCustodians(accountBoc(stranger)), WalletCoreError);
    EXPECT_THROW(walletCustodians(std::string("te6ccgEBAQEAAwAAAUA=")), WalletCoreError);
}
