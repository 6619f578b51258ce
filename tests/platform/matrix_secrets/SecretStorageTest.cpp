/*
 * Checks the encryption of secrets under a storage key, the check that tells whether a key is the
 * right one, and the derivation of such a key from a passphrase. Tests encrypt with SecretStorage
 * and then open the result either with its own decrypt or with a Python script that derives the
 * keys itself. describe() builds the key description that checkKey compares against, and python()
 * runs the scripts.
 */
#include "secrets/KeyEncoding.h"
#include "secrets/SecretStorage.h"

#include "Random.h"

#include <QProcess>

#include <gtest/gtest.h>

using quelt::crypto::SecureBytes;
using namespace quelt::matrix;

namespace {

// A failed script gives back its stderr as text, so the caller's comparison fails with the reason
// in view.
QString python(const QString &script, const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Stores the IV and MAC of a key check made with this key, so that checkKey can later recognise
// the key without the description holding it.
SecretStorageKeyDescription describe(const SecureBytes &key)
{
    SecretStorageKeyDescription description;
    description.keyId = QStringLiteral("k");
    description.algorithm = SecretStorage::kAlgorithm;
    const auto check = SecretStorage::keyCheck(key);
    description.iv = check.iv;
    description.mac = check.mac;
    return description;
}

TEST(SecretStorageTest, SecretsDecryptOnlyWithTheirKeyNameAndMac)
{
    const SecureBytes key = quelt::crypto::randomBytes(32);
    const QByteArray plaintext("the self-signing seed");
    const EncryptedSecret secret = SecretStorage::encrypt(key, SecretStorage::kSelfSigningKey, plaintext);
    const auto iv = KeyEncoding::fromBase64(secret.iv);
    ASSERT_TRUE(iv && iv->size() == 16);
    // Byte 8 opens the lower 64 bits of the IV. With its top bit clear they start below 2^63, so a
    // 64-bit and a 128-bit counter run through the same values.
    EXPECT_EQ(iv->at(8) & 0x80, 0); // the counter half cannot overflow

    const auto opened = SecretStorage::decrypt(key, SecretStorage::kSelfSigningKey, secret);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->toByteArray(), plaintext);

    // The name takes part in the key derivation, so another name gives other AES and MAC keys and
    // the MAC does not match.
    EXPECT_FALSE(SecretStorage::decrypt(key, SecretStorage::kMasterKey, secret).has_value());
    EXPECT_FALSE(SecretStorage::decrypt(quelt::crypto::randomBytes(32), SecretStorage::kSelfSigningKey, secret));
    EncryptedSecret tampered = secret;
    // Flips one bit in the decoded bytes and encodes them again: the text stays valid base64, and
    // only the MAC can tell.
    auto bytes = *KeyEncoding::fromBase64(tampered.ciphertext);
    bytes[0] = char(bytes[0] ^ 1);
    tampered.ciphertext = QString::fromLatin1(bytes.toBase64());
    EXPECT_FALSE(SecretStorage::decrypt(key, SecretStorage::kSelfSigningKey, tampered).has_value());
}

TEST(SecretStorageTest, KeyCheckAcceptsOnlyItsKey)
{
    const SecureBytes key = quelt::crypto::randomBytes(32);
    const auto description = describe(key);
    EXPECT_TRUE(description.isSupported());
    EXPECT_TRUE(SecretStorage::checkKey(key, description));
    EXPECT_FALSE(SecretStorage::checkKey(quelt::crypto::randomBytes(32), description));
    EXPECT_FALSE(SecretStorage::checkKey(SecureBytes(16), description));
    auto noIv = description;
    noIv.iv.clear();
    EXPECT_FALSE(SecretStorage::checkKey(key, noIv));
}

TEST(SecretStorageTest, PassphraseKeysComeFromPbkdf2Sha512)
{
    // 256 is the length in bits, so the key comes out as 32 bytes, the same length the Python call
    // asks for.
    SecretStorageKeyDescription::Passphrase params{QStringLiteral("m.pbkdf2"), QStringLiteral("salty"), 1000, 256};
    const SecureBytes key = SecretStorage::passphraseKey(QStringLiteral("correct horse"), params);
    ASSERT_EQ(key.size(), 32u);
    const QString expected = python(QStringLiteral("import hashlib,sys;print(hashlib.pbkdf2_hmac('sha512', sys.argv[1].encode(), "
                                                   "sys.argv[2].encode(), int(sys.argv[3]), 32).hex())"),
                                    {QStringLiteral("correct horse"), QStringLiteral("salty"), QStringLiteral("1000")});
    EXPECT_EQ(key.toHex(), expected);
}

// An independent reading of the same algorithm decrypts what we store and
// reproduces the key check.
TEST(SecretStorageTest, PythonReadsOurSecretsAndKeyCheck)
{
    const SecureBytes key = quelt::crypto::randomBytes(32);
    const EncryptedSecret secret = SecretStorage::encrypt(key, SecretStorage::kBackupKey, QByteArray("backup key text"));
    const auto description = describe(key);
    // HKDF gives 64 bytes per name: the first 32 are the AES key, the last 32 the MAC key. The MAC
    // is checked over the ciphertext before decrypting, and a mismatch ends the script with an
    // error. b64 restores padding, for example one '=' for 43 characters. The key check is then
    // rebuilt from the description's IV and compared with its MAC.
    const QString script = QStringLiteral(R"(
import base64, hmac, hashlib, sys
from cryptography.hazmat.primitives.kdf.hkdf import HKDF
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
def b64(s): return base64.b64decode(s + '=' * (-len(s) % 4))
def keys(key, name):
    out = HKDF(algorithm=hashes.SHA256(), length=64, salt=bytes(32), info=name.encode()).derive(key)
    return out[:32], out[32:]
key = bytes.fromhex(sys.argv[1])
aes, mac = keys(key, sys.argv[2])
ct = b64(sys.argv[4])
assert hmac.compare_digest(hmac.new(mac, ct, hashlib.sha256).digest(), b64(sys.argv[5]))
pt = Cipher(algorithms.AES(aes), modes.CTR(b64(sys.argv[3]))).decryptor().update(ct)
caes, cmac = keys(key, '')
zeros = Cipher(algorithms.AES(caes), modes.CTR(b64(sys.argv[6]))).encryptor().update(bytes(32))
check = hmac.compare_digest(hmac.new(cmac, zeros, hashlib.sha256).digest(), b64(sys.argv[7]))
print(pt.decode() + '|' + str(check))
)");
    // The order must match sys.argv[1] to sys.argv[7] in the script.
    const QString out = python(script, {key.toHex(), SecretStorage::kBackupKey, secret.iv, secret.ciphertext, secret.mac,
                                        description.iv, description.mac});
    EXPECT_EQ(out, QStringLiteral("backup key text|True"));
}

TEST(SecretStorageTest, KeyDescriptionJsonRoundTrips)
{
    SecretStorageKeyDescription d;
    d.keyId = QStringLiteral("id");
    d.name = QStringLiteral("Recovery");
    d.algorithm = SecretStorage::kAlgorithm;
    d.iv = QStringLiteral("aXY=");
    d.mac = QStringLiteral("bWFj");
    d.passphrase = SecretStorageKeyDescription::Passphrase{QStringLiteral("m.pbkdf2"), QStringLiteral("s"), 500000, 256};
    const auto back = SecretStorageKeyDescription::fromJson(QStringLiteral("id"), d.toJson());
    EXPECT_EQ(back.toJson(), d.toJson());
    ASSERT_TRUE(back.passphrase.has_value());
    EXPECT_EQ(back.passphrase->iterations, 500000);
    // A description with an unknown algorithm is still read; it only reports itself as
    // unsupported.
    EXPECT_FALSE(SecretStorageKeyDescription::fromJson(QStringLiteral("x"), QJsonObject{{"algorithm", "m.other"}}).isSupported());
}

} // namespace
