#include "PkSigning.h"

#include "CryptoError.h"
#include "Random.h"
#include "SecureBytes.h"

#include <olm/olm.h>
#include <olm/pk.h>

namespace quelt::matrix {

struct PkSigning::Olm {
    crypto::SecureBytes memory = crypto::SecureBytes(olm_pk_signing_size());
    OlmPkSigning *object = olm_pk_signing(memory.data());
    crypto::SecureBytes seed;
    ~Olm() { olm_clear_pk_signing(object); }
};

PkSigning::PkSigning() : m_olm(std::make_unique<Olm>())
{
    m_olm->seed = crypto::randomBytes(olm_pk_signing_seed_length());
    init();
}

PkSigning::PkSigning(const crypto::SecureBytes &seed) : m_olm(std::make_unique<Olm>())
{
    if (seed.size() != olm_pk_signing_seed_length())
        throw crypto::CryptoError("an Ed25519 seed has 32 bytes");
    m_olm->seed = seed.clone();
    init();
}

PkSigning::~PkSigning() = default;

void PkSigning::init()
{
    QByteArray publicKey(qsizetype(olm_pk_signing_public_key_length()), '\0');
    if (olm_pk_signing_key_from_seed(m_olm->object, publicKey.data(), size_t(publicKey.size()), m_olm->seed.data(),
                                     m_olm->seed.size()) == olm_error())
        throw crypto::CryptoError(std::string("seed refused: ") + olm_pk_signing_last_error(m_olm->object));
    m_publicKey = QString::fromLatin1(publicKey);
}

const crypto::SecureBytes &PkSigning::seed() const { return m_olm->seed; }

QString PkSigning::sign(QByteArrayView message)
{
    QByteArray signature(qsizetype(olm_pk_signature_length()), '\0');
    if (olm_pk_sign(m_olm->object, reinterpret_cast<const std::uint8_t *>(message.data()), size_t(message.size()),
                    reinterpret_cast<std::uint8_t *>(signature.data()), size_t(signature.size())) == olm_error())
        throw crypto::CryptoError(std::string("signing failed: ") + olm_pk_signing_last_error(m_olm->object));
    return QString::fromLatin1(signature);
}

} // namespace quelt::matrix
