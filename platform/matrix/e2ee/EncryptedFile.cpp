#include "EncryptedFile.h"

#include "MatrixException.h"
#include "MediaCache.h"

#include "Aes.h"
#include "Hashes.h"
#include "Random.h"

#include <QJsonArray>


namespace quelt::matrix {

namespace {

constexpr qsizetype kKeySize = 32;
constexpr qsizetype kIvSize = 16;
constexpr qsizetype kHashSize = 32;

QString unpadded(const QByteArray &bytes, bool urlAlphabet)
{
    const auto options = (urlAlphabet ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
        | QByteArray::OmitTrailingEquals;
    return QString::fromLatin1(bytes.toBase64(options));
}

// Senders differ in padding, so both forms are read; anything outside the
// alphabet is refused.
std::optional<QByteArray> decodeBase64(const QJsonValue &value, bool urlAlphabet)
{
    if (!value.isString())
        return std::nullopt;
    QByteArray text = value.toString().toLatin1();
    while (text.endsWith('='))
        text.chop(1);
    const auto options = (urlAlphabet ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding)
        | QByteArray::OmitTrailingEquals | QByteArray::AbortOnBase64DecodingErrors;
    auto decoded = QByteArray::fromBase64Encoding(text, options);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QJsonObject EncryptedFile::toJson() const
{
    const QJsonObject jwk{{QStringLiteral("kty"), QStringLiteral("oct")},
                          {QStringLiteral("key_ops"), QJsonArray{QStringLiteral("encrypt"), QStringLiteral("decrypt")}},
                          {QStringLiteral("alg"), QStringLiteral("A256CTR")},
                          {QStringLiteral("k"), unpadded(key, true)},
                          {QStringLiteral("ext"), true}};
    return QJsonObject{{QStringLiteral("url"), url},
                       {QStringLiteral("key"), jwk},
                       {QStringLiteral("iv"), unpadded(iv, false)},
                       {QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), unpadded(sha256, false)}}},
                       {QStringLiteral("v"), version}};
}

std::optional<EncryptedFile> EncryptedFile::fromJson(const QJsonObject &object)
{
    EncryptedFile file;
    file.url = object.value(QLatin1String("url")).toString();
    if (!MxcUri::parse(file.url))
        return std::nullopt;
    file.version = object.value(QLatin1String("v")).toString();
    if (file.version != QLatin1String("v2"))
        return std::nullopt;

    const QJsonObject jwk = object.value(QLatin1String("key")).toObject();
    if (jwk.value(QLatin1String("kty")).toString() != QLatin1String("oct")
        || jwk.value(QLatin1String("alg")).toString() != QLatin1String("A256CTR")
        || !jwk.value(QLatin1String("key_ops")).toArray().contains(QStringLiteral("decrypt")))
        return std::nullopt;
    const auto key = decodeBase64(jwk.value(QLatin1String("k")), true);
    const auto iv = decodeBase64(object.value(QLatin1String("iv")), false);
    const auto hash = decodeBase64(object.value(QLatin1String("hashes")).toObject().value(QLatin1String("sha256")), false);
    if (!key || key->size() != kKeySize || !iv || iv->size() != kIvSize || !hash || hash->size() != kHashSize)
        return std::nullopt;
    file.key = *key;
    file.iv = *iv;
    file.sha256 = *hash;
    return file;
}

QByteArray EncryptedFile::decrypt(QByteArrayView ciphertext) const
{
    if (key.size() != kKeySize || iv.size() != kIvSize || sha256.size() != kHashSize)
        throw MatrixException(MatrixException::Kind::InvalidArgument, QStringLiteral("incomplete encrypted file"));
    // A file that is not the one the sender described is never shown, not
    // even partly: the hash is checked before a byte is decrypted.
    if (!constantTimeEqual(crypto::Hashes::sha256(ciphertext), sha256))
        throw MatrixException(MatrixException::Kind::BadResponse,
                              QStringLiteral("the attachment does not match its hash"));
    return crypto::Aes::ctr(key, iv, ciphertext);
}

EncryptedFile EncryptedFile::withFreshKey()
{
    EncryptedFile file;
    file.key = crypto::randomBytes(kKeySize).toByteArray();
    QByteArray iv = crypto::randomBytes(kIvSize / 2).toByteArray();
    iv.append(QByteArray(kIvSize / 2, '\0'));
    file.iv = iv;
    return file;
}

EncryptedFile::Sealed EncryptedFile::encrypt(QByteArrayView plaintext)
{
    Sealed sealed;
    sealed.file = withFreshKey();
    sealed.ciphertext = crypto::Aes::ctr(sealed.file.key, sealed.file.iv, plaintext);
    sealed.file.sha256 = crypto::Hashes::sha256(sealed.ciphertext);
    return sealed;
}

} // namespace quelt::matrix
