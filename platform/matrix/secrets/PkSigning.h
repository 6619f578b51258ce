#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quelt::crypto {
class SecureBytes;
}

namespace quelt::matrix {

// An Ed25519 signing key made from a 32-byte seed (the cross-signing keys).
// The seed is wiped with the object.
class PkSigning {
public:
    static constexpr int SeedSize = 32;

    // A new random seed.
    PkSigning();
    explicit PkSigning(const crypto::SecureBytes &seed);
    ~PkSigning();
    PkSigning(const PkSigning &) = delete;
    PkSigning &operator=(const PkSigning &) = delete;

    // Unpadded base64.
    QString publicKey() const { return m_publicKey; }
    const crypto::SecureBytes &seed() const;
    // Unpadded base64 signature of the bytes.
    QString sign(QByteArrayView message);

private:
    void init();
    struct Olm;
    std::unique_ptr<Olm> m_olm;
    QString m_publicKey;
};

} // namespace quelt::matrix
