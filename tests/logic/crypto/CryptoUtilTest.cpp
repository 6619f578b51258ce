// The text cipher: its byte layout against known answers and against an
// independent implementation (Debian's python3-cryptography), and the
// lookup key of a seed's key pair.

#include "CryptoUtil.h"

#include "CryptoError.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace quelt;
using crypto::SecureBytes;

namespace {

// Checks the cipher from four sides: fixed boxes, round trips, damaged input, and a Python process
// that opens our boxes and seals its own. A box is a 12-byte nonce, the cipher text and a 16-byte
// tag, so it is 28 bytes longer than the UTF-8 text. Both sides hash the key text with SHA-256 and
// use no associated data; a change to either breaks the exchange with Python. The two seed phrases
// serve the last test, which builds a repeatable box from a key pair.
const QStringList abandonPhrase = QStringLiteral(
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about").split(' ');
// A second valid phrase, to show that another seed gives another key pair. In BIP-39 the last word
// carries the checksum, which is why it breaks the repetition.
const QStringList zooPhrase = QStringLiteral("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong").split(' ');

SecureBytes keyText(const QString &text) { return SecureBytes::fromUtf8(text); }

// Runs a script under python3 with the arguments; its trimmed output, or
// the reason it failed.
QString python(const QString &script, const QStringList &args)
{
    QProcess process;
    // The arguments go to the process as a list without a shell, so quotes and braces in the JSON
    // text arrive unchanged. After -c they start at sys.argv[1].
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // waitForFinished is also false when python3 cannot start or runs past 30 seconds. The failure
    // comes back as ordinary text, so callers have to compare the result or look for the prefix.
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Every script built on this takes the key text as its first argument; the digest gives the 32
// bytes that ChaCha20Poly1305 requires as key.
const QString peerPrelude = QStringLiteral("import sys, hashlib\n"
                                           "from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305\n"
                                           "key = ChaCha20Poly1305(hashlib.sha256(sys.argv[1].encode()).digest())\n");

} // namespace

TEST(CryptoUtilTest, AGivenNonceGivesTheKnownBox)
{
    // Boxes computed once with python3-cryptography: SHA-256 of the key
    // text as key, the nonce text's bytes as nonce, box = nonce ‖ ct ‖ tag.
    struct Case {
        QString key, nonce, plain;
        QByteArray hex;
    };
    const Case cases[] = {
        {"secret", "0123456789ab", "", "30369a509bd163e93f8d102ea41d85c4b1e7f0ab32b7cb11c4a1244d"},
        {"secret", "0123456789ab", "hello", "3031323334353637383961626627fa42e439d24742db87341c3711aacb57482cbe"},
        {QStringLiteral("ключ"), "abcdef012345", QStringLiteral("Grüße, мир"),
         "616263646566303132333435b5d2879a1fb7d704534b1d4cdf1824a300c34efa6c40bee2d431a428e8b325"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plain.toStdString());
        const QByteArray box = CryptoUtil::encrypt(c.plain, keyText(c.key), c.nonce);
        EXPECT_EQ(box.toHex(), c.hex);
        // The size counts UTF-8 bytes, not characters: "Grüße, мир" has 10 characters but 15
        // bytes, so its box is 43 bytes long.
        EXPECT_EQ(box.size(), c.plain.toUtf8().size() + 28);
        // Opens the stored box rather than the one just made, so an error shared by encrypt and
        // decrypt cannot cancel itself out.
        EXPECT_EQ(CryptoUtil::decrypt(QByteArray::fromHex(c.hex), keyText(c.key)), c.plain);
    }
}

TEST(CryptoUtilTest, RandomNoncesDifferAndEveryBoxOpensBack)
{
    const auto key = keyText(QStringLiteral("k"));
    // An empty text still gives a full nonce and tag, 12 + 16 bytes.
    const QByteArray empty = CryptoUtil::encrypt(QString(), key);
    EXPECT_EQ(empty.size(), 28);
    EXPECT_EQ(CryptoUtil::decrypt(empty, key), QString());

    const QByteArray first = CryptoUtil::encrypt(QStringLiteral("same text"), key);
    const QByteArray second = CryptoUtil::encrypt(QStringLiteral("same text"), key);
    EXPECT_NE(first, second);
    // Without a nonce argument each call draws its own. It leads the box, which is how decrypt can
    // open both without being told it.
    EXPECT_NE(first.first(12), second.first(12));
    EXPECT_EQ(CryptoUtil::decrypt(first, key), QStringLiteral("same text"));
    EXPECT_EQ(CryptoUtil::decrypt(second, key), QStringLiteral("same text"));

    const QString nonce = QStringLiteral("a1b2c3d4e5f6");
    // With a fixed nonce the result is repeatable; the known boxes above depend on that.
    EXPECT_EQ(CryptoUtil::encrypt(QStringLiteral("same text"), key, nonce),
              CryptoUtil::encrypt(QStringLiteral("same text"), key, nonce));
}

TEST(CryptoUtilTest, BoxesThatDoNotOpenThrow)
{
    const auto key = keyText(QStringLiteral("k"));
    const QByteArray box = CryptoUtil::encrypt(QStringLiteral("payload"), key);
    QByteArray lastByte = box;
    // The last byte belongs to the tag.
    lastByte[lastByte.size() - 1] = char(lastByte.back() ^ 0x01);
    QByteArray firstByte = box;
    firstByte[0] = char(firstByte[0] ^ 0x01);
    QByteArray body = box;
    // The box is 35 bytes: 0 to 11 nonce, 12 to 18 the seven bytes of "payload", 19 to 34 tag.
    // Index 14 is thus the third byte of cipher text.
    body[14] = char(body[14] ^ 0x80);
    struct Case {
        const char *what;
        QByteArray box;
        QString key;
    };
    // Damage to any of the three parts must be noticed, and key texts differ by case. 27 bytes is
    // one short of the smallest box, so it cannot hold both nonce and tag.
    const Case cases[] = {
        {"changed last byte", lastByte, "k"},
        {"changed nonce", firstByte, "k"},
        {"changed cipher text", body, "k"},
        {"another key", box, "K"},
        {"27 bytes", box.first(27), "k"},
        {"nothing", QByteArray(), "k"},
    };
    for (const Case &c : cases)
        EXPECT_THROW(CryptoUtil::decrypt(c.box, keyText(c.key)), crypto::CryptoError) << c.what;

    // A nonce text must give exactly the nonce's 12 bytes.
    for (const QString &nonce : {QStringLiteral("0123456789a"), QStringLiteral("0123456789abc"), QStringLiteral("ü123456789ab")})
        EXPECT_THROW(CryptoUtil::encrypt(QStringLiteral("x"), key, nonce), crypto::CryptoError) << nonce.toStdString();
}

TEST(CryptoUtilTest, AnIndependentImplementationOpensOurBoxesAndSealsOnesWeOpen)
{
    const QString key = QStringLiteral("c0ffee-key-text");
    const QString text = QStringLiteral("{\"userId\":\"@ü:example.org\",\"userPassword\":\"p4ss\"}");
    const QByteArray ours = CryptoUtil::encrypt(text, keyText(key));
    // The Python call expects the tag at the end of the cipher text, so everything after the first
    // 12 bytes is passed on as it is.
    const QString opened = python(peerPrelude + QStringLiteral("b = bytes.fromhex(sys.argv[2])\n"
                                                               "sys.stdout.buffer.write(key.decrypt(b[:12], b[12:], None))\n"),
                                  {key, QString::fromLatin1(ours.toHex())});
    // If Python failed, opened holds its error text and the mismatch shows it.
    EXPECT_EQ(opened, text);

    const QString theirs = python(peerPrelude + QStringLiteral("import os\nn = os.urandom(12)\n"
                                                               "print((n + key.encrypt(n, sys.argv[2].encode(), None)).hex())\n"),
                                  {key, text});
    // Checked before decoding, because fromHex skips characters that are not hex digits and would
    // turn an error message into stray bytes.
    ASSERT_FALSE(theirs.startsWith(QStringLiteral("python failed"))) << theirs.toStdString();
    EXPECT_EQ(CryptoUtil::decrypt(QByteArray::fromHex(theirs.toLatin1()), keyText(key)), text);
}

TEST(CryptoUtilTest, TheLookupKeyIsFixedPerSeedAndOpensToThePublicKey)
{
    const auto pair = CryptoUtil::getKeyPair(abandonPhrase);
    EXPECT_EQ(pair.publicKey.size(), 64);
    EXPECT_EQ(CryptoUtil::getKeyPair(abandonPhrase), pair);
    const auto other = CryptoUtil::getKeyPair(zooPhrase);
    EXPECT_NE(other.publicKey, pair.publicKey);

    const QString lookup = CryptoUtil::encryptPublicKey(pair);
    // Unlike an ordinary box this one must come out the same each time; with a random nonce it
    // could not be used to look anything up.
    EXPECT_EQ(CryptoUtil::encryptPublicKey(pair), lookup);
    EXPECT_NE(CryptoUtil::encryptPublicKey(other), lookup);
    const QByteArray box = QByteArray::fromBase64(lookup.toLatin1());
    // The nonce is the first 12 characters of the public key's text, which makes the box
    // repeatable for one pair and different for another.
    EXPECT_EQ(box.first(12), pair.publicKey.first(12).toLatin1());
    EXPECT_EQ(CryptoUtil::decrypt(box, SecureBytes::fromUtf8(pair.secret)), pair.publicKey);

    EXPECT_ANY_THROW(CryptoUtil::getKeyPair(QStringLiteral("not a phrase at all").split(' ')));
}
