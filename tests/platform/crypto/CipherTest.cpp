#include "CryptoVectors.h"

#include "Aead.h"
#include "Aes.h"
#include "Box.h"
#include "CryptoError.h"
#include "Random.h"

#include <gtest/gtest.h>

using namespace quelt::crypto;
using quelt::test::cryptoVectorTable;
using quelt::test::hexField;

namespace {

QByteArray flipped(QByteArray bytes, qsizetype index)
{
    bytes[index] = char(bytes[index] ^ 0x01);
    return bytes;
}

} // namespace

TEST(CipherTest, AesModesMatchPeerAndRoundTrip)
{
    for (const auto &entry : cryptoVectorTable("aes")) {
        const QJsonObject v = entry.toObject();
        const QByteArray key = hexField(v, "key");
        const QByteArray iv = hexField(v, "iv");
        const QByteArray nonce = hexField(v, "nonce");
        const QByteArray aad = hexField(v, "aad");
        const QByteArray plain = hexField(v, "plaintext");
        SCOPED_TRACE(QStringLiteral("key %1 bytes, text %2 bytes").arg(key.size()).arg(plain.size()).toStdString());

        EXPECT_EQ(Aes::ctr(key, iv, plain), hexField(v, "ctr"));
        EXPECT_EQ(Aes::ctrDecrypt(key, iv, hexField(v, "ctr")).toByteArray(), plain);
        // In pieces that end inside a counter block, the stream gives the
        // same bytes.
        for (const qsizetype step : {1, 7, 16, 17}) {
            AesCtrStream stream(key, iv);
            QByteArray pieces;
            for (qsizetype at = 0; at < plain.size(); at += step)
                pieces += stream.update(QByteArrayView(plain).sliced(at, std::min(step, plain.size() - at)));
            EXPECT_EQ(pieces, hexField(v, "ctr")) << "pieces of " << step;
        }

        EXPECT_EQ(Aes::cbcEncrypt(key, iv, plain), hexField(v, "cbc"));
        const auto cbcPlain = Aes::cbcDecrypt(key, iv, hexField(v, "cbc"));
        ASSERT_TRUE(cbcPlain);
        EXPECT_EQ(cbcPlain->toByteArray(), plain);

        const QByteArray gcm = hexField(v, "gcm");
        EXPECT_EQ(Aes::gcmEncrypt(key, nonce, plain, aad), gcm);
        const auto gcmPlain = Aes::gcmDecrypt(key, nonce, gcm, aad);
        ASSERT_TRUE(gcmPlain);
        EXPECT_EQ(gcmPlain->toByteArray(), plain);
        // Any change to the ciphertext, the tag or the associated data fails.
        EXPECT_FALSE(Aes::gcmDecrypt(key, nonce, flipped(gcm, gcm.size() - 1), aad));
        if (!plain.isEmpty()) {
            EXPECT_FALSE(Aes::gcmDecrypt(key, nonce, flipped(gcm, 0), aad));
        }
        EXPECT_FALSE(Aes::gcmDecrypt(key, nonce, gcm, aad + "x"));
    }
}

TEST(CipherTest, AesRejectsBadInputs)
{
    const QByteArray key(32, 'k');
    const QByteArray iv(16, 'i');
    EXPECT_THROW(Aes::cbcEncrypt(QByteArray(15, 'k'), iv, "x"), CryptoError);
    EXPECT_THROW(Aes::ctr(key, QByteArray(12, 'i'), "x"), CryptoError);
    EXPECT_THROW(Aes::gcmEncrypt(key, QByteArray(16, 'n'), "x"), CryptoError);
    // Truncated, unaligned or wrongly padded CBC input gives nothing.
    const QByteArray cbc = Aes::cbcEncrypt(key, iv, "sixteen byte msg");
    ASSERT_EQ(cbc.size(), 32);
    EXPECT_FALSE(Aes::cbcDecrypt(key, iv, cbc.first(31)));
    EXPECT_FALSE(Aes::cbcDecrypt(key, iv, {}));
    EXPECT_FALSE(Aes::cbcDecrypt(QByteArray(32, 'x'), iv, cbc));
    EXPECT_FALSE(Aes::gcmDecrypt(key, QByteArray(12, 'n'), QByteArray(15, 't')));
}

TEST(CipherTest, ChaCha20Poly1305MatchesPeerAndDetectsTampering)
{
    for (const auto &entry : cryptoVectorTable("chacha20poly1305")) {
        const QJsonObject v = entry.toObject();
        const QByteArray key = hexField(v, "key");
        const QByteArray nonce = hexField(v, "nonce");
        const QByteArray aad = hexField(v, "aad");
        const QByteArray plain = hexField(v, "plaintext");
        const QByteArray sealed = hexField(v, "sealed");
        SCOPED_TRACE(plain.size());
        EXPECT_EQ(ChaCha20Poly1305::encrypt(key, nonce, plain, aad), sealed);
        const auto opened = ChaCha20Poly1305::decrypt(key, nonce, sealed, aad);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->toByteArray(), plain);
        EXPECT_FALSE(ChaCha20Poly1305::decrypt(key, nonce, flipped(sealed, sealed.size() - 1), aad));
        EXPECT_FALSE(ChaCha20Poly1305::decrypt(key, flipped(nonce, 0), sealed, aad));
        EXPECT_FALSE(ChaCha20Poly1305::decrypt(key, nonce, sealed.first(sealed.size() - 1), aad));
    }
    EXPECT_THROW(ChaCha20Poly1305::encrypt(QByteArray(31, 'k'), QByteArray(12, 'n'), "x"), CryptoError);
    EXPECT_THROW(ChaCha20Poly1305::encrypt(QByteArray(32, 'k'), QByteArray(24, 'n'), "x"), CryptoError);
}

TEST(CipherTest, XChaCha20Poly1305RoundTripsAndBindsAssociatedData)
{
    const SecureBytes key = randomBytes(XChaCha20Poly1305::KeySize);
    const SecureBytes nonce = randomBytes(XChaCha20Poly1305::NonceSize);
    const QByteArray sealed = XChaCha20Poly1305::encrypt(key.view(), nonce.view(), "secret payload", "entry-a");
    EXPECT_EQ(sealed.size(), qsizetype(14 + XChaCha20Poly1305::TagSize));
    const auto opened = XChaCha20Poly1305::decrypt(key.view(), nonce.view(), sealed, "entry-a");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->toByteArray(), "secret payload");
    EXPECT_FALSE(XChaCha20Poly1305::decrypt(key.view(), nonce.view(), sealed, "entry-b"));
    EXPECT_FALSE(XChaCha20Poly1305::decrypt(randomBytes(32).view(), nonce.view(), sealed, "entry-a"));
}

TEST(CipherTest, BoxesMatchPeerAndOpenOnlyForTheRightKeys)
{
    for (const auto &entry : cryptoVectorTable("box")) {
        const QJsonObject v = entry.toObject();
        const QByteArray message = hexField(v, "message");
        const QByteArray nonce = hexField(v, "nonce");
        const QByteArray senderSecret = hexField(v, "senderSecret");
        const QByteArray recipientSecret = hexField(v, "recipientSecret");
        const QByteArray senderPublic = hexField(v, "senderPublic");
        const QByteArray recipientPublic = hexField(v, "recipientPublic");
        SCOPED_TRACE(message.size());

        EXPECT_EQ(Box::fromSecretKey(senderSecret).publicKey, senderPublic);
        const QByteArray box = Box::seal(message, nonce, recipientPublic, senderSecret);
        EXPECT_EQ(box, hexField(v, "box"));
        const auto opened = Box::open(box, nonce, senderPublic, recipientSecret);
        ASSERT_TRUE(opened);
        EXPECT_EQ(opened->toByteArray(), message);
        EXPECT_FALSE(Box::open(box, nonce, recipientPublic, recipientSecret));
        EXPECT_FALSE(Box::open(flipped(box, 0), nonce, senderPublic, recipientSecret));

        const QByteArray key = hexField(v, "key");
        const QByteArray secretBox = Box::secretSeal(message, nonce, key);
        EXPECT_EQ(secretBox, hexField(v, "secretbox"));
        const auto secretOpened = Box::secretOpen(secretBox, nonce, key);
        ASSERT_TRUE(secretOpened);
        EXPECT_EQ(secretOpened->toByteArray(), message);
        EXPECT_FALSE(Box::secretOpen(secretBox, flipped(nonce, 3), key));
    }
}
