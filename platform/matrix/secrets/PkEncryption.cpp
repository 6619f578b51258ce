#include "PkEncryption.h"

#include "CryptoError.h"
#include "Random.h"
#include "SecureBytes.h"

#include <olm/olm.h>
#include <olm/pk.h>

#include <vector>

namespace quelt::matrix {

struct PkEncryption::Olm {
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(olm_pk_encryption_size());
    OlmPkEncryption *object = olm_pk_encryption(memory.data());
    ~Olm() { olm_clear_pk_encryption(object); }
    [[noreturn]] void fail(const char *what) const
    {
        throw crypto::CryptoError(std::string(what) + ": " + olm_pk_encryption_last_error(object));
    }
};

PkEncryption::PkEncryption(const QString &recipientKey) : m_olm(std::make_unique<Olm>())
{
    const QByteArray key = recipientKey.toLatin1();
    if (olm_pk_encryption_set_recipient_key(m_olm->object, key.constData(), size_t(key.size())) == olm_error())
        m_olm->fail("recipient key refused");
}

PkEncryption::~PkEncryption() = default;

PkMessage PkEncryption::encrypt(QByteArrayView plaintext)
{
    QByteArray ciphertext(qsizetype(olm_pk_ciphertext_length(m_olm->object, size_t(plaintext.size()))), '\0');
    QByteArray mac(qsizetype(olm_pk_mac_length(m_olm->object)), '\0');
    QByteArray ephemeral(qsizetype(olm_pk_key_length()), '\0');
    const auto random = crypto::randomBytes(olm_pk_encrypt_random_length(m_olm->object));
    if (olm_pk_encrypt(m_olm->object, plaintext.data(), size_t(plaintext.size()), ciphertext.data(),
                       size_t(ciphertext.size()), mac.data(), size_t(mac.size()), ephemeral.data(),
                       size_t(ephemeral.size()), random.data(), random.size()) == olm_error())
        m_olm->fail("encryption failed");
    return {QString::fromLatin1(ciphertext), QString::fromLatin1(mac), QString::fromLatin1(ephemeral)};
}

} // namespace quelt::matrix
