// The program's own core behind the boundary: kinds whose code it does not
// carry are refused by type, contract code really runs for getters, an
// unsigned message lives and dies as one core object, and every failure
// leaves as the core's one error type.
#include "KestromCore.h"
#include "UnsignedMessage.h"

#include <Boc.h>
#include <CellBuilder.h>
#include <FakeClock.h>
#include <Ed25519.h>
#include <abi/TonWallet.h>
#include <keystore/Signing.h>

#include "Await.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quelt::kestrom {
namespace {

using namespace walletcore;
using WalletTypeMember::everWallet;

const QString kKey = QString(64, u'5');

// A full account in the Everscale layout, active with the given code and data.
std::string accountBoc(const CellRef &code, const CellRef &data)
{
    CellBuilder b;
    b.storeBit(true);
    b.storeUint(0b10, 2).storeBit(false).storeInt(0, 8).storeBytes(std::vector<std::uint8_t>(32, 0x42));
    b.storeVarUint(BigInt(1), 7).storeVarUint(BigInt(100), 7).storeVarUint(BigInt(0), 7);
    b.storeUint(1700000000, 32).storeBit(false);
    b.storeUint(1, 64).storeCoins(BigInt::fromDecimal("2000000000")).storeBit(false);
    b.storeBit(true).storeBit(false).storeBit(false).storeMaybeRef(code).storeMaybeRef(data).storeMaybeRef(nullptr);
    b.storeBit(false);
    return Boc::toBase64(b.build());
}

TEST(KestromCoreTest, WalletKindsWithoutCarriedCodeAreNotSupportedByType)
{
    KestromCore core;
    FakeClock unused;
    const CoreHandle noTransport{HandleKind::transport, 99};
    const struct {
        WalletType type;
        bool carried;
    } cases[] = {
        {walletTypeOf(WalletTypeMember::highloadWalletV2), false},
        {walletTypeOf(WalletTypeMember::walletV3), false},
        {multisigWalletType(MultisigType::bridgeMultisigWallet), false},
        {multisigWalletType(MultisigType::surfWallet), false},
        {multisigWalletType(MultisigType::multisig2), false},
        {multisigWalletType(MultisigType::multisig2_1), false},
        {multisigWalletType(MultisigType::safeMultisigWallet24h), false},
        {multisigWalletType(MultisigType::setcodeMultisigWallet24h), false},
        {multisigWalletType(MultisigType::safeMultisigWallet), true},
        {multisigWalletType(MultisigType::setcodeMultisigWallet), true},
        {walletTypeOf(everWallet), true},
        {walletTypeOf(WalletTypeMember::walletV3R2), true},
        {walletTypeOf(WalletTypeMember::walletV4R2), true},
        {walletTypeOf(WalletTypeMember::walletV5R1), true},
    };
    IKestromCore &boundary = core;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type.toString().toStdString());
        EXPECT_EQ(KestromCore::carriesWalletType(c.type), c.carried);
        if (c.carried) {
            const Address address = boundary.computeTonWalletAddress(PublicKey(kKey), c.type, 0);
            EXPECT_TRUE(address.isValid());
            // The kind is fine; the transport handle names nothing.
            EXPECT_THROW(quelt::test::await(boundary.subscribeTonWallet(noTransport, PublicKey(kKey), c.type, 0, {})),
                         CoreReleasedError);
        } else {
            EXPECT_THROW(boundary.computeTonWalletAddress(PublicKey(kKey), c.type, 0), NotSupported);
            EXPECT_THROW(quelt::test::await(boundary.subscribeTonWallet(noTransport, PublicKey(kKey), c.type, 0, {})),
                         NotSupported);
        }
    }
}

TEST(KestromCoreTest, GettersRunTheAccountsCode)
{
    KestromCore core;
    IKestromCore &boundary = core;
    abi::PublicKeyBytes key{};
    key.fill(0x55);
    const auto kind = abi::TonWallet::Kind::V4R2;
    const std::string account = accountBoc(abi::TonWallet::code(kind),
                                           abi::TonWallet::data(kind, key, abi::TonWallet::defaultWalletId(kind, 0)));
    const auto seqno = nlohmann::json::parse(quelt::test::await(boundary.runGetter(
        account, R"({"ABI version": 2, "functions": [], "events": [], "data": []})", "seqno", "{}", std::nullopt)));
    EXPECT_EQ(seqno.at("code"), 0);
    EXPECT_EQ(seqno.at("output").at("value0"), "0");
    const auto walletKey = nlohmann::json::parse(quelt::test::await(boundary.runGetter(
        account, R"({"ABI version": 2, "functions": [], "events": [], "data": []})", "get_public_key", "{}",
        std::nullopt)));
    EXPECT_EQ(BigInt::fromDecimal(walletKey.at("output").at("value0").get<std::string>()),
              BigInt::fromBigEndian(key));
    // A run on an account that does not parse fails the task with the core's error.
    EXPECT_THROW(quelt::test::await(boundary.runGetter("AAAA", "{}", "seqno", "{}", std::nullopt)), WalletCoreError);
}

TEST(KestromCoreTest, AnUnsignedMessageIsOneCoreObjectAtATime)
{
    FakeClock clock(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    abi::MessageClock messageClock(clock);
    KestromCore core(messageClock);
    const char *abi = R"({"ABI version": 2, "version": "2.2", "header": ["pubkey", "time", "expire"],
        "functions": [{"name": "touch", "inputs": [], "outputs": []}], "data": [], "events": [], "fields": []})";
    const Address destination(QStringLiteral("0:") + QString(64, u'9'));
    auto message = UnsignedMessage::create(
        core, core.createExternalMessage(destination, abi, "touch", std::nullopt, "{}", PublicKey(kKey), 60));
    EXPECT_EQ(message.expireAt(), 1700000060u);
    EXPECT_EQ(message.hash().size(), 64u);
    const std::string firstHash = message.hash();

    clock.advance(std::chrono::seconds(10));
    message.refreshTimeout();
    EXPECT_EQ(message.expireAt(), 1700000070u);
    EXPECT_NE(message.hash(), firstHash);
    EXPECT_EQ(core.liveHandles(), 1u);

    const SignedMessage fake = message.signFake();
    EXPECT_EQ(fake.expireAt, 1700000070u);
    EXPECT_FALSE(fake.boc.empty());
    EXPECT_THROW(message.sign("not base64!"), WalletCoreError);
    EXPECT_THROW(message.sign(QByteArray(10, 'x').toBase64().toStdString()), WalletCoreError); // wrong length

    message.dispose();
    EXPECT_EQ(core.liveHandles(), 0u);
    EXPECT_THROW(message.signFake(), CoreReleasedError);
    EXPECT_THROW(core.unsignedMessageHash({HandleKind::unsignedMessage, 12345}), CoreReleasedError);
}

TEST(KestromCoreTest, FailuresLeaveAsTheCoresErrorType)
{
    KestromCore core;
    const std::vector<std::pair<const char *, std::function<void()>>> calls{
        {"repack", [&] { core.repackAddress("not an address"); }},
        {"cell params", [&] { core.unpackFromCell("{not json", "te6", false, std::nullopt); }},
        {"boc hash", [&] { core.getBocHash("!!"); }},
        {"known payload of a wallet type", [&] { core.computeTonWalletAddress(PublicKey(QStringLiteral("zz")), walletTypeOf(everWallet), 0); }},
        {"message timeout", [&] {
             core.createRawExternalMessage(Address(QStringLiteral("0:") + QString(64, u'9')), std::nullopt, std::nullopt, 0);
         }},
        {"storage fee", [&] { quelt::test::await(core.computeStorageFee("x", "y", 1, std::nullopt)); }},
    };
    for (const auto &[name, call] : calls) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "no failure";
        } catch (const WalletCoreError &e) {
            EXPECT_NE(std::string(e.what()), "");
        } catch (const std::exception &e) {
            ADD_FAILURE() << "escaped as another type: " << e.what();
        }
    }
    EXPECT_FALSE(core.checkAddress("nope"));
    EXPECT_TRUE(core.checkAddress("0:" + std::string(64, '0')));
    EXPECT_TRUE(core.checkPublicKey(kKey.toStdString()));
    EXPECT_FALSE(core.checkPublicKey("abc"));
}

} // namespace
} // namespace quelt::kestrom

namespace quelt::kestrom {
namespace {

// Keys through the boundary: the phrase of the published vector derives its
// published key, and a signature made with it verifies only under the key
// and signature id it was made for.
TEST(KestromCoreTest, PhrasesDeriveKeysAndSignaturesVerify)
{
    KestromCore core;
    IKestromCore &boundary = core;
    const walletcore::keystore::MnemonicType bip39 = walletcore::keystore::MnemonicTypeBip39{};
    const Keypair keypair = quelt::test::await(boundary.deriveFromPhrase(
        QStringLiteral("draw motion powder someone shoot fantasy sunny recycle steel name unveil opinion"), bip39));
    EXPECT_EQ(keypair.publicKey, QStringLiteral("7ef364d02bdf489a56714553dd66260666d52d4b03c5abd6ce62ec7ffbc0a2ca"));
    EXPECT_TRUE(boundary.getHints(QStringLiteral("moti")).contains(QStringLiteral("motion")));

    const auto generated = quelt::test::await(boundary.generateKey(bip39));
    EXPECT_EQ(generated.words.size(), 12);
    EXPECT_EQ(quelt::test::await(boundary.deriveFromPhrase(generated.words.join(u' '), bip39)), generated.keypair);
    EXPECT_THROW(quelt::test::await(boundary.deriveFromPhrase(QStringLiteral("not a phrase"), bip39)),
                 std::exception);
    const QByteArray seed = QByteArray::fromHex(keypair.secret.toLatin1());
    const QByteArray hash(32, '\x11');
    const std::string hashHex = hash.toHex().toStdString();
    const PublicKey key(keypair.publicKey);
    const std::string plain = crypto::Ed25519::sign(seed, hash).toBase64().toStdString();
    const std::string withId =
        crypto::Ed25519::sign(seed, walletcore::keystore::Signing::withSignatureId(hash, 42)).toBase64().toStdString();
    EXPECT_TRUE(boundary.verifySignature(key, hashHex, plain, std::nullopt));
    EXPECT_FALSE(boundary.verifySignature(key, hashHex, plain, 42));
    EXPECT_TRUE(boundary.verifySignature(key, hashHex, withId, 42));
    EXPECT_FALSE(boundary.verifySignature(key, hashHex, withId, std::nullopt));
    EXPECT_FALSE(boundary.verifySignature(PublicKey(generated.keypair.publicKey), hashHex, plain, std::nullopt));
    EXPECT_FALSE(boundary.verifySignature(key, hashHex, "AAAA", std::nullopt));
}

} // namespace
} // namespace quelt::kestrom
