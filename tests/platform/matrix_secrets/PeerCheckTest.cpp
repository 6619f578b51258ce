// Our PK encryption and signatures checked by independent implementations:
// python3-olm and python3-signedjson.

#include "secrets/CrossSigning.h"
#include "secrets/KeyBackup.h"
#include "secrets/KeyEncoding.h"
#include "secrets/PkDecryption.h"
#include "secrets/PkEncryption.h"
#include "secrets/PkSigning.h"

#include "e2ee/CanonicalJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quelt::matrix;

namespace {

// Runs the script through python3 -c, so args arrive as sys.argv[1] onward, and returns what it
// printed. A timeout or a non-zero exit does not throw: the caller gets a text starting with
// "python failed: " plus stderr, which then fails its comparison and shows the reason.
QString python(const QString &script, const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!process.waitForFinished(30'000) || process.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(process.readAllStandardError());
    // print ends its output with a newline; trimming it lets callers compare for equality.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A python-olm key pair: its public key and a pickle to decrypt with later.
struct PeerKey {
    QString publicKey;
    QString pickle;
};

// The Python process ends before the key is used, so the private half is carried over as a pickle.
// It is locked with the passphrase 'pw', which peerDecrypt has to repeat.
PeerKey peerKey()
{
    const QString out = python(QStringLiteral("import olm\nd = olm.pk.PkDecryption()\n"
                                              "print(d.public_key + ' ' + d.pickle('pw').decode())"),
                               {});
    // Base64 holds no blanks, so the first blank divides the public key from the pickle.
    return {out.section(QLatin1Char(' '), 0, 0), out.section(QLatin1Char(' '), 1)};
}

// PkMessage in python-olm takes the ephemeral key, the MAC and then the ciphertext; the arguments
// follow that order, with the pickle in front.
QString peerDecrypt(const PeerKey &key, const PkMessage &message)
{
    return python(QStringLiteral("import olm, sys\n"
                                 "d = olm.pk.PkDecryption.from_pickle(sys.argv[1].encode(), 'pw')\n"
                                 "print(d.decrypt(olm.pk.PkMessage(sys.argv[2], sys.argv[3], sys.argv[4])))"),
                  {key.pickle, message.ephemeralKey, message.mac, message.ciphertext});
}

TEST(PeerCheckTest, PythonOlmDecryptsWhatWeEncrypt)
{
    const PeerKey key = peerKey();
    // 32 bytes are 256 bits, which fill 43 unpadded base64 characters (42 × 6 = 252, and one more
    // for the last 4 bits). A failure text from python() stops here and is shown.
    ASSERT_EQ(key.publicKey.size(), 43) << key.publicKey.toStdString();
    PkEncryption encryption(key.publicKey);
    const PkMessage message = encryption.encrypt(QByteArray("{\"session_key\":\"abc\"}"));
    EXPECT_EQ(peerDecrypt(key, message), QStringLiteral("{\"session_key\":\"abc\"}"));
}

TEST(PeerCheckTest, PythonOlmDecryptsBackedUpSession)
{
    const PeerKey key = peerKey();
    BackupRoomKey roomKey;
    roomKey.roomId = QStringLiteral("!r:x");
    roomKey.sessionId = QStringLiteral("sess");
    roomKey.firstMessageIndex = 3;
    roomKey.sessionData = QJsonObject{{"algorithm", "m.megolm.v1.aes-sha2"},
                                      {"sender_key", "curve"},
                                      {"session_key", "AQAAAA-secret"},
                                      {"sender_claimed_keys", QJsonObject{{"ed25519", "ed"}}},
                                      {"forwarding_curve25519_key_chain", QJsonArray{}}};
    const QJsonObject backup = KeyBackup::encryptSession(key.publicKey, roomKey);
    EXPECT_EQ(backup.value("first_message_index").toInt(), 3);
    const QJsonObject data = backup.value("session_data").toObject();
    // Our PkMessage is filled in the order ciphertext, MAC, ephemeral key, the reverse of
    // python-olm's.
    const QString plaintext = peerDecrypt(
        key, {data.value("ciphertext").toString(), data.value("mac").toString(), data.value("ephemeral").toString()});
    // Both sides are compared as parsed objects, so key order and spacing in the decrypted text do
    // not matter.
    EXPECT_EQ(QJsonDocument::fromJson(plaintext.toUtf8()).object(), roomKey.sessionData) << plaintext.toStdString();
}

TEST(PeerCheckTest, WeDecryptWhatPythonOlmEncryptsAndRefuseTampering)
{
    PkDecryption ours;
    const QString out = python(QStringLiteral("import olm, sys\n"
                                              "m = olm.pk.PkEncryption(sys.argv[1]).encrypt('hello backup')\n"
                                              "print(m.ephemeral_key, m.mac, m.ciphertext)"),
                               {ours.publicKey()});
    const QStringList parts = out.split(QLatin1Char(' '));
    ASSERT_EQ(parts.size(), 3) << out.toStdString();
    const auto plaintext = ours.decrypt({parts[2], parts[1], parts[0]});
    ASSERT_TRUE(plaintext.has_value());
    EXPECT_EQ(plaintext->toByteArray(), QByteArray("hello backup"));

    QString badMac = parts[1];
    // The first character is swapped for a different base64 letter, 'A' to 'B' and anything else
    // to 'A'. The MAC keeps its length and stays decodable, but its first byte differs, so the
    // refusal must come from the MAC comparison.
    badMac[0] = badMac[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    EXPECT_FALSE(ours.decrypt({parts[2], badMac, parts[0]}).has_value());
    // The same pair again from its private key.
    PkDecryption again(ours.privateKey());
    EXPECT_EQ(again.publicKey(), ours.publicKey());
}

TEST(PeerCheckTest, SignedJsonVerifiesOurCrossSigningSignatures)
{
    PkSigning master;
    PkSigning selfSigning;
    const QString userId = QStringLiteral("@alice:example.org");
    // Signing leaves out "unsigned", and the non-ASCII text has to be serialised to the same UTF-8
    // bytes on both sides. If our canonical form differed in either respect, signedjson would
    // refuse the signature below.
    QJsonObject key{{"user_id", userId},
                    {"usage", QJsonArray{"self_signing"}},
                    {"keys", QJsonObject{{"ed25519:" + selfSigning.publicKey(), selfSigning.publicKey()}}},
                    {"unsigned", QJsonObject{{"note", "not covered"}}},
                    {"text", QString::fromUtf8("ünïcødé ✓")}};
    const QJsonObject signedKey = CrossSigning::signObject(master, userId, key);
    EXPECT_TRUE(e2ee::verifySignedJson(signedKey, userId, "ed25519:" + master.publicKey(), master.publicKey()));

    // Prints ok only if the signed object verifies and the same object with a changed text does
    // not. If the first check fails, its exception ends the script with a non-zero exit, and
    // python() returns the failure text.
    const QString script = QStringLiteral(R"(
import json, sys
import signedjson.key, signedjson.sign
obj = json.loads(sys.argv[1])
vk = signedjson.key.decode_verify_key_bytes('ed25519:' + sys.argv[3], signedjson.key.decode_base64(sys.argv[3]))
signedjson.sign.verify_signed_json(obj, sys.argv[2], vk)
obj['text'] = 'changed'
try:
    signedjson.sign.verify_signed_json(obj, sys.argv[2], vk)
    print('tamper accepted')
except signedjson.sign.SignatureVerifyException:
    print('ok')
)");
    const QString json = QString::fromUtf8(QJsonDocument(signedKey).toJson(QJsonDocument::Compact));
    EXPECT_EQ(python(script, {json, userId, master.publicKey()}), QStringLiteral("ok"));
}

TEST(PeerCheckTest, SigningKeyFromSeedMatchesPythonOlm)
{
    PkSigning ours;
    // Python's b64decode wants the padding, which toBase64 writes by default.
    const QString seed = QString::fromLatin1(ours.seed().toByteArray().toBase64());
    const QString out = python(QStringLiteral("import olm, sys, base64\n"
                                              "s = olm.pk.PkSigning(base64.b64decode(sys.argv[1]))\n"
                                              "print(s.public_key + ' ' + s.sign('message'))"),
                               {seed});
    EXPECT_EQ(out.section(QLatin1Char(' '), 0, 0), ours.publicKey());
    // Ed25519 signatures are deterministic.
    EXPECT_EQ(out.section(QLatin1Char(' '), 1), ours.sign(QByteArray("message")));
}

} // namespace
