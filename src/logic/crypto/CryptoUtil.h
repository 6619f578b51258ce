#pragma once

#include "SecureBytes.h"
#include "SignedData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quelt {

// The cipher for short texts that other clients of the same homeserver read
// too, so its layout is fixed: the key is SHA-256 of the UTF-8 key text, the
// box is nonce (12 bytes) ‖ ChaCha20-Poly1305 ciphertext ‖ tag (16 bytes),
// without associated data. Every failure throws crypto::CryptoError.
class CryptoUtil {
public:
    static constexpr qsizetype NonceSize = 12;
    static constexpr qsizetype Overhead = 28;

    // Seals the UTF-8 bytes of `plain`. A given nonce text supplies the
    // nonce's bytes as UTF-8 and must be exactly 12 bytes long; without one
    // the nonce is drawn from the secure random source.
    static QByteArray encrypt(const QString &plain, const crypto::SecureBytes &keyText,
                              const std::optional<QString> &nonce = std::nullopt);
    // Opens a box sealed under the same key text; throws for a short box,
    // another key or altered bytes.
    static QString decrypt(QByteArrayView box, const crypto::SecureBytes &keyText);

    // The lookup key of a key pair: Base64 of the box of its public text,
    // sealed under its secret with the nonce text = the public text's first
    // 12 characters. The same for every call with one key pair.
    static QString encryptPublicKey(const walletcore::keystore::Keypair &pair);

    // The key pair of a BIP-39 phrase on the "ever" path, account 0.
    // Throws what the wallet core throws for a phrase it rejects.
    static walletcore::keystore::Keypair getKeyPair(const QStringList &words);
};

} // namespace quelt
