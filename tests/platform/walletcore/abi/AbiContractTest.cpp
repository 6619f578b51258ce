// Contract interfaces: identifiers, internal and external calls, signing,
// and decoding of inputs, outputs, events and transactions.

#include "AbiContract.h"
#include "AbiUtilities.h"
#include "AbiVectors.h"
#include "Ed25519.h"
#include "FakeClock.h"
#include "StdAddress.h"
#include "TlbRecords.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <functional>

using namespace quelt::walletcore;
using namespace quelt::walletcore::abi;
using namespace quelt::walletcore::abi::test;

namespace {

// The identifier rule checked with plain SHA-256 of the signature text.
std::uint32_t plainSha256Id(const std::string &text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    return std::uint32_t(digest[0]) << 24 | std::uint32_t(digest[1]) << 16 | std::uint32_t(digest[2]) << 8 | digest[3];
}

const char *const kNftAbi = R"abi({
  "ABI version": 2, "version": "2.2", "header": ["pubkey", "time", "expire"],
  "functions": [
    {"name": "transfer", "inputs": [
      {"name": "to", "type": "address"}, {"name": "sendGasTo", "type": "address"},
      {"name": "callbacks", "type": "map(address,tuple)", "components": [
        {"name": "value", "type": "uint128"}, {"name": "payload", "type": "cell"}]}],
     "outputs": []},
    {"name": "getInfo", "inputs": [{"name": "answerId", "type": "uint32"}],
     "outputs": [{"name": "id", "type": "uint256"}, {"name": "owner", "type": "address"}, {"name": "tags", "type": "string[]"}]}
  ],
  "events": [
    {"name": "NftCreated", "inputs": [{"name": "id", "type": "uint256"}, {"name": "owner", "type": "address"}]},
    {"name": "OwnerChanged", "inputs": [{"name": "oldOwner", "type": "address"}, {"name": "newOwner", "type": "address"}]}
  ],
  "fields": [{"name": "_pubkey", "type": "uint256"}, {"name": "_timestamp", "type": "uint64"}, {"name": "_constructorFlag", "type": "bool"}]
})abi";

TEST(AbiContract, IdentifiersAreTheFirstBytesOfTheSignatureHash)
{
    const auto contract = AbiContract::parse(kNftAbi);
    const auto &transfer = contract.function("transfer");
    const std::string signature = "transfer(address,address,map(address,(uint128,cell)))()v2";
    EXPECT_EQ(AbiContract::functionSignature(transfer.name, transfer.inputs, transfer.outputs), signature);
    EXPECT_EQ(transfer.inputId, plainSha256Id(signature) & 0x7FFFFFFFu);
    EXPECT_EQ(transfer.outputId, plainSha256Id(signature) | 0x80000000u);

    const auto &getInfo = contract.function("getInfo");
    EXPECT_EQ(getInfo.inputId, plainSha256Id("getInfo(uint32)(uint256,address,string[])v2") & 0x7FFFFFFFu);
    EXPECT_EQ(contract.event("OwnerChanged").id, plainSha256Id("OwnerChanged(address,address)v2") & 0x7FFFFFFFu);

    // An explicit identifier wins over the computed one.
    const auto raw = AbiContract::parse(R"({"ABI version": 2, "version": "2.3", "functions": [
        {"name": "sendTransactionRaw", "id": "0x169e3e11", "inputs": [], "outputs": []}]})");
    EXPECT_EQ(raw.function("sendTransactionRaw").inputId, 0x169e3e11u);

    EXPECT_THROW(contract.function("missing"), WalletCoreError);
    for (const char *bad : {"[]", "{}", R"({"ABI version": 1})", R"({"ABI version": 2, "version": "2.9"})",
                            R"({"ABI version": 2, "header": ["nonce"]})", "not json"})
        EXPECT_THROW(AbiContract::parse(bad), WalletCoreError) << bad;
}

TEST(AbiContract, NftTransferBodyCarriesTheCallbacksMap)
{
    // The callbacks arrive as [address, {value, payload}] pairs, the owner first.
    const Json params{{"to", kAddressB},
                      {"sendGasTo", kAddressA},
                      {"callbacks", Json::array({Json::array({kAddressA, {{"value", "100000000"}, {"payload", ""}}}),
                                                 Json::array({kAddressB, {{"value", "100000000"}, {"payload", ""}}})})}};
    const auto body = AbiUtilities::encodeInternalInput(kNftAbi, params.dump(), "transfer");
    const auto decoded = AbiUtilities::decodeInput(kNftAbi, true, body, R"(["getInfo", "transfer"])");
    ASSERT_TRUE(decoded);
    const auto json = Json::parse(*decoded);
    EXPECT_EQ(json["method"], "transfer");
    EXPECT_EQ(json["input"]["to"], kAddressB);
    ASSERT_EQ(json["input"]["callbacks"].size(), 2u);
    for (const char *owner : {kAddressA, kAddressB}) {
        EXPECT_EQ(json["input"]["callbacks"][owner]["value"], "100000000");
        EXPECT_EQ(json["input"]["callbacks"][owner]["payload"], b64(Cell::empty()));
    }
    // Only the listed methods are considered.
    EXPECT_FALSE(AbiUtilities::decodeInput(kNftAbi, true, body, "getInfo"));
    // An external reading of an internal body does not match.
    EXPECT_FALSE(AbiUtilities::decodeInput(kNftAbi, false, body, "transfer"));
}

TEST(AbiContract, OutputsEventsAndTransactions)
{
    const auto contract = AbiContract::parse(kNftAbi);
    const auto &getInfo = contract.function("getInfo");
    AbiCodec::FirstCell outputStart;
    outputStart.prefix.storeUint(getInfo.outputId, 32);
    const Json output{{"id", "42"}, {"owner", kAddressA}, {"tags", Json::array({"art", "ünïcode"})}};
    const auto outputBody = b64(AbiCodec::pack(contract.version(), getInfo.outputs, output, std::move(outputStart)));
    const auto decodedOutput = AbiUtilities::decodeOutput(kNftAbi, outputBody, "getInfo");
    ASSERT_TRUE(decodedOutput);
    EXPECT_EQ(Json::parse(*decodedOutput), (Json{{"method", "getInfo"}, {"output", output}}));

    const auto &event = contract.event("OwnerChanged");
    AbiCodec::FirstCell eventStart;
    eventStart.prefix.storeUint(event.id, 32);
    const Json eventData{{"oldOwner", kAddressA}, {"newOwner", kAddressB}};
    const auto eventBody = b64(AbiCodec::pack(contract.version(), event.inputs, eventData, std::move(eventStart)));
    EXPECT_EQ(Json::parse(*AbiUtilities::decodeEvent(kNftAbi, "OwnerChanged", eventBody)),
              (Json{{"event", "OwnerChanged"}, {"data", eventData}}));
    EXPECT_FALSE(AbiUtilities::decodeEvent(kNftAbi, R"(["NftCreated"])", eventBody));

    const Json input{{"answerId", 7}};
    const auto inputBody = AbiUtilities::encodeInternalInput(kNftAbi, input.dump(), "getInfo");
    const Json transaction{
        {"inMessage", {{"src", kAddressB}, {"dst", kAddressA}, {"body", inputBody}}},
        {"outMessages",
         Json::array({Json{{"src", kAddressA}, {"dst", kAddressB}, {"body", nullptr}},
                      Json{{"src", kAddressA}, {"dst", nullptr}, {"body", eventBody}},
                      Json{{"src", kAddressA}, {"dst", nullptr}, {"body", outputBody}}})}};
    const auto decoded = AbiUtilities::decodeTransaction(kNftAbi, transaction.dump(), std::nullopt);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(Json::parse(*decoded), (Json{{"method", "getInfo"}, {"input", {{"answerId", "7"}}}, {"output", output}}));
    EXPECT_EQ(Json::parse(AbiUtilities::decodeTransactionEvents(kNftAbi, transaction.dump())),
              Json::array({Json{{"event", "OwnerChanged"}, {"data", eventData}}}));
    EXPECT_FALSE(AbiUtilities::decodeTransaction(kNftAbi, transaction.dump(), std::string("transfer")));
}

TEST(AbiContract, SignedExternalCallVerifiesAgainstTheKeyAndExpiresAsSet)
{
    const QByteArray seed = QByteArray::fromHex("db5da80d3bdeb607d17cf29d1c68489b5071637b3a0d8d747b7ad6ce7e89e5c0");
    const QByteArray publicKey = quelt::crypto::Ed25519::publicKey(seed);
    ASSERT_EQ(publicKey.toHex().toStdString(), kKeyHex);

    quelt::FakeClock fakeClock(QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC));
    MessageClock clock(fakeClock);
    const std::string abi = R"({"ABI version": 2, "version": "2.3", "header": ["pubkey", "time", "expire"],
        "functions": [{"name": "sendTransaction", "inputs": [
          {"name": "dest", "type": "address"}, {"name": "value", "type": "uint128"}, {"name": "bounce", "type": "bool"},
          {"name": "flags", "type": "uint8"}, {"name": "payload", "type": "cell"}], "outputs": []}]})";
    const Json input{{"dest", kAddressB}, {"value", "1500000000"}, {"bounce", false}, {"flags", 3}, {"payload", ""}};
    auto message = AbiUtilities::createExternalMessage(abi, kAddressA, input.dump(), "sendTransaction", kKeyHex,
                                                       std::nullopt, 60000, clock);
    EXPECT_EQ(message->expireAt(), 1700000060u);

    const auto hash = QByteArray(reinterpret_cast<const char *>(message->hashBytes().data()), 32);
    const auto signature = quelt::crypto::Ed25519::sign(seed, hash);
    const auto signedMessage = message->sign({signature.begin(), signature.end()});
    EXPECT_EQ(signedMessage.expireAt, 1700000060u);

    // Read the message back: an external message to the destination whose
    // body holds the signature of the address-prefixed body under our key.
    const auto cell = Boc::fromBase64(signedMessage.boc);
    EXPECT_EQ(cell->hashHex(), signedMessage.hash);
    const auto parsed = tlb::loadMessage(cell);
    ASSERT_TRUE(std::holds_alternative<tlb::ExtInMsgInfo>(parsed.info));
    EXPECT_EQ(std::get<tlb::ExtInMsgInfo>(parsed.info).dest.toRaw(), std::string(kAddressA));
    CellSlice body(parsed.body);
    ASSERT_TRUE(body.loadBit());
    const auto attached = body.loadBytes(64);
    CellBuilder rest;
    rest.storeSlice(body);
    CellBuilder toSign;
    toSign.storeUint(0b100, 3).storeInt(0, 8).storeBytes(StdAddress::parseRaw(kAddressA)->id).storeSlice(CellSlice(rest.build()));
    const auto signedHash = toSign.build()->hash();
    EXPECT_TRUE(quelt::crypto::Ed25519::verify(publicKey, QByteArray(reinterpret_cast<const char *>(signedHash.data()), 32),
                                               QByteArray(reinterpret_cast<const char *>(attached.data()), 64)));

    const auto contract = AbiContract::parse(abi);
    const auto call = contract.decodeInput(parsed.body, false);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->header.timeMs, 1700000000123u);
    EXPECT_EQ(call->header.expireS, 1700000060u);
    ASSERT_TRUE(call->header.publicKey);
    EXPECT_EQ(toHexString(*call->header.publicKey), kKeyHex);
    EXPECT_EQ(call->values["value"], "1500000000");

    // Refreshing takes new times from the clock and changes what is signed;
    // the clock offset moves them too.
    const auto oldHash = message->hash();
    fakeClock.advance(std::chrono::seconds(30));
    AbiUtilities::updateClockOffset(-5000, clock);
    message->refreshTimeout();
    EXPECT_EQ(message->expireAt(), 1700000085u);
    EXPECT_NE(message->hash(), oldHash);

    // A fake signature has the right shape and does not verify.
    const auto fake = message->signFake();
    EXPECT_EQ(fake.expireAt, message->expireAt());
    EXPECT_NE(fake.hash, signedMessage.hash);
}

TEST(AbiContract, UnsignedAndRawExternalMessages)
{
    quelt::FakeClock fakeClock(QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC));
    MessageClock clock(fakeClock);
    const std::string abi = R"({"ABI version": 2, "version": "2.2", "header": ["time", "expire"],
        "functions": [{"name": "touch", "inputs": [{"name": "n", "type": "uint32"}], "outputs": []}]})";
    const auto message =
        AbiUtilities::createExternalMessageWithoutSignature(abi, kAddressA, R"({"n": 5})", "touch", std::nullopt, 60000, clock);
    EXPECT_EQ(message.expireAt, 1700000060u);
    const auto parsed = tlb::loadMessage(Boc::fromBase64(message.boc));
    CellSlice body(parsed.body);
    EXPECT_FALSE(body.loadBit()); // no signature
    EXPECT_EQ(body.loadUint(64), 1700000000000u);
    EXPECT_EQ(body.loadUint(32), 1700000060u);

    const auto raw = AbiUtilities::createRawExternalMessage(std::nullopt, kAddressB, std::nullopt, 60000, clock);
    EXPECT_EQ(raw.expireAt, 1700000060u);
    EXPECT_EQ(Boc::fromBase64(raw.boc)->hashHex(), raw.hash);
    EXPECT_EQ(SignedMessage::fromJson(raw.toJson()).boc, raw.boc);
    EXPECT_THROW(SignedMessage::fromJson(Json{{"hash", "h"}, {"expireAt", "soon"}, {"boc", "b"}}), WalletCoreError);

    EXPECT_THROW(AbiUtilities::createExternalMessage(abi, kAddressA, R"({"n": 5})", "touch", "abcd", std::nullopt, 60000, clock),
                 WalletCoreError);
    EXPECT_THROW(AbiUtilities::createRawExternalMessage(std::nullopt, kAddressB, std::nullopt, 0, clock), WalletCoreError);
}

// ABI features this core does not read are reported as not supported;
// malformed ABIs stay plain errors.
TEST(AbiContract, UnsupportedAbiFeaturesAreNotSupported)
{
    for (const char *abi : {R"({"version": "2.4", "functions": []})", R"({"ABI version": 1, "functions": []})",
                            R"({"version": "3.0", "functions": []})",
                            R"({"version": "2.3", "header": ["signature_id"], "functions": []})"})
        EXPECT_THROW(AbiContract::parse(abi), NotSupported) << abi;
    for (const char *abi : {R"([1, 2])", R"({"version": "two", "functions": []})"}) {
        EXPECT_THROW(AbiContract::parse(abi), WalletCoreError) << abi;
        try {
            AbiContract::parse(abi);
        } catch (const NotSupported &) {
            ADD_FAILURE() << "malformed ABI reported as not supported: " << abi;
        } catch (const WalletCoreError &) {
        }
    }
}

} // namespace
