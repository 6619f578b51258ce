#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

namespace quelt::crypto {
class AesCtrStream;
class Sha256Stream;
}

namespace quelt::matrix {

struct EncryptedFile;

// A file on its way to an encrypted room, read as the network takes it: a
// sequential device that gives the file's bytes encrypted with the file's
// key piece by piece, hashing the ciphertext as it goes, so a large file is
// never held whole. Once all `size` bytes have been read, the hash is
// written to `sha256` (until then it stays empty). open() fails when the
// file is not a regular file of exactly `size` bytes, so a file that changed
// since it was checked against the upload limit is not sent; a file that
// shrinks while it is read ends the body with an error. Used on one thread.
class EncryptingFileReader final : public QIODevice {
public:
    EncryptingFileReader(QString path, qint64 size, const EncryptedFile &file, std::shared_ptr<QByteArray> sha256);
    ~EncryptingFileReader() override;

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile m_file;
    qint64 m_size;
    qint64 m_read = 0;
    QByteArray m_key;
    QByteArray m_iv;
    std::unique_ptr<crypto::AesCtrStream> m_cipher;
    std::unique_ptr<crypto::Sha256Stream> m_hash;
    std::shared_ptr<QByteArray> m_sha256;
};

} // namespace quelt::matrix
