/*
 * Checks that JSON objects serialise to one exact byte form and that Ed25519 signatures over JSON
 * hold or fail as expected. The table-driven part parses each input with Qt and compares the
 * resulting bytes with the expected text. The signature part builds on the same idea: it attaches
 * a known signature to an empty object, then changes one thing at a time and expects verification
 * to fail.
 */
#include "e2ee/CanonicalJson.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quelt::matrix::e2ee;

namespace {

// Both strings end at their first NUL byte, so a NUL inside a value has to be written as the JSON
// escape, as the raw literals do.
struct CanonicalCase {
    const char *input;
    const char *canonical;
};

class CanonicalJsonTest : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(CanonicalJsonTest, WritesTheCanonicalForm)
{
    const auto doc = QJsonDocument::fromJson(QByteArray(GetParam().input));
    // A failed parse yields a null document whose object() is empty, so without this stop a
    // mistyped input would be compared as {}.
    ASSERT_TRUE(doc.isObject());
    EXPECT_EQ(canonicalJson(doc.object()), QByteArray(GetParam().canonical));
}

// In the last case the keys are U+1F600 and U+FF21. UTF-16 stores the first as D83D DE00, and D83D
// sorts below FF21, so comparing units would put it first; by code point it comes second.
INSTANTIATE_TEST_SUITE_P(
    Table, CanonicalJsonTest,
    ::testing::Values(CanonicalCase{"{}", "{}"},
                      CanonicalCase{R"({"one": 1, "two": "Two"})", R"({"one":1,"two":"Two"})"},
                      CanonicalCase{R"({"b": "2", "a": "1"})", R"({"a":"1","b":"2"})"},
                      CanonicalCase{R"({"auth":{"success":true,"mxid":"@john.doe:example.com","profile":{"display_name":"John Doe","three_pids":[{"medium":"email","address":"john.doe@example.org"},{"medium":"msisdn","address":"123456789"}]}}})",
                                    R"({"auth":{"mxid":"@john.doe:example.com","profile":{"display_name":"John Doe","three_pids":[{"address":"john.doe@example.org","medium":"email"},{"address":"123456789","medium":"msisdn"}]},"success":true}})"},
                      CanonicalCase{R"({"a": "日本語"})", "{\"a\":\"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\"}"},
                      CanonicalCase{R"({"本": 2, "日": 1})", "{\"\xE6\x97\xA5\":1,\"\xE6\x9C\xAC\":2}"},
                      CanonicalCase{R"({"a": "\u0000 \n \" \\ \u001f"})", R"({"a":"\u0000 \n \" \\ \u001f"})"},
                      CanonicalCase{R"({"a": null, "b": [1, -2, 1.0e3], "c": false})", R"({"a":null,"b":[1,-2,1000],"c":false})"},
                      // Keys above the surrogate range sort by code point, not by UTF-16 unit.
                      CanonicalCase{"{\"\xF0\x9F\x98\x80\": 1, \"\xEF\xBC\xA1\": 2}",
                                    "{\"\xEF\xBC\xA1\":2,\"\xF0\x9F\x98\x80\":1}"}));

TEST(SignedJson, VerifiesAKnownSignatureAndRejectsTampering)
{
    // A published Ed25519 signing example: the empty object signed by a fixed key.
    const QString publicKey = QStringLiteral("XGX0JRS2Af3be3knz2fBiRbApjm2Dh61gXDJA8kcJNI");
    const QString signature =
        QStringLiteral("K8280/U9SSy9IVtjBuVeLr+HpOB4BQFWbg+UZaADMtTdGYI7Geitb76LTrr5QV/7Xg4ahLwYGYZzuHGZKM5ZAQ");
    QJsonObject signedEmpty = withSignature(QJsonObject{}, QStringLiteral("domain"), QStringLiteral("ed25519:1"), signature);
    // Added after signing, yet verification must still pass: "unsigned" is not covered by the
    // signature.
    signedEmpty.insert(QStringLiteral("unsigned"), QJsonObject{{QStringLiteral("age"), 5}});
    EXPECT_TRUE(verifySignedJson(signedEmpty, QStringLiteral("domain"), QStringLiteral("ed25519:1"), publicKey));
    EXPECT_FALSE(verifySignedJson(signedEmpty, QStringLiteral("other"), QStringLiteral("ed25519:1"), publicKey));
    EXPECT_FALSE(verifySignedJson(signedEmpty, QStringLiteral("domain"), QStringLiteral("ed25519:2"), publicKey));

    QJsonObject tampered = signedEmpty;
    // Unlike "unsigned", an ordinary key changes the signed bytes.
    tampered.insert(QStringLiteral("x"), 1);
    EXPECT_FALSE(verifySignedJson(tampered, QStringLiteral("domain"), QStringLiteral("ed25519:1"), publicKey));
    EXPECT_FALSE(verifyEd25519(publicKey, QByteArray("{}"), QStringLiteral("not base64 !")));
    // Message and signature match here, so only the malformed key can cause the failure.
    EXPECT_FALSE(verifyEd25519(QStringLiteral("short"), QByteArray("{}"), signature));
}

} // namespace
