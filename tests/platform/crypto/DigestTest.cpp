#include "CryptoVectors.h"

#include "CryptoError.h"
#include "Hashes.h"
#include "Sha256Stream.h"
#include "Hmac.h"
#include "PasswordKdf.h"
#include "Pbkdf2.h"

#include <gtest/gtest.h>

using namespace quelt::crypto;
using quelt::test::cryptoVectorTable;
using quelt::test::hexField;

TEST(DigestTest, HashesMatchPeerAcrossBlockBoundaries)
{
    // Lengths around the 64/128-byte SHA blocks and Keccak's 136-byte rate.
    for (const auto &entry : cryptoVectorTable("hashes")) {
        const QJsonObject v = entry.toObject();
        const QByteArray data = hexField(v, "data");
        SCOPED_TRACE(data.size());
        EXPECT_EQ(Hashes::sha256(data), hexField(v, "sha256"));
        Sha256Stream stream;
        for (qsizetype at = 0; at < data.size(); at += 5)
            stream.addData(QByteArrayView(data).sliced(at, std::min<qsizetype>(5, data.size() - at)));
        EXPECT_EQ(stream.result(), hexField(v, "sha256"));
        EXPECT_EQ(Hashes::sha512(data), hexField(v, "sha512"));
        EXPECT_EQ(Hashes::keccak256(data), hexField(v, "keccak256"));
    }
}

TEST(DigestTest, HmacMatchesPeerIncludingKeysLongerThanABlock)
{
    for (const auto &entry : cryptoVectorTable("hmac")) {
        const QJsonObject v = entry.toObject();
        const QByteArray key = hexField(v, "key");
        const QByteArray data = hexField(v, "data");
        SCOPED_TRACE(key.size());
        EXPECT_EQ(Hmac::sha256(key, data).toByteArray(), hexField(v, "sha256"));
        EXPECT_EQ(Hmac::sha512(key, data).toByteArray(), hexField(v, "sha512"));
    }
}

TEST(DigestTest, Pbkdf2MatchesPeer)
{
    for (const auto &entry : cryptoVectorTable("pbkdf2")) {
        const QJsonObject v = entry.toObject();
        const QByteArray password = hexField(v, "password");
        const QByteArray salt = hexField(v, "salt");
        const int iterations = v.value("iterations").toInt();
        const auto length = std::size_t(v.value("length").toInt());
        SCOPED_TRACE(iterations);
        EXPECT_EQ(Pbkdf2::sha256(password, salt, iterations, length).toByteArray(), hexField(v, "sha256"));
        EXPECT_EQ(Pbkdf2::sha512(password, salt, iterations, length).toByteArray(), hexField(v, "sha512"));
    }
    EXPECT_THROW(Pbkdf2::sha512("p", "s", 0, 32), CryptoError);
}

TEST(DigestTest, PasswordKdfDependsOnEveryInputAndRejectsUnsafeCosts)
{
    const QByteArray salt(PasswordKdf::SaltSize, 's');
    const auto cost = PasswordKdf::minimum();
    const SecureBytes key = PasswordKdf::deriveKey("correct horse", salt, cost, 32);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_TRUE(key == PasswordKdf::deriveKey("correct horse", salt, cost, 32));
    EXPECT_FALSE(key == PasswordKdf::deriveKey("correct horsf", salt, cost, 32));
    EXPECT_FALSE(key == PasswordKdf::deriveKey("correct horse", QByteArray(PasswordKdf::SaltSize, 't'), cost, 32));
    EXPECT_FALSE(key == PasswordKdf::deriveKey("correct horse", salt, {cost.operations + 1, cost.memoryBytes}, 32));
    EXPECT_EQ(PasswordKdf::deriveKey("", salt, cost, 32).size(), 32u);

    EXPECT_THROW(PasswordKdf::deriveKey("pw", QByteArray(8, 's'), cost, 32), CryptoError);
    EXPECT_FALSE(PasswordKdf::isAcceptable({0, cost.memoryBytes}));
    EXPECT_FALSE(PasswordKdf::isAcceptable({cost.operations, std::size_t(1) << 40}));
    EXPECT_TRUE(PasswordKdf::isAcceptable(PasswordKdf::interactive()));
}
