/*
 * Checks how a 32-byte key turns into recovery key text and back. Round trips through encode and
 * decode come first, then the raw bytes behind the text: two prefix bytes, the key and a parity
 * byte, written in Base58. Texts rebuilt from changed bytes must be refused, and isWellFormed is
 * tested apart because it looks only at the grouping. A Python script finally reads the text
 * without using our decoder.
 */
#include "secrets/RecoveryKey.h"

#include "Base58.h"
#include "Random.h"
#include "SecureBytes.h"

#include <QProcess>

#include <gtest/gtest.h>

using quelt::crypto::SecureBytes;
using quelt::matrix::RecoveryKey;

namespace {

// Bytes 0 to 31 in order: a fixed key in which no two bytes are equal, so a lost or swapped byte
// shows.
SecureBytes counting()
{
    SecureBytes key(32);
    for (int i = 0; i < 32; ++i)
        key.data()[i] = std::uint8_t(i);
    return key;
}

TEST(RecoveryKeyTest, EncodesAsTwelveGroupsAndDecodesBack)
{
    for (int round = 0; round < 20; ++round) {
        const SecureBytes key = round == 0 ? counting() : quelt::crypto::randomBytes(32);
        const QString text = RecoveryKey::encode(key);
        EXPECT_TRUE(RecoveryKey::isWellFormed(text)) << text.toStdString();
        const auto decoded = RecoveryKey::decode(text);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(*decoded == key);
        // Blanks are only for reading.
        QString compact = text;
        compact.remove(QLatin1Char(' '));
        ASSERT_TRUE(RecoveryKey::decode(compact).has_value());
        EXPECT_TRUE(*RecoveryKey::decode(compact) == key);
    }
}

TEST(RecoveryKeyTest, BytesCarryPrefixAndParity)
{
    QString text = RecoveryKey::encode(counting());
    text.remove(QLatin1Char(' '));
    const auto bytes = quelt::crypto::Base58::decode(text);
    ASSERT_TRUE(bytes.has_value());
    // 2 prefix bytes + 32 key bytes + 1 parity byte.
    ASSERT_EQ(bytes->size(), 35);
    EXPECT_EQ(std::uint8_t(bytes->at(0)), 0x8B);
    EXPECT_EQ(std::uint8_t(bytes->at(1)), 0x01);
    unsigned char parity = 0;
    for (int i = 0; i < 34; ++i)
        parity ^= std::uint8_t(bytes->at(i));
    EXPECT_EQ(std::uint8_t(bytes->at(34)), parity);
}

TEST(RecoveryKeyTest, RefusesWrongParityPrefixLengthAndAlphabet)
{
    const SecureBytes key = counting();
    // mutate runs after the parity byte is appended, so a change is not made good by itself and
    // each case decides whether the parity still fits.
    auto reencode = [&](auto mutate) {
        QByteArray bytes("\x8B\x01", 2);
        bytes.append(key.view());
        unsigned char parity = 0;
        for (const char c : bytes)
            parity ^= std::uint8_t(c);
        bytes.append(char(parity));
        mutate(bytes);
        return quelt::crypto::Base58::encode(bytes);
    };
    // Unchanged bytes must decode, or the refusals below would prove nothing.
    EXPECT_TRUE(RecoveryKey::decode(reencode([](QByteArray &) {})).has_value());
    EXPECT_FALSE(RecoveryKey::decode(reencode([](QByteArray &b) { b[34] = char(b[34] ^ 0x01); })).has_value());
    // 0x8B ^ 0x8C = 0x07, so the same change to the last byte keeps the parity right and leaves
    // only the prefix wrong.
    EXPECT_FALSE(RecoveryKey::decode(reencode([](QByteArray &b) { b[0] = char(0x8C); b[34] = char(b[34] ^ 0x07); })).has_value());
    EXPECT_FALSE(RecoveryKey::decode(reencode([](QByteArray &b) { b.chop(2); })).has_value());
    EXPECT_FALSE(RecoveryKey::decode(QStringLiteral("EsT0 abcd")).has_value()); // '0' is outside Base58
    EXPECT_FALSE(RecoveryKey::decode(QString()).has_value());
    // A wrong-size key has no recovery key.
    EXPECT_TRUE(RecoveryKey::encode(SecureBytes(31)).isEmpty());
}

TEST(RecoveryKeyTest, WellFormedShapeOfTheKeyField)
{
    // Twelve groups of four with eleven blanks, 59 characters. The sample holds '0' and 'l', which
    // Base58 lacks: only the shape counts here, while decode refuses such characters.
    const QString good = QStringLiteral("abcd 1234 EFGH 5678 ijkl 9012 MNOP 3456 qrst 7890 UVWX yz12");
    struct Case {
        QString text;
        bool ok;
    };
    // Position 4 is the first blank, and left(54) keeps 11 × 4 characters plus 10 blanks.
    const Case cases[] = {
        {good, true},
        {good.toLower(), true},
        {good + QLatin1Char(' '), false},
        {QLatin1Char(' ') + good, false},
        {QString(good).replace(4, 1, QStringLiteral("  ")), false},
        {good.left(54), false},                                  // eleven groups
        {QString(good).insert(4, QLatin1Char('x')), false},     // a group of five
        {QString(good).replace(0, 1, QStringLiteral("-")), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RecoveryKey::isWellFormed(c.text), c.ok) << c.text.toStdString();
}

// An independent reading of the format (Python's integers, the Bitcoin
// alphabet) gives back the key we encoded.
TEST(RecoveryKeyTest, PythonReadsOurRecoveryKeys)
{
    // Reads the 48 characters as one base-58 number and turns it into bytes. The first byte is
    // 0x8B, not zero, so the conversion drops no leading byte. XOR over all 35 bytes must give 0,
    // since the last one equals the XOR of the rest. A key that fails is printed as 'bad' in its
    // place.
    const QString script = QStringLiteral(R"(
import sys
alphabet = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz'
out = []
for text in sys.argv[1:]:
    compact = text.replace(' ', '')
    n = 0
    for c in compact:
        n = n * 58 + alphabet.index(c)
    raw = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    parity = 0
    for b in raw:
        parity ^= b
    ok = raw[:2] == bytes([0x8B, 0x01]) and len(raw) == 35 and parity == 0
    groups = text.split(' ')
    ok = ok and len(groups) == 12 and all(len(g) == 4 for g in groups)
    out.append(raw[2:34].hex() if ok else 'bad')
print(' '.join(out))
)");
    QStringList texts;
    QStringList expected;
    for (int i = 0; i < 8; ++i) {
        const SecureBytes key = quelt::crypto::randomBytes(32);
        texts.append(RecoveryKey::encode(key));
        expected.append(key.toHex());
    }
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + texts);
    ASSERT_TRUE(python.waitForFinished(30'000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), expected.join(QLatin1Char(' ')))
        << python.readAllStandardError().toStdString();
}

} // namespace
