#include "CryptoUtil.h"

#include "Aead.h"
#include "CryptoError.h"
#include "Hashes.h"
#include "Mnemonic.h"
#include "Random.h"

#include <QLoggingCategory>

namespace quelt {

namespace {

Q_LOGGING_CATEGORY(lcCryptoUtil, "quelt.crypto.text", QtWarningMsg)

using crypto::ChaCha20Poly1305;

static_assert(CryptoUtil::NonceSize == qsizetype(ChaCha20Poly1305::NonceSize));
static_assert(CryptoUtil::Overhead == qsizetype(ChaCha20Poly1305::NonceSize + ChaCha20Poly1305::TagSize));

// Wipes the derived key however the call ends.
struct CipherKey {
    explicit CipherKey(const crypto::SecureBytes &keyText) : bytes(crypto::Hashes::sha256(keyText.view())) {}
    ~CipherKey() { crypto::wipe(bytes); }
    CipherKey(const CipherKey &) = delete;
    CipherKey &operator=(const CipherKey &) = delete;
    QByteArray bytes;
};

QByteArray seal(const QString &plain, const crypto::SecureBytes &keyText, const std::optional<QString> &nonceText)
{
    QByteArray nonce;
    if (nonceText) {
        nonce = nonceText->toUtf8();
        if (nonce.size() != CryptoUtil::NonceSize)
            throw crypto::CryptoError("the nonce text must give exactly 12 bytes");
    } else {
        nonce = crypto::randomBytes(ChaCha20Poly1305::NonceSize).toByteArray();
    }
    const CipherKey key(keyText);
    QByteArray bytes = plain.toUtf8();
    QByteArray box = nonce;
    box.append(ChaCha20Poly1305::encrypt(key.bytes, nonce, bytes));
    crypto::wipe(bytes);
    return box;
}

} // namespace

QByteArray CryptoUtil::encrypt(const QString &plain, const crypto::SecureBytes &keyText,
                               const std::optional<QString> &nonce)
{
    try {
        return seal(plain, keyText, nonce);
    } catch (const std::exception &error) {
        qCDebug(lcCryptoUtil) << "Encryption error: " << error.what();
        throw;
    }
}

QString CryptoUtil::decrypt(QByteArrayView box, const crypto::SecureBytes &keyText)
{
    try {
        if (box.size() < Overhead)
            throw crypto::CryptoError("the box is shorter than its nonce and tag");
        const CipherKey key(keyText);
        const auto plain = ChaCha20Poly1305::decrypt(key.bytes, box.first(NonceSize), box.sliced(NonceSize));
        if (!plain)
            throw crypto::CryptoError("the box does not authenticate under this key");
        return QString::fromUtf8(plain->view());
    } catch (const std::exception &error) {
        qCDebug(lcCryptoUtil) << "Decryption error: " << error.what();
        throw;
    }
}

QString CryptoUtil::encryptPublicKey(const walletcore::keystore::Keypair &pair)
{
    if (pair.publicKey.size() < NonceSize)
        throw crypto::CryptoError("the public key text is too short");
    const auto secret = crypto::SecureBytes::fromUtf8(pair.secret);
    return QString::fromLatin1(encrypt(pair.publicKey, secret, pair.publicKey.first(NonceSize)).toBase64());
}

walletcore::keystore::Keypair CryptoUtil::getKeyPair(const QStringList &words)
{
    using namespace walletcore::keystore;
    QString phrase = words.join(QLatin1Char(' '));
    try {
        Keypair pair = Mnemonic::deriveFromPhrase(
            phrase, MnemonicTypeBip39{Bip39MnemonicData{0, Bip39Path::ever, Bip39Entropy::bits128}});
        crypto::wipe(phrase);
        return pair;
    } catch (...) {
        crypto::wipe(phrase);
        throw;
    }
}

} // namespace quelt
