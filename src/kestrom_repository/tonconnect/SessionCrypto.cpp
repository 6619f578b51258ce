/*
 * Makes, restores and uses the key pair of one bridge session. A new and a restored session both
 * take their id from the public key, so the secret key alone is enough to store. Encrypting puts a
 * random nonce in front of the box, and decrypting splits the bytes at that same length, so the
 * two must change together.
 */
#include "SessionCrypto.h"

#include "Bech32.h"

#include <Box.h>
#include <Random.h>


#include <array>
#include <cstring>

namespace quelt::kestrom::tonconnect {

namespace {

QByteArray publicKeyFromHex(const QString &hex)
{
    if (hex.size() != 64)
        throw SessionCryptoError("a public key is 32 bytes of hexadecimal");
    for (QChar c : hex) {
        if (!c.isDigit() && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            && !(c >= QLatin1Char('A') && c <= QLatin1Char('F')))
            throw SessionCryptoError("a public key is 32 bytes of hexadecimal");
    }
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace

SessionCrypto SessionCrypto::generate()
{
    crypto::Box::KeyPair pair = crypto::Box::generate();
    auto secret = std::make_shared<const crypto::SecureBytes>(std::move(pair.secretKey));
    return SessionCrypto(std::move(secret), QString::fromLatin1(pair.publicKey.toHex()));
}

SessionCrypto SessionCrypto::fromText(const QString &text)
{
    auto decoded = bech32::decode(text, kMaxTextLength);
    if (!decoded)
        throw SessionCryptoError("the session key is no Bech32 text");
    // The key bytes move into SecureBytes ahead of the prefix and length checks, so both throws
    // below happen with the key already in that holder.
    crypto::SecureBytes secret = crypto::SecureBytes::takeFrom(decoded->data);
    if (decoded->humanReadablePart != kHumanReadablePart)
        throw SessionCryptoError("the session key has another prefix");
    if (secret.size() != crypto::Box::SecretKeySize)
        throw SessionCryptoError("the session key is not 32 bytes long");
    // The text holds no public key. Deriving it again gives the restored session the id it had
    // when it was saved.
    const crypto::Box::KeyPair pair = crypto::Box::fromSecretKey(secret.view());
    return SessionCrypto(std::make_shared<const crypto::SecureBytes>(std::move(secret)),
                         QString::fromLatin1(pair.publicKey.toHex()));
}

QString SessionCrypto::toText() const { return bech32::encode(kHumanReadablePart, m_secret->view()); }

QString SessionCrypto::toString() const { return QStringLiteral("SessionCrypto(sessionId: %1)").arg(m_sessionId); }

QString SessionCrypto::encrypt(const QString &message, const QString &receiverPublicKeyHex) const
{
    const QByteArray receiver = publicKeyFromHex(receiverPublicKeyHex);
    QByteArray plain = message.toUtf8();
    QByteArray out = crypto::randomBytes(kNonceSize).toByteArray();
    // At this call out holds the nonce alone, and the box is appended once seal has returned. A
    // 10-byte message thus becomes 24 + 10 + MacSize bytes before base64.
    out.append(crypto::Box::seal(plain, out, receiver, m_secret->view()));
    crypto::wipe(plain);
    return QString::fromLatin1(out.toBase64());
}

QString SessionCrypto::decrypt(QByteArrayView base64, const QString &senderPublicKeyHex) const
{
    const QByteArray sender = publicKeyFromHex(senderPublicKeyHex);
    const auto bytes = decodeBase64(base64, kMaxMessageBytes);
    if (!bytes)
        throw SessionCryptoError("the message is no base64 of at most 1 MiB");
    // Must come before the split below, since first and sliced need that many bytes. An empty
    // message has exactly this minimum length and passes.
    if (bytes->size() < kNonceSize + qsizetype(crypto::Box::MacSize))
        throw SessionCryptoError("the message is shorter than its nonce and tag");
    const QByteArrayView all(*bytes);
    auto opened = crypto::Box::open(all.sliced(kNonceSize), all.first(kNonceSize), sender, m_secret->view());
    if (!opened)
        throw SessionCryptoError("the message does not open");
    // QString::fromUtf8 would silently put replacement characters in place of malformed bytes, so
    // the check has to come first.
    if (!isValidUtf8(opened->view()))
        throw SessionCryptoError("the message is no UTF-8 text");
    return QString::fromUtf8(opened->view());
}

} // namespace quelt::kestrom::tonconnect
