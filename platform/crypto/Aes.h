#pragma once

#include "SecureBytes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace quelt::crypto {

// AES with 128-, 192- or 256-bit keys (the key length picks the variant).
// Decryption results are secret; ciphertexts are plain QByteArrays.
class Aes {
public:
    static constexpr std::size_t BlockSize = 16;
    static constexpr std::size_t GcmNonceSize = 12;
    static constexpr std::size_t GcmTagSize = 16;

    // CTR mode with a 16-byte initial counter block; the same call decrypts.
    static QByteArray ctr(QByteArrayView key, QByteArrayView iv, QByteArrayView data);
    static SecureBytes ctrDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView data);

    // CBC mode with PKCS#7 padding. Decryption gives nothing on bad padding.
    static QByteArray cbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext);
    static std::optional<SecureBytes> cbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext);

    // GCM with a 12-byte nonce; the output is the ciphertext followed by the
    // 16-byte tag. Decryption gives nothing when authentication fails.
    static QByteArray gcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                                 QByteArrayView associatedData = {});
    static std::optional<SecureBytes> gcmDecrypt(QByteArrayView key, QByteArrayView nonce,
                                                 QByteArrayView ciphertextAndTag,
                                                 QByteArrayView associatedData = {});
};

// AES-CTR over a run of pieces: feeding the pieces one after another gives
// the same bytes as one Aes::ctr over all of them, so a large file is
// decrypted without ever being held whole.
class AesCtrStream {
public:
    AesCtrStream(QByteArrayView key, QByteArrayView iv);
    ~AesCtrStream();
    AesCtrStream(const AesCtrStream &) = delete;
    AesCtrStream &operator=(const AesCtrStream &) = delete;

    QByteArray update(QByteArrayView data);

private:
    struct FreeContext {
        void operator()(EVP_CIPHER_CTX *ctx) const;
    };
    std::unique_ptr<EVP_CIPHER_CTX, FreeContext> m_ctx;
};

} // namespace quelt::crypto
