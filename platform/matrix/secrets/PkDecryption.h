#pragma once

#include "SecureBytes.h"

#include "PkEncryption.h"

#include <QString>

#include <memory>
#include <optional>

namespace quelt::matrix {

// The private side of PkEncryption: a Curve25519 key pair whose private
// key is the key backup's secret. The private key is wiped with the object.
class PkDecryption {
public:
    // A new random key pair.
    PkDecryption();
    // From a 32-byte private key; throws crypto::CryptoError on another size.
    explicit PkDecryption(const crypto::SecureBytes &privateKey);
    ~PkDecryption();
    PkDecryption(const PkDecryption &) = delete;
    PkDecryption &operator=(const PkDecryption &) = delete;

    // Unpadded base64.
    QString publicKey() const { return m_publicKey; }
    crypto::SecureBytes privateKey() const;
    // The plaintext; nothing when the MAC does not match or a part is malformed.
    std::optional<crypto::SecureBytes> decrypt(const PkMessage &message);

private:
    void init(const std::uint8_t *privateKey, std::size_t size);
    struct Olm;
    std::unique_ptr<Olm> m_olm;
    QString m_publicKey;
};

} // namespace quelt::matrix
