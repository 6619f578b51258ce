// Attachment encryption: what we send must open in other clients, what they
// send must open here, and nothing that fails its hash is ever decrypted.

#include "MatrixException.h"
#include "e2ee/EncryptedFile.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using quelt::matrix::EncryptedFile;
using quelt::matrix::MatrixException;

namespace {

QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

QByteArray randomData(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (auto &byte : data)
        byte = char(QRandomGenerator::global()->bounded(256));
    return data;
}

bool isUnpaddedBase64(const QString &text, bool urlAlphabet)
{
    for (const QChar c : text) {
        const bool common = c.isLetterOrNumber() && c.unicode() < 128;
        const bool extra = urlAlphabet ? (c == u'-' || c == u'_') : (c == u'+' || c == u'/');
        if (!common && !extra)
            return false;
    }
    return true;
}

} // namespace

TEST(EncryptedFileTest, RoundTripsEverySizeWithAFreshKeyAndAZeroCounter)
{
    QSet<QByteArray> keys;
    QSet<QByteArray> ivs;
    for (qsizetype size : {0, 1, 15, 16, 17, 4096, 1'000'003}) {
        const QByteArray plain = randomData(size);
        const auto sealed = EncryptedFile::encrypt(plain);
        ASSERT_EQ(sealed.ciphertext.size(), size);
        if (size > 0) {
            EXPECT_NE(sealed.ciphertext, plain);
        }
        EXPECT_EQ(sealed.file.key.size(), 32);
        ASSERT_EQ(sealed.file.iv.size(), 16);
        // The counter half starts at zero so it cannot wrap into the random half.
        EXPECT_EQ(sealed.file.iv.mid(8), QByteArray(8, '\0')) << size;
        EXPECT_EQ(sealed.file.sha256, QCryptographicHash::hash(sealed.ciphertext, QCryptographicHash::Sha256));
        keys.insert(sealed.file.key);
        ivs.insert(sealed.file.iv.left(8));

        EncryptedFile described = sealed.file;
        described.url = QStringLiteral("mxc://localhost/media1");
        const auto reread = EncryptedFile::fromJson(described.toJson());
        ASSERT_TRUE(reread) << size;
        EXPECT_EQ(reread->decrypt(sealed.ciphertext), plain) << size;
    }
    EXPECT_EQ(keys.size(), 7) << "every file gets its own key";
    EXPECT_EQ(ivs.size(), 7);
}

TEST(EncryptedFileTest, DescriptionHasTheShapeOtherClientsRead)
{
    auto sealed = EncryptedFile::encrypt(QByteArray(100, 'x'));
    sealed.file.url = QStringLiteral("mxc://example.org/abc");
    const QJsonObject json = sealed.file.toJson();
    EXPECT_EQ(json.value("url").toString(), "mxc://example.org/abc");
    EXPECT_EQ(json.value("v").toString(), "v2");
    const QJsonObject key = json.value("key").toObject();
    EXPECT_EQ(key.value("kty").toString(), "oct");
    EXPECT_EQ(key.value("alg").toString(), "A256CTR");
    EXPECT_EQ(key.value("ext").toBool(), true);
    EXPECT_EQ(key.value("key_ops").toArray(), (QJsonArray{"encrypt", "decrypt"}));
    const QString k = key.value("k").toString();
    EXPECT_EQ(k.size(), 43); // 32 bytes, unpadded
    EXPECT_TRUE(isUnpaddedBase64(k, true)) << k.toStdString();
    const QString iv = json.value("iv").toString();
    EXPECT_EQ(iv.size(), 22);
    EXPECT_TRUE(isUnpaddedBase64(iv, false)) << iv.toStdString();
    const QString hash = json.value("hashes").toObject().value("sha256").toString();
    EXPECT_EQ(hash.size(), 43);
    EXPECT_TRUE(isUnpaddedBase64(hash, false));
}

// Vectors made outside this code base: one with the OpenSSL command line
// (`openssl enc -aes-256-ctr`), one by matrix-nio's attachment encryption.
struct KnownVector {
    const char *name;
    const char *json;
    const char *ciphertextHex;
    QByteArray plaintext;
};

TEST(EncryptedFileTest, DecryptsFilesEncryptedElsewhere)
{
    const KnownVector vectors[] = {
        {"openssl",
         R"({"url":"mxc://localhost/v1","v":"v2","iv":"oaKjpKWmp6gAAAAAAAAAAA",
             "key":{"kty":"oct","alg":"A256CTR","ext":true,"key_ops":["encrypt","decrypt"],
                    "k":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8"},
             "hashes":{"sha256":"/aWnvwNCcjdR5KlICn1JJfzocwred6z4JXU1MxayMiw="}})",
         "f926c22c819b12c0aecb601500743e7b75c5465a358707c1a6c195dd88ea85681a0afccfa38a2f58ba88df5ba2c8a42f762d",
         "Quelt attachment vector: more than two AES blocks."},
        {"matrix-nio",
         R"({"v":"v2","key":{"kty":"oct","alg":"A256CTR","ext":true,
             "k":"yiVLW5Ukxr3_D8R6ud-sRBvxR4D-Du1y3-98rTIGBHg","key_ops":["encrypt","decrypt"]},
             "iv":"buAg0Ns8U78AAAAAAAAAAA","hashes":{"sha256":"DrNMjbfWfOtArvK0QZI678fy5sRYpOs1tT3iepg7DRE"},
             "url":"mxc://localhost/abc"})",
         "eb8446305e413e572137d42f5955713c64b02af6bfed1230f3b37990dfbbf1d0b3bd92f1ebc534e016fd73820c213fdab7"
         "cfdc4eb698753861f3872353d23efbc434ca4e7d039386617f5044ced9166942341287",
         QByteArray("file made by another client\n").repeated(3)},
    };
    for (const auto &vector : vectors) {
        const auto file = EncryptedFile::fromJson(parse(vector.json));
        ASSERT_TRUE(file) << vector.name;
        EXPECT_EQ(file->decrypt(QByteArray::fromHex(vector.ciphertextHex)), vector.plaintext) << vector.name;
    }
}

TEST(EncryptedFileTest, AnythingButTheDescribedCiphertextIsRefused)
{
    const QByteArray plain = randomData(1000);
    const auto sealed = EncryptedFile::encrypt(plain);

    QByteArray flipped = sealed.ciphertext;
    flipped[500] = char(flipped[500] ^ 0x01);
    QByteArray longer = sealed.ciphertext + QByteArray(1, 'x');
    EncryptedFile wrongHash = sealed.file;
    wrongHash.sha256[0] = char(wrongHash.sha256[0] ^ 0x80);

    const struct {
        const char *name;
        EncryptedFile file;
        QByteArray ciphertext;
    } cases[] = {
        {"one bit flipped", sealed.file, flipped},
        {"truncated", sealed.file, sealed.ciphertext.left(999)},
        {"extended", sealed.file, longer},
        {"empty", sealed.file, QByteArray()},
        {"hash of another file", wrongHash, sealed.ciphertext},
    };
    for (const auto &c : cases) {
        try {
            c.file.decrypt(c.ciphertext);
            ADD_FAILURE() << c.name << ": decrypted";
        } catch (const MatrixException &error) {
            EXPECT_EQ(error.kind(), MatrixException::Kind::BadResponse) << c.name;
        }
    }
    EXPECT_EQ(sealed.file.decrypt(sealed.ciphertext), plain);
}

TEST(EncryptedFileTest, MalformedDescriptionsAreNotAccepted)
{
    auto sealed = EncryptedFile::encrypt(QByteArray("x"));
    sealed.file.url = QStringLiteral("mxc://localhost/m");
    const QJsonObject good = sealed.file.toJson();
    ASSERT_TRUE(EncryptedFile::fromJson(good));

    const auto withKey = [&](const char *name, const QJsonValue &value) {
        QJsonObject key = good.value("key").toObject();
        if (value.isUndefined())
            key.remove(name);
        else
            key.insert(name, value);
        QJsonObject out = good;
        out.insert("key", key);
        return out;
    };
    const auto with = [&](const char *name, const QJsonValue &value) {
        QJsonObject out = good;
        if (value.isUndefined())
            out.remove(name);
        else
            out.insert(name, value);
        return out;
    };
    const struct {
        const char *name;
        QJsonObject json;
    } cases[] = {
        {"no url", with("url", QJsonValue::Undefined)},
        {"http url", with("url", "https://example.org/x")},
        {"url leaving its path", with("url", "mxc://localhost/../../x")},
        {"older version", with("v", "v1")},
        {"no version", with("v", QJsonValue::Undefined)},
        {"short iv", with("iv", "AAAAAAAAAAA")},
        {"iv not base64", with("iv", "!!!!!!!!!!!!!!!!!!!!!!")},
        {"no hash", with("hashes", QJsonObject{})},
        {"short hash", with("hashes", QJsonObject{{"sha256", "AAAA"}})},
        {"other algorithm", withKey("alg", "A128CTR")},
        {"other key type", withKey("kty", "RSA")},
        {"key not for decryption", withKey("key_ops", QJsonArray{"encrypt"})},
        {"short key", withKey("k", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh")},
        {"key in the wrong alphabet", withKey("k", "+AECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8")},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(EncryptedFile::fromJson(c.json)) << c.name;

    // Padding is a matter of the sender's taste.
    QJsonObject padded = good;
    padded.insert("iv", good.value("iv").toString() + "==");
    EXPECT_TRUE(EncryptedFile::fromJson(padded));
}
