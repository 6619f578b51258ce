#include "Boc.h"
#include "CellBuilder.h"
#include "CodeSalt.h"
#include "StdAddress.h"
#include "VectorFiles.h"
#include "WalletCoreError.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

namespace quelt::walletcore {
namespace {

// The representation hash of a cell worked out by hand from its descriptor,
// bits, and its references' depths and hashes, without Cell's own hashing.
std::string handHash(const Cell &cell)
{
    std::vector<std::uint8_t> bytes{cell.d1(), cell.d2()};
    bytes.insert(bytes.end(), cell.data().begin(), cell.data().end());
    for (const auto &ref : cell.refs()) {
        bytes.push_back(std::uint8_t(ref->depth() >> 8));
        bytes.push_back(std::uint8_t(ref->depth()));
    }
    for (const auto &ref : cell.refs())
        bytes.insert(bytes.end(), ref->hash().begin(), ref->hash().end());
    std::array<std::uint8_t, 32> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return toHex(digest);
}

// Salted code computed here matches the peer's independent construction
// (its own cell type and hashing) and the hash worked out by hand; the salt
// reads back, and salting again replaces it instead of adding a second one.
TEST(CodeSaltTest, SaltedCodeMatchesThePeerAndReadsBack)
{
    const auto vectors = test::loadVectors("salt.json");
    ASSERT_FALSE(vectors.at("cases").empty());
    for (const auto &v : vectors.at("cases")) {
        SCOPED_TRACE(v.at("layout").get<std::string>());
        const std::string code = v.at("code");
        EXPECT_EQ(getCodeSalt(code), std::nullopt);
        const auto [salted, hash] = setCodeSalt(code, v.at("salt").get<std::string>());
        EXPECT_EQ(hash, v.at("saltedHash"));
        EXPECT_EQ(Boc::fromBase64(v.at("salted").get<std::string>())->hashHex(), hash);
        EXPECT_EQ(handHash(*Boc::fromBase64(salted)), hash);
        const auto salt = getCodeSalt(salted);
        ASSERT_TRUE(salt);
        EXPECT_EQ(Boc::fromBase64(*salt)->hashHex(), v.at("saltHash"));

        const CellRef other = CellBuilder().storeUint(1, 1).build();
        const CellRef resalted = setCodeSalt(Boc::fromBase64(salted), other);
        EXPECT_EQ(getCodeSalt(resalted)->hashHex(), other->hashHex());
        EXPECT_EQ(setCodeSalt(resalted, Boc::fromBase64(v.at("salt").get<std::string>()))->hashHex(), hash);
    }
    // The unsalted code is the published contract code.
    EXPECT_EQ(Boc::fromBase64(vectors.at("cases")[0].at("code").get<std::string>())->hashHex(),
              vectors.at("publishedCodeHash"));
}

// One salt per owner: the salted code hash is what index look-ups search by,
// so different owners must give different hashes and the same owner the same.
TEST(CodeSaltTest, EachOwnerGivesItsOwnCodeHash)
{
    const auto vectors = test::loadVectors("salt.json");
    const CellRef code = Boc::fromBase64(vectors.at("cases")[0].at("code").get<std::string>());
    auto saltFor = [](int wc, std::uint8_t fill) {
        StdAddress owner;
        owner.workchain = wc;
        owner.id.fill(fill);
        return CellBuilder().storeUint(2, 2).storeUint(0, 1).storeInt(wc, 8).storeBytes(owner.id).build();
    };
    const auto a = setCodeSalt(code, saltFor(0, 1))->hashHex();
    EXPECT_EQ(a, setCodeSalt(code, saltFor(0, 1))->hashHex());
    EXPECT_NE(a, setCodeSalt(code, saltFor(0, 2))->hashHex());
    EXPECT_NE(a, setCodeSalt(code, saltFor(-1, 1))->hashHex());
    EXPECT_NE(a, code->hashHex());
}

TEST(CodeSaltTest, CodeWithoutRoomForASaltIsRefused)
{
    const CellRef salt = CellBuilder().storeUint(5, 8).build();
    // Not contract code of a known compiler layout.
    EXPECT_THROW(setCodeSalt(Cell::empty(), salt), NotSupported);
    EXPECT_THROW(getCodeSalt(CellBuilder().storeUint(0xff00, 16).build()), NotSupported);
    // The old Solidity selector has no salt and takes none.
    const std::uint8_t oldSol[] = {0xff, 0x00, 0xf4, 0xa4, 0x20, 0x22, 0xc0, 0x01, 0x92, 0xf4,
                                   0xa0, 0xe1, 0x8a, 0xed, 0x53, 0x58, 0x30, 0xf4, 0xa1};
    const CellRef oldSolCode = CellBuilder().storeBytes(oldSol).build();
    EXPECT_EQ(getCodeSalt(oldSolCode), nullptr);
    EXPECT_THROW(setCodeSalt(oldSolCode, salt), NotSupported);
    // A new selector whose private-function selector is missing or broken.
    const std::uint8_t newSel[] = {0x8a, 0xed, 0x53, 0x20, 0xe3, 0x03, 0x20, 0xc0, 0xff,
                                   0xe3, 0x02, 0x20, 0xc0, 0xfe, 0xe3, 0x02, 0xf2, 0x0b};
    const CellRef bare = CellBuilder().storeBytes(newSel).build();
    EXPECT_THROW(setCodeSalt(bare, salt), WalletCoreError);
    const CellRef broken = CellBuilder().storeBytes(newSel).storeRef(CellBuilder().storeUint(0, 13).build()).build();
    EXPECT_THROW(getCodeSalt(broken), WalletCoreError);
    // Malformed bags of cells fail as such.
    EXPECT_THROW(setCodeSalt(std::string_view("not base64"), std::string_view("")), WalletCoreError);
}

} // namespace
} // namespace quelt::walletcore
