#include "CryptoVectors.h"

#include "Bip39.h"
#include "KeyStoreError.h"
#include "Mnemonic.h"
#include "Signing.h"
#include "TonMnemonic.h"

#include "Ed25519.h"

#include <gtest/gtest.h>

using namespace quelt::walletcore::keystore;
using quelt::test::cryptoVectorTable;

namespace {

const MnemonicType kEver12 = MnemonicTypeBip39{{0, Bip39Path::ever, Bip39Entropy::bits128}};

MnemonicType ever(qint64 account)
{
    return MnemonicTypeBip39{{account, Bip39Path::ever, Bip39Entropy::bits128}};
}

} // namespace

TEST(MnemonicTest, DerivesTheKeysOfOtherWallets)
{
    for (const auto &entry : cryptoVectorTable("everDerived")) {
        const QJsonObject v = entry.toObject();
        SCOPED_TRACE(v.value("account").toInt());
        const Keypair pair = Mnemonic::deriveFromPhrase(v.value("phrase").toString(), ever(v.value("account").toInt()));
        EXPECT_EQ(pair.publicKey, v.value("publicKey").toString());
        EXPECT_EQ(pair.secret, v.value("secret").toString());
    }
    for (const auto &entry : cryptoVectorTable("legacy")) {
        const QJsonObject v = entry.toObject();
        const Keypair pair = Mnemonic::deriveFromPhrase(v.value("phrase").toString(), MnemonicTypeLegacy{});
        EXPECT_EQ(pair.publicKey, v.value("publicKey").toString());
        EXPECT_EQ(pair.secret, v.value("secret").toString());
    }
}

TEST(MnemonicTest, PhraseDerivationServesLegacyPhrasesButNotGarbage)
{
    // The chat-login key comes from any wallet phrase through the BIP-39
    // derivation; a legacy phrase has no BIP-39 checksum but still derives,
    // and the same phrase always gives the same key.
    const QString legacy = cryptoVectorTable("legacy").first().toObject().value("phrase").toString();
    ASSERT_FALSE(quelt::crypto::Bip39::isValid(legacy.split(' ')));
    const Keypair a = Mnemonic::deriveFromPhrase(legacy, kEver12);
    EXPECT_EQ(a, Mnemonic::deriveFromPhrase("  " + legacy.toUpper() + "\n", kEver12));
    EXPECT_NE(a.publicKey, Mnemonic::deriveFromPhrase(legacy, MnemonicTypeLegacy{}).publicKey);

    EXPECT_THROW(Mnemonic::deriveFromPhrase("draw motion powder notaword", kEver12), KeyStoreError);
    EXPECT_THROW(Mnemonic::deriveFromPhrase("", kEver12), KeyStoreError);
    EXPECT_THROW(Mnemonic::deriveFromPhrase(cryptoVectorTable("legacyInvalid").first().toString(), MnemonicTypeLegacy{}),
                 KeyStoreError);
}

// A BIP-39 phrase has 12, 15, 18, 21 or 24 words; a legacy one 24. Other
// counts of known words, including a valid phrase typed twice, derive
// nothing.
TEST(MnemonicTest, OnlyTheKnownWordCountsDerive)
{
    const QStringList phrase24 = quelt::crypto::Bip39::fromEntropy(QByteArray(32, '\x11'));
    const QString legacy = cryptoVectorTable("legacy").first().toObject().value("phrase").toString();
    const QStringList legacyWords = legacy.split(' ');
    struct Case {
        int words;
        bool derives;
    };
    for (const Case c : {Case{1, false}, Case{11, false}, Case{12, true}, Case{13, false}, Case{15, true},
                         Case{18, true}, Case{20, false}, Case{21, true}, Case{24, true}, Case{25, false},
                         Case{48, false}}) {
        SCOPED_TRACE(c.words);
        QStringList words;
        for (int i = 0; i < c.words; ++i)
            words.append(phrase24[i % 24]);
        if (c.derives)
            EXPECT_NO_THROW(Mnemonic::deriveFromPhrase(words.join(' '), kEver12));
        else
            EXPECT_THROW(Mnemonic::deriveFromPhrase(words.join(' '), kEver12), KeyStoreError);
        QStringList legacyCut;
        for (int i = 0; i < c.words; ++i)
            legacyCut.append(legacyWords[i % 24]);
        if (c.words == 24)
            EXPECT_NO_THROW(Mnemonic::deriveFromPhrase(legacyCut.join(' '), MnemonicTypeLegacy{}));
        else
            EXPECT_THROW(Mnemonic::deriveFromPhrase(legacyCut.join(' '), MnemonicTypeLegacy{}), KeyStoreError);
    }
}

// Phrases are pasted from documents, chats and other keyboards: any Unicode
// white space separates words and compatibility forms (full-width letters)
// read as their plain letters.
TEST(MnemonicTest, AnyUnicodeWhiteSpaceSeparatesWords)
{
    const QStringList words = quelt::crypto::Bip39::fromEntropy(QByteArray(16, '\x42'));
    const Keypair plain = Mnemonic::deriveFromPhrase(words.join(' '), kEver12);
    for (const char16_t separator : {u'\t', u'\n', u'\u00a0', u'\u2003', u'\u3000', u'\u2029', u'\u202f'}) {
        SCOPED_TRACE(int(separator));
        const QString sep = QString(QChar(separator));
        EXPECT_EQ(Mnemonic::deriveFromPhrase(sep + words.join(sep + sep) + sep, kEver12), plain);
    }
    // Full-width Latin letters decompose to ASCII.
    QString wide;
    for (const QChar c : words.join(' '))
        wide.append(c == u' ' ? QChar(u'\u3000') : QChar(char16_t(c.unicode() - u'a' + 0xff41)));
    EXPECT_EQ(Mnemonic::deriveFromPhrase(wide, kEver12), plain);
    EXPECT_EQ(quelt::crypto::Bip39::splitPhrase(wide), words);
}

TEST(MnemonicTest, GeneratedKeysMatchTheirPhrase)
{
    struct Case {
        MnemonicType type;
        int words;
    };
    for (const Case &c : {Case{kEver12, 12}, Case{MnemonicTypeBip39{{0, Bip39Path::ever, Bip39Entropy::bits256}}, 24},
                          Case{MnemonicTypeLegacy{}, 24}}) {
        const auto key = Mnemonic::generateKey(c.type);
        EXPECT_EQ(key.words.size(), c.words);
        EXPECT_TRUE(Mnemonic::isValidPhrase(key.words, c.type));
        EXPECT_EQ(key.keypair, Mnemonic::deriveFromPhrase(key.words.join(' '), c.type));
    }
}

TEST(MnemonicTest, HintsComeFromTheWordList)
{
    EXPECT_EQ(Mnemonic::getHints("zo"), (QStringList{"zone", "zoo"}));
    EXPECT_TRUE(Mnemonic::getHints("qx").isEmpty());
}

TEST(MnemonicTest, SignatureCheckTakesHexOrBase64AndHonoursTheId)
{
    const auto pair = quelt::crypto::Ed25519::generate();
    const QByteArray hash(32, '\x5a');
    const QByteArray signature = quelt::crypto::Ed25519::sign(pair.seed.view(), Signing::withSignatureId(hash, 42));
    const QString publicKey = QString::fromLatin1(pair.publicKey.toHex());
    const QString hashHex = QString::fromLatin1(hash.toHex());
    const QString hashBase64 = QString::fromLatin1(hash.toBase64());

    EXPECT_TRUE(Signing::verifySignature(publicKey, hashHex, QString::fromLatin1(signature.toBase64()), 42));
    EXPECT_TRUE(Signing::verifySignature(publicKey, hashBase64, QString::fromLatin1(signature.toHex()), 42));
    EXPECT_FALSE(Signing::verifySignature(publicKey, hashHex, QString::fromLatin1(signature.toBase64()), 43));
    EXPECT_FALSE(Signing::verifySignature(publicKey, hashHex, QString::fromLatin1(signature.toBase64()), std::nullopt));
    EXPECT_FALSE(Signing::verifySignature(publicKey.left(62), hashHex, QString::fromLatin1(signature.toBase64()), 42));
    EXPECT_FALSE(Signing::verifySignature(publicKey, "not*base64", QString::fromLatin1(signature.toBase64()), 42));
    EXPECT_FALSE(Signing::verifySignature(publicKey, hashHex, "c2ln", 42));
}
