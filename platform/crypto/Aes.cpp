#include "Aes.h"

#include "CryptoError.h"

#include <openssl/evp.h>

#include <memory>

namespace quelt::crypto {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw CryptoError("cannot allocate a cipher context");
    return ctx;
}

enum class Mode { Ctr, Cbc, Gcm };

const EVP_CIPHER *cipherFor(Mode mode, QByteArrayView key)
{
    switch (key.size()) {
    case 16:
        return mode == Mode::Ctr ? EVP_aes_128_ctr() : mode == Mode::Cbc ? EVP_aes_128_cbc() : EVP_aes_128_gcm();
    case 24:
        return mode == Mode::Ctr ? EVP_aes_192_ctr() : mode == Mode::Cbc ? EVP_aes_192_cbc() : EVP_aes_192_gcm();
    case 32:
        return mode == Mode::Ctr ? EVP_aes_256_ctr() : mode == Mode::Cbc ? EVP_aes_256_cbc() : EVP_aes_256_gcm();
    default:
        throw CryptoError("AES keys are 16, 24 or 32 bytes long");
    }
}

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// Runs a whole buffer through an initialised context. Returns false when
// the final step fails (bad padding or a failed tag check).
bool run(EVP_CIPHER_CTX *ctx, bool encrypt, QByteArrayView input, unsigned char *out, std::size_t &written)
{
    int length = 0;
    written = 0;
    if (!input.isEmpty()) {
        const bool ok = encrypt ? EVP_EncryptUpdate(ctx, out, &length, bytes(input), int(input.size()))
                                : EVP_DecryptUpdate(ctx, out, &length, bytes(input), int(input.size()));
        if (!ok)
            throw CryptoError("AES update failed");
        written = std::size_t(length);
    }
    const bool ok = encrypt ? EVP_EncryptFinal_ex(ctx, out + written, &length)
                            : EVP_DecryptFinal_ex(ctx, out + written, &length);
    if (!ok)
        return false;
    written += std::size_t(length);
    return true;
}

void requireSize(QByteArrayView value, qsizetype size, const char *what)
{
    if (value.size() != size)
        throw CryptoError(what);
}

QByteArray ctrRaw(QByteArrayView key, QByteArrayView iv, QByteArrayView data)
{
    requireSize(iv, Aes::BlockSize, "AES-CTR needs a 16-byte counter block");
    auto ctx = newContext();
    if (!EVP_EncryptInit_ex(ctx.get(), cipherFor(Mode::Ctr, key), nullptr, bytes(key), bytes(iv)))
        throw CryptoError("AES-CTR initialisation failed");
    QByteArray out(data.size() + qsizetype(Aes::BlockSize), Qt::Uninitialized);
    std::size_t written = 0;
    if (!run(ctx.get(), true, data, reinterpret_cast<unsigned char *>(out.data()), written))
        throw CryptoError("AES-CTR failed");
    out.truncate(qsizetype(written));
    return out;
}

} // namespace

QByteArray Aes::ctr(QByteArrayView key, QByteArrayView iv, QByteArrayView data)
{
    return ctrRaw(key, iv, data);
}

SecureBytes Aes::ctrDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView data)
{
    QByteArray plain = ctrRaw(key, iv, data);
    return SecureBytes::takeFrom(plain);
}

QByteArray Aes::cbcEncrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView plaintext)
{
    requireSize(iv, BlockSize, "AES-CBC needs a 16-byte IV");
    auto ctx = newContext();
    if (!EVP_EncryptInit_ex(ctx.get(), cipherFor(Mode::Cbc, key), nullptr, bytes(key), bytes(iv)))
        throw CryptoError("AES-CBC initialisation failed");
    QByteArray out(plaintext.size() + qsizetype(BlockSize), Qt::Uninitialized);
    std::size_t written = 0;
    if (!run(ctx.get(), true, plaintext, reinterpret_cast<unsigned char *>(out.data()), written))
        throw CryptoError("AES-CBC encryption failed");
    out.truncate(qsizetype(written));
    return out;
}

std::optional<SecureBytes> Aes::cbcDecrypt(QByteArrayView key, QByteArrayView iv, QByteArrayView ciphertext)
{
    requireSize(iv, BlockSize, "AES-CBC needs a 16-byte IV");
    if (ciphertext.isEmpty() || ciphertext.size() % qsizetype(BlockSize) != 0)
        return std::nullopt;
    auto ctx = newContext();
    if (!EVP_DecryptInit_ex(ctx.get(), cipherFor(Mode::Cbc, key), nullptr, bytes(key), bytes(iv)))
        throw CryptoError("AES-CBC initialisation failed");
    SecureBytes out(std::size_t(ciphertext.size()) + BlockSize);
    std::size_t written = 0;
    if (!run(ctx.get(), false, ciphertext, out.data(), written))
        return std::nullopt;
    return out.mid(0, written);
}

QByteArray Aes::gcmEncrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView plaintext,
                           QByteArrayView associatedData)
{
    requireSize(nonce, GcmNonceSize, "AES-GCM needs a 12-byte nonce");
    auto ctx = newContext();
    if (!EVP_EncryptInit_ex(ctx.get(), cipherFor(Mode::Gcm, key), nullptr, bytes(key), bytes(nonce)))
        throw CryptoError("AES-GCM initialisation failed");
    int length = 0;
    if (!associatedData.isEmpty()
        && !EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(associatedData), int(associatedData.size())))
        throw CryptoError("AES-GCM associated data failed");
    QByteArray out(plaintext.size() + qsizetype(GcmTagSize), Qt::Uninitialized);
    std::size_t written = 0;
    if (!run(ctx.get(), true, plaintext, reinterpret_cast<unsigned char *>(out.data()), written))
        throw CryptoError("AES-GCM encryption failed");
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(GcmTagSize), out.data() + written))
        throw CryptoError("AES-GCM tag failed");
    out.truncate(qsizetype(written + GcmTagSize));
    return out;
}

std::optional<SecureBytes> Aes::gcmDecrypt(QByteArrayView key, QByteArrayView nonce, QByteArrayView ciphertextAndTag,
                                           QByteArrayView associatedData)
{
    requireSize(nonce, GcmNonceSize, "AES-GCM needs a 12-byte nonce");
    if (ciphertextAndTag.size() < qsizetype(GcmTagSize))
        return std::nullopt;
    const QByteArrayView ciphertext = ciphertextAndTag.first(ciphertextAndTag.size() - qsizetype(GcmTagSize));
    QByteArray tag = ciphertextAndTag.last(qsizetype(GcmTagSize)).toByteArray();
    auto ctx = newContext();
    if (!EVP_DecryptInit_ex(ctx.get(), cipherFor(Mode::Gcm, key), nullptr, bytes(key), bytes(nonce)))
        throw CryptoError("AES-GCM initialisation failed");
    int length = 0;
    if (!associatedData.isEmpty()
        && !EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(associatedData), int(associatedData.size())))
        throw CryptoError("AES-GCM associated data failed");
    if (!EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(GcmTagSize), tag.data()))
        throw CryptoError("AES-GCM tag failed");
    SecureBytes out(std::size_t(ciphertext.size()) + BlockSize);
    std::size_t written = 0;
    if (!run(ctx.get(), false, ciphertext, out.data(), written))
        return std::nullopt;
    return out.mid(0, written);
}

void AesCtrStream::FreeContext::operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }

AesCtrStream::AesCtrStream(QByteArrayView key, QByteArrayView iv)
{
    requireSize(iv, Aes::BlockSize, "AES-CTR needs a 16-byte counter block");
    m_ctx.reset(EVP_CIPHER_CTX_new());
    if (!m_ctx)
        throw CryptoError("cannot allocate a cipher context");
    if (!EVP_EncryptInit_ex(m_ctx.get(), cipherFor(Mode::Ctr, key), nullptr, bytes(key), bytes(iv)))
        throw CryptoError("AES-CTR initialisation failed");
}

AesCtrStream::~AesCtrStream() = default;

QByteArray AesCtrStream::update(QByteArrayView data)
{
    if (data.isEmpty())
        return {};
    // CTR is a stream mode: OpenSSL keeps the unused part of the last key
    // block between calls, and each call gives exactly as many bytes as it
    // took.
    QByteArray out(data.size(), Qt::Uninitialized);
    int length = 0;
    if (!EVP_EncryptUpdate(m_ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length, bytes(data),
                           int(data.size()))
        || length != data.size())
        throw CryptoError("AES-CTR update failed");
    return out;
}

} // namespace quelt::crypto

