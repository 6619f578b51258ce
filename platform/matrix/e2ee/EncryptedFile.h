#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace quelt::matrix {

// An attachment as it travels into an encrypted room: the bytes are
// encrypted with AES-256-CTR under a key made for this one file, uploaded as
// they are, and the event carries this description ("file" or
// "thumbnail_file") so that only the room's members can read them.
struct EncryptedFile {
    // Where the ciphertext was uploaded; empty until it was.
    QString url;
    // 32 random bytes, sent as a JSON web key.
    QByteArray key;
    // The initial counter block: 8 random bytes, then a 64-bit counter
    // starting at zero, so the counter never runs into the random half.
    QByteArray iv;
    // SHA-256 of the ciphertext.
    QByteArray sha256;
    QString version = QStringLiteral("v2");

    // The "EncryptedFile" object of an event.
    QJsonObject toJson() const;
    // nullopt unless the object is a complete, well-formed description of
    // an AES-256-CTR file (JWK "oct"/"A256CTR" key of 32 bytes that may be
    // used to decrypt, a 16-byte iv, a 32-byte SHA-256, version "v2" and an
    // mxc address).
    static std::optional<EncryptedFile> fromJson(const QJsonObject &object);

    // Ciphertext whose hash does not match is refused with a BadResponse
    // MatrixException before anything is decrypted.
    QByteArray decrypt(QByteArrayView ciphertext) const;

    // Encrypts `plaintext` under a fresh key and IV; `url` stays empty.
    struct Sealed;
    static Sealed encrypt(QByteArrayView plaintext);
    // A fresh key and IV for a file encrypted piece by piece elsewhere;
    // `url` and `sha256` stay empty until it has been.
    static EncryptedFile withFreshKey();
};

struct EncryptedFile::Sealed {
    QByteArray ciphertext;
    EncryptedFile file;
};

} // namespace quelt::matrix
