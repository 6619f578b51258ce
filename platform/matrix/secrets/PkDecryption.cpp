#include "PkDecryption.h"

#include "CryptoError.h"
#include "Random.h"
#include "SecureBytes.h"

#include <olm/olm.h>
#include <olm/pk.h>

#include <vector>

namespace quelt::matrix {

struct PkDecryption::Olm {
    crypto::SecureBytes memory = crypto::SecureBytes(olm_pk_decryption_size());
    OlmPkDecryption *object = olm_pk_decryption(memory.data());
    ~Olm() { olm_clear_pk_decryption(object); }
};

PkDecryption::PkDecryption() : m_olm(std::make_unique<Olm>())
{
    const auto key = crypto::randomBytes(olm_pk_private_key_length());
    init(key.data(), key.size());
}

PkDecryption::PkDecryption(const crypto::SecureBytes &privateKey) : m_olm(std::make_unique<Olm>())
{
    if (privateKey.size() != olm_pk_private_key_length())
        throw crypto::CryptoError("a Curve25519 private key has 32 bytes");
    init(privateKey.data(), privateKey.size());
}

PkDecryption::~PkDecryption() = default;

void PkDecryption::init(const std::uint8_t *privateKey, std::size_t size)
{
    QByteArray publicKey(qsizetype(olm_pk_key_length()), '\0');
    if (olm_pk_key_from_private(m_olm->object, publicKey.data(), size_t(publicKey.size()), privateKey, size) ==
        olm_error())
        throw crypto::CryptoError(std::string("key pair refused: ") + olm_pk_decryption_last_error(m_olm->object));
    m_publicKey = QString::fromLatin1(publicKey);
}

crypto::SecureBytes PkDecryption::privateKey() const
{
    crypto::SecureBytes key(olm_pk_private_key_length());
    if (olm_pk_get_private_key(m_olm->object, key.data(), key.size()) == olm_error())
        throw crypto::CryptoError(std::string("private key unavailable: ") + olm_pk_decryption_last_error(m_olm->object));
    return key;
}

std::optional<crypto::SecureBytes> PkDecryption::decrypt(const PkMessage &message)
{
    QByteArray ciphertext = message.ciphertext.toLatin1();
    const QByteArray mac = message.mac.toLatin1();
    const QByteArray ephemeral = message.ephemeralKey.toLatin1();
    if (ciphertext.isEmpty() || mac.isEmpty() || ephemeral.isEmpty())
        return std::nullopt;
    crypto::SecureBytes plaintext(olm_pk_max_plaintext_length(m_olm->object, size_t(ciphertext.size())));
    const std::size_t length =
        olm_pk_decrypt(m_olm->object, ephemeral.constData(), size_t(ephemeral.size()), mac.constData(),
                       size_t(mac.size()), ciphertext.data(), size_t(ciphertext.size()), plaintext.data(),
                       plaintext.size());
    if (length == olm_error())
        return std::nullopt;
    return plaintext.mid(0, length);
}

} // namespace quelt::matrix
