#include "Sha256Stream.h"

#include "CryptoError.h"

#include <openssl/evp.h>

namespace quelt::crypto {

void Sha256Stream::FreeContext::operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }

Sha256Stream::Sha256Stream() : m_ctx(EVP_MD_CTX_new())
{
    if (!m_ctx || !EVP_DigestInit_ex(m_ctx.get(), EVP_sha256(), nullptr))
        throw CryptoError("SHA-256 initialisation failed");
}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::addData(QByteArrayView data)
{
    if (!data.isEmpty() && !EVP_DigestUpdate(m_ctx.get(), data.data(), std::size_t(data.size())))
        throw CryptoError("SHA-256 update failed");
}

QByteArray Sha256Stream::result()
{
    QByteArray digest(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!EVP_DigestFinal_ex(m_ctx.get(), reinterpret_cast<unsigned char *>(digest.data()), &length) || length != 32)
        throw CryptoError("SHA-256 failed");
    return digest;
}

} // namespace quelt::crypto
