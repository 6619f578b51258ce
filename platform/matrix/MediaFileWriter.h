#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace quelt::crypto {
class AesCtrStream;
class Sha256Stream;
}

namespace quelt::matrix {

struct EncryptedFile;

// A downloaded file on its way to disk, taken piece by piece as it arrives.
// It grows in a hidden temporary file beside its target (owner-only; hidden,
// so a listing of the folder for cached files never finds it), and becomes
// the target only through commit(): for an encrypted file the pieces are the
// ciphertext, decrypted as they come and hashed, and commit() refuses the
// file unless the hash of all of them is the one the sender described.
// A writer that is not committed (a failure, a refusal, a cut transfer)
// leaves nothing behind. Used on one thread.
class MediaFileWriter {
public:
    explicit MediaFileWriter(QString path, const EncryptedFile *encrypted = nullptr);
    ~MediaFileWriter();
    MediaFileWriter(const MediaFileWriter &) = delete;
    MediaFileWriter &operator=(const MediaFileWriter &) = delete;

    // False once the disk refused a write; later pieces are refused too.
    bool write(QByteArrayView piece);
    // Why a write or the commit failed.
    QString errorString() const { return m_error; }
    bool hashMismatch() const { return m_hashMismatch; }
    // Checks the hash (encrypted files) and renames the temporary file to
    // the target; false (nothing left on disk) when either fails.
    bool commit();
    qint64 bytesWritten() const { return m_written; }
    // Throws the file away now (the writer may live on in a transfer that
    // is still being torn down); later writes are refused.
    void abandon();

private:
    bool fail(const QString &error);

    void discard();

    QString m_path;
    QFile m_file;
    bool m_committed = false;
    std::unique_ptr<crypto::AesCtrStream> m_cipher;
    std::unique_ptr<crypto::Sha256Stream> m_hash;
    QByteArray m_expectedHash;
    qint64 m_written = 0;
    bool m_failed = false;
    bool m_hashMismatch = false;
    QString m_error;
};

} // namespace quelt::matrix
