#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace quelt::matrix {

// A message encrypted to a Curve25519 public key (libolm's PK encryption:
// ephemeral key agreement, AES-256-CBC and a truncated HMAC-SHA-256), each
// part as unpadded base64 the way the key backup stores it.
struct PkMessage {
    QString ciphertext;
    QString mac;
    QString ephemeralKey;
};

class PkEncryption {
public:
    // `recipientKey`: the Curve25519 public key in unpadded base64. Throws
    // crypto::CryptoError when libolm refuses it.
    explicit PkEncryption(const QString &recipientKey);
    ~PkEncryption();
    PkEncryption(const PkEncryption &) = delete;
    PkEncryption &operator=(const PkEncryption &) = delete;

    PkMessage encrypt(QByteArrayView plaintext);

private:
    struct Olm;
    std::unique_ptr<Olm> m_olm;
};

} // namespace quelt::matrix
