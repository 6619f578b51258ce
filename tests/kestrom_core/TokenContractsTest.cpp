// Jetton metadata as a master's content cell holds it, including what a
// hostile master may put there: the layouts the standard allows, attributes
// that are not text, decimals that are no whole number from 0 to 255, texts
// that run on, and dictionaries that are not dictionaries.
#include <TokenContracts.h>

#include <CellBuilder.h>
#include <Hashes.h>
#include <abi/DictionaryBuilder.h>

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
