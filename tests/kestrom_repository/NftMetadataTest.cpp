// NFT metadata of any shape, preview addresses that must not be fetched, and
// the index code hash's decimal-to-hexadecimal form.
#include <nft/NftRepository.h>

#include <gtest/gtest.h>

namespace quelt::kestrom {
namespace {

using walletcore::Json;

TEST(NftMetadata, FieldsOfAnotherTypeAreAbsentAndNoObjectIsNone)
{
    EXPECT_FALSE(readNftMetadata(Json::array({1, 2})));
    EXPECT_FALSE(readNftMetadata(Json("text")));
    EXPECT_FALSE(readNftMetadata(Json()));

    const auto full = readNftMetadata(Json::parse(
        R"({"name":"A","description":"B","preview":{"source":"https://x.org/a.png","mimetype":"image/png"},"x":1})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (NftMetadata{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("https://x.org/a.png")}));

    const auto odd = readNftMetadata(Json::parse(R"({"name":5,"description":null,"preview":"https://x.org/a.png"})"));
    ASSERT_TRUE(odd);
    EXPECT_EQ(*odd, NftMetadata{});
    const auto sourceNotText = readNftMetadata(Json::parse(R"({"preview":{"source":["https://x.org"]}})"));
    ASSERT_TRUE(sourceNotText);
    EXPECT_FALSE(sourceNotText->previewSource);
}

TEST(NftMetadata, OnlyHttpsPreviewsWithoutCredentialsAreLoaded)
{
    const std::vector<std::pair<QString, bool>> cases{
        {QStringLiteral("https://example.org/a.png"), true},
        {QStringLiteral("https://example.org:8443/a/b.png?x=1"), true},
        {QStringLiteral("http://example.org/a.png"), false},
        {QStringLiteral("file:///etc/passwd"), false},
        {QStringLiteral("data:image/png;base64,AAAA"), false},
        {QStringLiteral("ipfs://bafy/1.png"), false},
        {QStringLiteral("https://user:pw@example.org/a.png"), false},
        {QStringLiteral("https://token@example.org/a.png"), false},
        {QStringLiteral("https:///a.png"), false},
        {QStringLiteral("//example.org/a.png"), false},
        {QString(), false},
    };
    for (const auto &[source, safe] : cases)
        EXPECT_EQ(isSafePreviewSource(source), safe) << source.toStdString();
}

TEST(NftMetadata, TheCodeHashIsSixtyFourHexDigitsLeftPadded)
{
    const QString max = QStringLiteral("115792089237316195423570985008687907853269984665640564039457584007913129639935");
    const std::vector<std::pair<QString, std::optional<QString>>> cases{
        {QStringLiteral("0"), QString(64, QLatin1Char('0'))},
        {QStringLiteral("255"), QString(62, QLatin1Char('0')) + QStringLiteral("ff")},
        {QStringLiteral("4096"), QString(60, QLatin1Char('0')) + QStringLiteral("1000")},
        {max, QString(64, QLatin1Char('f'))},
        {QStringLiteral("115792089237316195423570985008687907853269984665640564039457584007913129639936"), std::nullopt},
        {QStringLiteral("-1"), std::nullopt},
        {QStringLiteral("0x10"), std::nullopt},
        {QStringLiteral("12 3"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[decimal, hex] : cases)
        EXPECT_EQ(codeHashFromDecimal(decimal), hex) << decimal.toStdString();
}

} // namespace
} // namespace quelt::kestrom
