// Jetton metadata as a master's content cell holds it, including what a
// hostile master may put there: the layouts the standard allows, attributes
// that are not text, decimals that are no whole number from 0 to 255, texts
// that run on, and dictionaries that are not dictionaries.
#include <TokenContracts.h>

#include <CellBuilder.h>
#include <Hashes.h>
#include <abi/AbiContract.h>
#include <abi/DictionaryBuilder.h>
#include <Boc.h>
#include <CellSlice.h>
#include <TokenWalletTransaction.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quelt::kestrom {
namespace {

using walletcore::CellBuilder;
using walletcore::CellRef;

std::vector<std::uint8_t> keyOf(const std::string &attribute)
{
    const QByteArray hash = crypto::Hashes::sha256(QByteArray::fromStdString(attribute));
    return {hash.begin(), hash.end()};
}

// A snake text: 0x00, then the bytes, 127 to a cell, the rest in the first
// reference.
CellRef snake(const std::string &text, bool prefix = true)
{
    const std::size_t first = std::min<std::size_t>(text.size(), prefix ? 126 : 127);
    CellBuilder b;
    if (prefix)
        b.storeUint(0, 8);
    b.storeBytes(std::vector<std::uint8_t>(text.begin(), text.begin() + std::ptrdiff_t(first)));
    if (first < text.size())
        b.storeRef(snake(text.substr(first), false));
    return b.build();
}

// Texts chunked under a dictionary of 32-bit indices (layout 0x01).
CellRef chunked(const std::vector<std::string> &chunks)
{
    walletcore::abi::DictionaryBuilder dict(32);
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
        CellBuilder value;
        value.storeRef(snake(chunks[i], false));
        dict.set({std::uint8_t(i >> 24), std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)}, value.build());
    }
    CellBuilder b;
    b.storeUint(1, 8);
    dict.storeAsHashmapE(b);
    return b.build();
}

CellRef onChain(const std::map<std::string, CellRef> &attributes)
{
    walletcore::abi::DictionaryBuilder dict(256);
    for (const auto &[key, value] : attributes) {
        CellBuilder entry;
        entry.storeRef(value);
        dict.set(keyOf(key), entry.build());
    }
    CellBuilder b;
    b.storeUint(0, 8);
    dict.storeAsHashmapE(b);
    return b.build();
}

TEST(JettonContent, DecimalsAreKeptOnlyAsAWholeNumberFromZeroTo255)
{
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"9", 9}, {"0", 0}, {"255", 255}, {" 6 ", 6}, {"256", std::nullopt}, {"-1", std::nullopt},
        {"9.5", std::nullopt}, {"nine", std::nullopt}, {"", std::nullopt}, {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, decimals] : cases) {
        SCOPED_TRACE(text);
        const JettonMetaData meta = tokens::readJettonContent(onChain({{"decimals", snake(text)}, {"symbol", snake("JET")}}));
        EXPECT_EQ(meta.decimals, decimals);
        EXPECT_EQ(meta.symbol, QStringLiteral("JET")) << "a bad attribute leaves the others";
    }
}

TEST(JettonContent, LayoutsTheStandardAllows)
{
    const std::string longName(400, 'n');
    const JettonMetaData snakeLong = tokens::readJettonContent(onChain({{"name", snake(longName)}}));
    EXPECT_EQ(snakeLong.name, QString::fromStdString(longName)) << "a snake text continues in references";

    const JettonMetaData chunks = tokens::readJettonContent(onChain({{"description", chunked({"Hello, ", "jettons"})}}));
    EXPECT_EQ(chunks.description, QStringLiteral("Hello, jettons"));

    CellBuilder offChain;
    offChain.storeUint(1, 8).storeBytes(std::vector<std::uint8_t>{'i', 'p', 'f', 's', ':', '/', '/', 'x'});
    const JettonMetaData uri = tokens::readJettonContent(offChain.build());
    EXPECT_EQ(uri.uri, QStringLiteral("ipfs://x"));
    EXPECT_FALSE(uri.name.has_value());

    const JettonMetaData unicode = tokens::readJettonContent(onChain({{"name", snake("Жетон ✓")}}));
    EXPECT_EQ(unicode.name, QStringLiteral("Жетон ✓"));
}

TEST(JettonContent, WhatIsNoMetadataGivesEmptyFields)
{
    CellBuilder unknownLayout;
    unknownLayout.storeUint(7, 8);
    CellBuilder tooShort;
    tooShort.storeUint(0, 4);
    CellBuilder notADictionary; // on-chain layout, presence bit set, no reference
    notADictionary.storeUint(0, 8).storeBit(true);
    // An attribute whose value holds no reference, and an unknown key.
    walletcore::abi::DictionaryBuilder dict(256);
    CellBuilder bare;
    bare.storeUint(5, 8);
    dict.set(keyOf("symbol"), bare.build());
    CellBuilder other;
    other.storeRef(snake("x"));
    dict.set(keyOf("unknown"), other.build());
    CellBuilder odd;
    odd.storeUint(0, 8);
    dict.storeAsHashmapE(odd);

    for (const CellRef &content : {CellRef(), unknownLayout.build(), tooShort.build(), notADictionary.build(), odd.build()})
        EXPECT_EQ(tokens::readJettonContent(content), JettonMetaData{});

    // A text longer than any metadata needs is refused, not read on.
    EXPECT_FALSE(tokens::readJettonContent(onChain({{"image", snake(std::string(40000, 'i'))}})).image.has_value());
}

} // namespace
} // namespace quelt::kestrom

namespace quelt::kestrom {
namespace {

using walletcore::Json;

Json transactionWith(const CellRef &body, bool bounced = false)
{
    return Json{{"inMessage", {{"body", walletcore::Boc::toBase64(body)}, {"bounced", bounced}}}};
}

walletcore::StdAddress addressNumber(std::uint8_t n)
{
    walletcore::StdAddress a;
    a.id.fill(n);
    return a;
}

TEST(TokenTransactions, IncomingMessagesTellWhatHappenedToTheTokens)
{
    const auto wallet = walletcore::abi::AbiContract::parse(tokens::tip3WalletAbi());
    const auto peer = addressNumber(0x12);
    const auto owner = addressNumber(0x34);
    const Json empty = walletcore::Boc::toBase64(CellBuilder().build());

    const CellRef acceptTransfer = wallet.encodeInternalInput(
        wallet.function("acceptTransfer"),
        Json{{"amount", "700"}, {"sender", peer.toRaw()}, {"remainingGasTo", peer.toRaw()}, {"notify", false}, {"payload", empty}});
    EXPECT_EQ(walletcore::CellSlice(acceptTransfer).preloadUint(32), 0x67A0B95Fu) << "the standard's fixed id";
    const CellRef acceptMint = wallet.encodeInternalInput(
        wallet.function("acceptMint"), Json{{"amount", "900"}, {"remainingGasTo", owner.toRaw()}, {"notify", false}, {"payload", empty}});
    CellBuilder bounce;
    bounce.storeUint(0xFFFFFFFF, 32).storeUint(0x67A0B95F, 32).storeBigUint(walletcore::BigInt(500), 128);
    CellBuilder burnBounce;
    burnBounce.storeUint(0xFFFFFFFF, 32).storeUint(0x192B51B1, 32).storeBigUint(walletcore::BigInt(8), 128);
    CellBuilder internalTransfer;
    internalTransfer.storeUint(0x178d4519, 32).storeUint(0, 64).storeCoins(walletcore::BigInt(77));
    tokens::storeAddress(internalTransfer, peer);
    tokens::storeAddress(internalTransfer, peer);
    internalTransfer.storeCoins(walletcore::BigInt(0)).storeBit(false);
    CellBuilder garbage;
    garbage.storeUint(0xDEADBEEF, 32);

    struct Case {
        const char *name;
        bool jetton;
        Json transaction;
        Json expected;
    };
    const std::vector<Case> cases{
        {"tip3 incoming", false, transactionWith(acceptTransfer),
         {{"type", "incoming_transfer"}, {"data", {{"tokens", "700"}, {"senderAddress", peer.toRaw()}}}}},
        {"tip3 mint", false, transactionWith(acceptMint), {{"type", "accept"}, {"data", "900"}}},
        {"tip3 outgoing", false,
         transactionWith(tokens::tip3TransferBody(TokenWalletVersion::tip3, walletcore::BigInt(5), peer, walletcore::BigInt(0),
                                                  owner, false, nullptr)),
         {{"type", "outgoing_transfer"},
          {"data", {{"to", {{"type", "ownerWallet"}, {"data", peer.toRaw()}}}, {"tokens", "5"}}}}},
        {"tip3 bounced transfer", false, transactionWith(bounce.build(), true), {{"type", "transfer_bounced"}, {"data", "500"}}},
        {"tip3 bounced burn", false, transactionWith(burnBounce.build(), true), {{"type", "swap_back_bounced"}, {"data", "8"}}},
        {"jetton outgoing", true,
         transactionWith(tokens::jettonTransferBody(walletcore::BigInt(3), peer, owner, nullptr, walletcore::BigInt(1), nullptr)),
         {{"type", "transfer"}, {"data", {{"tokens", "3"}, {"to", peer.toRaw()}}}}},
        {"jetton incoming", true, transactionWith(internalTransfer.build()),
         {{"type", "internal_transfer"}, {"data", {{"tokens", "77"}, {"from", peer.toRaw()}}}}},
        {"jetton body to a TIP-3 wallet", false, transactionWith(internalTransfer.build()), nullptr},
        {"bounce of a jetton wallet", true, transactionWith(bounce.build(), true), nullptr},
        {"unknown call", false, transactionWith(garbage.build()), nullptr},
        {"no body", true, Json{{"inMessage", {{"body", nullptr}, {"bounced", false}}}}, nullptr},
        {"body that is no bag of cells", false, Json{{"inMessage", {{"body", "!!"}, {"bounced", false}}}}, nullptr},
        {"no incoming message", true, Json::object(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Json decoded = tokens::decodeTokenTransaction(c.jetton, c.transaction);
        EXPECT_EQ(decoded, c.expected);
        if (!decoded.is_null()) {
            // Key order aside, the wrappers read it back as it was written.
            EXPECT_EQ(nlohmann::json::parse(walletcore::TokenWalletTransaction::fromJson(decoded).toJson().dump()),
                      nlohmann::json::parse(decoded.dump()));
        }
    }
}

} // namespace
} // namespace quelt::kestrom
