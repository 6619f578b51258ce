/*
 * Builds and opens the encrypted backup of a chat login. Encoding turns the login into JSON, then
 * Base64, encrypts that under the key pair's secret text and applies Base64 again, placing the
 * result beside the lookup key. decodeCredentials takes only the "auth" value and undoes these
 * layers in reverse, so both directions must change together.
 */
#include "MatrixCredentialsCryptoUtils.h"

#include "CryptoError.h"
#include "CryptoUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quelt {

using walletcore::keystore::Keypair;

namespace {

QByteArray jsonString(const QString &text)
{
    // A one-element array gives QJson's escaping of the text; strip "[" and "]".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Only the brackets go; the quotes stay as part of the result. For the text a"b the 8 bytes
    // ["a\"b"] become the 6 bytes "a\"b".
    return array.sliced(1, array.size() - 2);
}

} // namespace

QByteArray MatrixCredentialsCryptoUtils::loginJson(const MatrixCredentials &credentials)
{
    return "{\"userId\":" + jsonString(credentials.userId) + ",\"userPassword\":" + jsonString(credentials.userPassword)
           + "}";
}

MatrixCredentials MatrixCredentialsCryptoUtils::readLoginJson(QByteArrayView json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error("the chat login is not a JSON object");
    const QJsonObject object = document.object();
    // A missing member reads as an undefined value, which is not a string, so absent and non-text
    // members fail alike. Empty texts pass.
    const QJsonValue userId = object.value(QLatin1String("userId"));
    const QJsonValue password = object.value(QLatin1String("userPassword"));
    if (!userId.isString() || !password.isString())
        throw std::runtime_error("the chat login lacks its user id or password");
    return {userId.toString(), password.toString()};
}

QString MatrixCredentialsCryptoUtils::encodeSecrets(const QStringList &words, const QString &userId,
                                                    const QString &password)
{
    // Only the derived pair is wiped here; the words remain the caller's to wipe.
    Keypair pair = CryptoUtil::getKeyPair(words);
    QString document = encodeSecrets(pair, userId, password);
    crypto::wipe(pair.secret);
    return document;
}

QString MatrixCredentialsCryptoUtils::encodeSecrets(const Keypair &pair, const QString &userId,
                                                    const QString &password)
{
    QByteArray login = loginJson(MatrixCredentials{userId, password});
    // Base64 is plain ASCII, so a password with characters outside Latin-1 survives the Latin-1
    // conversions here and in decodeCredentials.
    QByteArray inner = login.toBase64();
    crypto::wipe(login);
    const auto secret = crypto::SecureBytes::fromUtf8(pair.secret);
    const QByteArray auth = CryptoUtil::encrypt(QString::fromLatin1(inner), secret).toBase64();
    crypto::wipe(inner);
    const QString authKey = CryptoUtil::encryptPublicKey(pair);
    // The "auth" value needs no escaping, as Base64 contains neither quotes nor backslashes.
    return QStringLiteral("{\"auth\":\"") + QString::fromLatin1(auth) + QStringLiteral("\",\"auth_key\":\"") + authKey
           + QStringLiteral("\"}");
}

MatrixCredentials MatrixCredentialsCryptoUtils::decodeCredentials(const QString &encoded, const Keypair &pair)
{
    const auto box = QByteArray::fromBase64Encoding(encoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without an error, so it is refused separately.
    if (!box || encoded.isEmpty())
        throw crypto::CryptoError("the stored login is not Base64");
    QString inner = CryptoUtil::decrypt(*box, crypto::SecureBytes::fromUtf8(pair.secret));
    auto login = QByteArray::fromBase64Encoding(inner.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    crypto::wipe(inner);
    if (!login)
        throw crypto::CryptoError("the opened login is not Base64");
    MatrixCredentials credentials = readLoginJson(*login);
    crypto::wipe(*login);
    return credentials;
}

} // namespace quelt
