// Message cells, dictionaries, state inits and wallet addresses compared
// with @ton/core and @ton/ton (vectors in vectors/).

#include "AbiUtilities.h"
#include "AbiVectors.h"
#include "DictionaryBuilder.h"
#include "Ed25519.h"
#include "EverWallet.h"
#include "FakeClock.h"
#include "StateImage.h"
#include "TlbRecords.h"
#include "MultisigWallet.h"
#include "TonWallet.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>

using namespace quelt::walletcore;
using namespace quelt::walletcore::abi;
using namespace quelt::walletcore::abi::test;

namespace {

std::optional<std::string> optionalText(const Json &value)
{
    return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
}

TEST(MessagesPeer, InternalMessagesMatchThePeer)
{
    const auto vectors = loadVectors("messages.json");
    for (const auto &v : nonEmpty(vectors["internal"])) {
        const auto boc = AbiUtilities::encodeInternalMessage(v["amount"], v["bounce"], v["destination"],
                                                             optionalText(v["body"]), std::nullopt,
                                                             optionalText(v["source"]), optionalText(v["stateInit"]));
        EXPECT_EQ(Boc::fromBase64(boc)->hashHex(), v["hash"]) << v["name"];
    }
}

TEST(MessagesPeer, ExternalMessagesMatchThePeer)
{
    quelt::FakeClock fakeClock;
    MessageClock clock(fakeClock);
    const auto vectors = loadVectors("messages.json");
    for (const auto &v : nonEmpty(vectors["external"])) {
        const auto message = AbiUtilities::createRawExternalMessage(optionalText(v["body"]), v["destination"],
                                                                    optionalText(v["stateInit"]), 60000, clock);
        EXPECT_EQ(message.hash, v["hash"]) << v["name"];
    }
}

TEST(MessagesPeer, DictionariesMatchThePeer)
{
    const auto vectors = loadVectors("dictionaries.json");
    for (const auto &v : nonEmpty(vectors)) {
        const unsigned keyBits = v["keyBits"];
        const std::string kind = v["keyKind"];
        AbiType keyType = parseAbiType(kind == "address" ? "address" : kind + std::to_string(keyBits), {});
        // Encode through the map type so that key conversion is covered too.
        const auto mapType = parseAbiType("map(" + keyType.signature() + ",uint32)", {});
        Json entries = Json::array();
        for (const auto &[key, value] : v["entries"].items())
            entries.push_back(Json::array({value[0], value[1]}));
        CellBuilder b;
        AbiCodec::encodeValue(mapType, entries, b);
        const auto cell = b.build();
        ASSERT_EQ(cell->refCount(), 1u);
        EXPECT_EQ(cell->ref(0)->hashHex(), v["hash"]) << v["name"];

        CellSlice slice(cell);
        const auto decoded = AbiCodec::decodeValue(mapType, slice);
        EXPECT_EQ(decoded.size(), v["entries"].size()) << v["name"];
    }
}

TEST(MessagesPeer, EverWalletStateInitAndAddressMatchThePeer)
{
    EXPECT_EQ(EverWallet::code()->hashHex(), "3ba6528ab2694c118180aa3bd10dd19ff400b909ab4dcf58fc69925b2c7b12a6");
    const auto vectors = loadVectors("wallets.json");
    for (const auto &v : nonEmpty(vectors["everWallet"])) {
        const auto key = parsePublicKey(v["publicKey"].get<std::string>());
        EXPECT_EQ(b64(EverWallet::data(key)), v["data"]);
        EXPECT_EQ(EverWallet::stateInit(key)->hashHex(), Boc::fromBase64(v["stateInit"].get<std::string>())->hashHex());
        EXPECT_EQ(EverWallet::address(key).toRaw(), v["address"]);

        // The same through the text utilities: pack the data, merge it with the code.
        const Json params = Json::parse(R"([{"name":"publicKey","type":"uint256"},{"name":"timestamp","type":"uint64"}])");
        const Json tokens{{"publicKey", "0x" + v["publicKey"].get<std::string>()}, {"timestamp", 0}};
        const auto [data, dataHash] = AbiUtilities::packIntoCell("2.2", params.dump(), tokens.dump());
        const auto [tvc, tvcHash] = mergeTvc(b64(EverWallet::code()), data);
        EXPECT_EQ("0:" + tvcHash, v["address"]);
        const Json unpacked = Json::parse(AbiUtilities::unpackFromCell("2.2", false, data, params.dump()));
        EXPECT_EQ(unpacked["timestamp"], "0");
    }
    // Stable for the test phrase's key.
    EXPECT_EQ(EverWallet::address(parsePublicKey(kKeyHex)).toRaw(),
              loadVectors("wallets.json")["everWallet"][0]["address"].get<std::string>());
}

TEST(MessagesPeer, EverWalletTransferCarriesTheInternalMessages)
{
    quelt::FakeClock fakeClock(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    MessageClock clock(fakeClock);
    const auto key = parsePublicKey(kKeyHex);
    InternalMessageParams first;
    first.amount = BigInt::fromDecimal("1000000000");
    first.bounce = false;
    first.destination = kAddressB;
    InternalMessageParams fee = first;
    fee.amount = BigInt::fromDecimal("10000000");
    fee.destination = kAddressA;

    for (bool deployed : {false, true}) {
        auto message = EverWallet::prepareTransfer(key, 0, {first, fee}, deployed, 60000, clock);
        const QByteArray seed = QByteArray::fromHex("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0");
        const auto signature =
            quelt::crypto::Ed25519::sign(seed, QByteArray(reinterpret_cast<const char *>(message->hashBytes().data()), 32));
        const auto signedMessage = message->sign({signature.begin(), signature.end()});
        const auto parsed = tlb::loadMessage(Boc::fromBase64(signedMessage.boc));
        EXPECT_EQ(std::get<tlb::ExtInMsgInfo>(parsed.info).dest.toRaw(), EverWallet::address(key).toRaw());
        EXPECT_EQ(parsed.init.has_value(), !deployed);

        const auto contract = AbiContract::parse(EverWallet::abi(2));
        const auto call = contract.decodeInput(parsed.body, false);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->function->inputId, 0x169e3e11u);
        EXPECT_EQ(call->values["flags0"], "3");
        const auto carried = tlb::loadMessage(Boc::fromBase64(call->values["message0"].get<std::string>()));
        const auto &info = std::get<tlb::IntMsgInfo>(carried.info);
        EXPECT_EQ(info.dest.toRaw(), std::string(kAddressB));
        EXPECT_EQ(info.value.grams, BigInt::fromDecimal("1000000000"));
        const auto carriedFee = tlb::loadMessage(Boc::fromBase64(call->values["message1"].get<std::string>()));
        EXPECT_EQ(std::get<tlb::IntMsgInfo>(carriedFee.info).value.grams, BigInt::fromDecimal("10000000"));
    }
    EXPECT_THROW(EverWallet::prepareTransfer(key, 0, {}, true, 60000, clock), WalletCoreError);
}

// Every carried TON-style wallet, on workchains 0 and -1, has the peer's
// state init and address; the carried code is the published code.
TEST(MessagesPeer, TonWalletAddressesMatchThePeer)
{
    EXPECT_NO_THROW(TonWallet::verifyCarriedCode());
    EXPECT_NO_THROW(MultisigWallet::verifyCarriedCode());
    const auto vectors = loadVectors("wallets.json");
    for (const auto &v : nonEmpty(vectors["tonWallets"])) {
        const std::string type = v["type"];
        const int workchain = v["workchain"];
        SCOPED_TRACE(type + " " + std::to_string(workchain));
        const auto key = parsePublicKey(v["publicKey"].get<std::string>());
        const auto kind = *TonWallet::fromTag(type);
        EXPECT_EQ(TonWallet::code(kind)->hashHex(), TonWallet::publishedCodeHash(kind));
        EXPECT_EQ(TonWallet::stateInit(kind, key, workchain)->hashHex(),
                  Boc::fromBase64(v["stateInit"].get<std::string>())->hashHex());
        EXPECT_EQ(AbiUtilities::computeTonWalletAddress(v["publicKey"], Json{{"type", type}}.dump(), workchain), v["address"]);
    }
    EXPECT_EQ(AbiUtilities::computeTonWalletAddress(kKeyHex, R"({"type":"everWallet"})", 0),
              EverWallet::address(parsePublicKey(kKeyHex)).toRaw());
}

// Kinds whose code the program does not carry say so with NotSupported and
// name the kind; a multisig of an unknown kind is malformed input.
TEST(MessagesPeer, KindsWithoutCarriedCodeAreNotSupported)
{
    for (const char *type : {R"({"type":"highloadWalletV2"})", R"({"type":"walletV3"})",
                             R"({"type":"multisig","data":"SafeMultisigWallet24h"})",
                             R"({"type":"multisig","data":"SetcodeMultisigWallet24h"})",
                             R"({"type":"multisig","data":"BridgeMultisigWallet"})",
                             R"({"type":"multisig","data":"SurfWallet"})", R"({"type":"multisig","data":"Multisig2"})",
                             R"({"type":"multisig","data":"Multisig2_1"})", R"({"type":"somethingElse"})"}) {
        try {
            AbiUtilities::computeTonWalletAddress(kKeyHex, type, 0);
            ADD_FAILURE() << type;
        } catch (const NotSupported &e) {
            const auto name = Json::parse(type).value("data", Json::parse(type)["type"].get<std::string>());
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
    for (const char *type : {R"({"type":"multisig","data":"Multisig3"})", R"({"type":"multisig"})"}) {
        EXPECT_THROW(AbiUtilities::computeTonWalletAddress(kKeyHex, type, 0), WalletCoreError) << type;
        try {
            AbiUtilities::computeTonWalletAddress(kKeyHex, type, 0);
        } catch (const NotSupported &) {
            ADD_FAILURE() << "malformed input reported as not supported: " << type;
        } catch (const WalletCoreError &) {
        }
    }
}

// Signed transfers of every carried version (version 5 included), and the
// external messages that carry them, the first one with the state init.
TEST(MessagesPeer, TonWalletTransfersMatchThePeer)
{
    const QByteArray seed = QByteArray::fromHex("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0");
    const auto publicKey = quelt::crypto::Ed25519::publicKey(seed);
    PublicKeyBytes key{};
    std::copy(publicKey.begin(), publicKey.end(), key.begin());
    const auto vectors = loadVectors("wallets.json");
    for (const auto &v : nonEmpty(vectors["tonTransfers"])) {
        const auto kind = *TonWallet::fromTag(v["type"]);
        const int workchain = v["workchain"];
        const std::uint32_t seqno = v["seqno"];
        SCOPED_TRACE(v["type"].get<std::string>() + " wc " + std::to_string(workchain) + " seqno " + std::to_string(seqno));
        EXPECT_EQ(TonWallet::defaultWalletId(kind, workchain), v["walletId"].get<std::uint32_t>());
        if (seqno == 0) {
            EXPECT_EQ(v["validUntil"].get<std::uint32_t>(), TonWallet::kFirstTransferValidUntil);
        }
        std::vector<std::pair<std::uint8_t, CellRef>> messages;
        for (const auto &m : v["messages"])
            messages.emplace_back(std::uint8_t(v["sendMode"].get<int>()), Boc::fromBase64(m.get<std::string>()));
        const auto body = TonWallet::transferBody(kind, v["walletId"], v["validUntil"], seqno, messages);
        const auto hash = body->hash();
        const auto signature = quelt::crypto::Ed25519::sign(seed, QByteArray(reinterpret_cast<const char *>(hash.data()), 32));
        const auto signedBody = TonWallet::signedBody(kind, body, {signature.begin(), signature.end()});
        EXPECT_EQ(signedBody->hashHex(), v["hash"]);
        const auto message = TonWallet::externalMessage(kind, key, workchain, signedBody, seqno == 0);
        EXPECT_EQ(message->hashHex(), v["externalMessageHash"]);
    }
}

// Version 4 R1, whose code only TonWeb still carries: addresses on both
// workchains and signed transfers as TonWeb builds them.
TEST(MessagesPeer, TonWalletV4R1MatchesTonWeb)
{
    const auto vectors = loadVectors("wallet-v4r1.json");
    const auto kind = TonWallet::Kind::V4R1;
    EXPECT_EQ(TonWallet::code(kind)->hashHex(), vectors["publishedHash"]);
    for (const auto &v : nonEmpty(vectors["wallets"]))
        EXPECT_EQ(AbiUtilities::computeTonWalletAddress(v["publicKey"], R"({"type":"walletV4R1"})", v["workchain"]),
                  v["address"]);
    const QByteArray seed = QByteArray::fromHex("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0");
    const auto publicKey = quelt::crypto::Ed25519::publicKey(seed);
    PublicKeyBytes key{};
    std::copy(publicKey.begin(), publicKey.end(), key.begin());
    for (const auto &v : nonEmpty(vectors["transfers"])) {
        const std::uint32_t seqno = v["seqno"];
        SCOPED_TRACE(seqno);
        EXPECT_EQ(TonWallet::defaultWalletId(kind, 0), v["walletId"].get<std::uint32_t>());
        const auto body = TonWallet::transferBody(kind, v["walletId"], v["validUntil"], seqno,
                                                  {{3, Boc::fromBase64(v["outMessage"].get<std::string>())}});
        const auto hash = body->hash();
        const auto signature = quelt::crypto::Ed25519::sign(seed, QByteArray(reinterpret_cast<const char *>(hash.data()), 32));
        const auto signedBody = TonWallet::signedBody(kind, body, {signature.begin(), signature.end()});
        EXPECT_EQ(signedBody->hashHex(), v["hash"]);
        const auto message = TonWallet::externalMessage(kind, key, 0, signedBody, seqno == 0);
        if (seqno != 0) {
            EXPECT_EQ(message->hashHex(), v["externalMessageHash"]);
            continue;
        }
        // TonWeb always puts the state init into a reference, where it also
        // fits inline; the message carries the same parts either way.
        const auto ours = tlb::loadMessage(message);
        const auto theirs = tlb::loadMessage(Boc::fromBase64(v["externalMessage"].get<std::string>()));
        ASSERT_TRUE(ours.initCell && theirs.initCell);
        EXPECT_EQ(ours.initCell->hashHex(), theirs.initCell->hashHex());
        EXPECT_EQ(ours.body->hashHex(), theirs.body->hashHex());
        EXPECT_EQ(std::get<tlb::ExtInMsgInfo>(ours.info).dest.toRaw(), std::get<tlb::ExtInMsgInfo>(theirs.info).dest.toRaw());
    }
}

TEST(MessagesPeer, TonWalletTransferLimits)
{
    const auto message = Boc::fromBase64(loadVectors("wallets.json")["tonTransfers"][0]["messages"][0].get<std::string>());
    const std::vector<std::pair<std::uint8_t, CellRef>> five(5, {3, message});
    EXPECT_THROW(TonWallet::transferBody(TonWallet::Kind::V4R2, 1, 1, 1, five), WalletCoreError);
    EXPECT_NO_THROW(TonWallet::transferBody(TonWallet::Kind::V5R1, 1, 1, 1, five));
    const std::vector<std::pair<std::uint8_t, CellRef>> many(256, {3, message});
    EXPECT_THROW(TonWallet::transferBody(TonWallet::Kind::V5R1, 1, 1, 1, many), WalletCoreError);
    EXPECT_THROW(TonWallet::signedBody(TonWallet::Kind::V5R1, message, std::vector<std::uint8_t>(63)), WalletCoreError);
}

// Multisig addresses for a key: the published state image with the key set
// in its data as the ABI lays it out, rebuilt independently by the peer.
TEST(MessagesPeer, MultisigAddressesMatchThePeer)
{
    const auto vectors = loadVectors("wallets.json");
    for (const auto &v : nonEmpty(vectors["multisigs"])) {
        const std::string name = v["type"];
        const int workchain = v["workchain"];
        SCOPED_TRACE(name + " " + std::to_string(workchain));
        const auto type = *multisigTypeFromName(name);
        EXPECT_EQ(MultisigWallet::code(type)->hashHex(), v["codeHash"]);
        EXPECT_EQ(MultisigWallet::code(type)->hashHex(), MultisigWallet::publishedCodeHash(type));
        const auto key = parsePublicKey(v["publicKey"].get<std::string>());
        EXPECT_EQ(MultisigWallet::stateInit(type, key, workchain)->hashHex(),
                  Boc::fromBase64(v["stateInit"].get<std::string>())->hashHex());
        EXPECT_EQ(AbiUtilities::computeTonWalletAddress(v["publicKey"], Json{{"type", "multisig"}, {"data", name}}.dump(),
                                                        workchain),
                  v["address"]);
    }
}

// Deploy and transfer calls of a multisig decode back, through its ABI,
// into the custodians and the transfer they were built from, and go to the
// wallet's own address (the deploy carrying its state init).
TEST(MessagesPeer, MultisigDeployAndTransferCarryTheirArguments)
{
    quelt::FakeClock fake(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    const MessageClock clock(fake);
    const auto key = parsePublicKey(kKeyHex);
    for (const auto type : {MultisigType::safeMultisigWallet, MultisigType::setcodeMultisigWallet}) {
        SCOPED_TRACE(multisigTypeName(type));
        const auto contract = AbiContract::parse(MultisigWallet::abi(type));
        const std::string other(64, 'b');
        const auto deploy = MultisigWallet::prepareDeploy(type, key, 0, {kKeyHex, other}, 2, 60000, clock);
        const auto deployMessage = tlb::loadMessage(Boc::fromBase64(deploy->signFake().boc));
        ASSERT_TRUE(deployMessage.init);
        EXPECT_EQ(deployMessage.initCell->hashHex(), MultisigWallet::stateInit(type, key, 0)->hashHex());
        const auto constructor = contract.decodeInput(deployMessage.body, false);
        ASSERT_TRUE(constructor);
        EXPECT_EQ(constructor->function->name, "constructor");
        EXPECT_EQ(constructor->values["reqConfirms"], "2");
        EXPECT_EQ(constructor->values["owners"].size(), 2u);
        EXPECT_THROW(MultisigWallet::prepareDeploy(type, key, 0, {kKeyHex}, 2, 60000, clock), WalletCoreError);

        const std::string destination = "0:" + std::string(64, '7');
        for (const bool submit : {false, true}) {
            const auto transfer = MultisigWallet::prepareTransfer(
                type, key, -1, {destination, BigInt::fromDecimal("1500000000"), false, nullptr}, submit, 60000, clock);
            const auto message = tlb::loadMessage(Boc::fromBase64(transfer->signFake().boc));
            EXPECT_FALSE(message.init);
            const auto &info = std::get<tlb::ExtInMsgInfo>(message.info);
            EXPECT_EQ(info.dest.toRaw(), MultisigWallet::address(type, key, -1).toRaw());
            const auto call = contract.decodeInput(message.body, false);
            ASSERT_TRUE(call);
            EXPECT_EQ(call->function->name, submit ? "submitTransaction" : "sendTransaction");
            EXPECT_EQ(call->values["dest"], destination);
            EXPECT_EQ(call->values["value"], "1500000000");
            EXPECT_EQ(call->values["bounce"], false);
        }
    }
}

} // namespace
