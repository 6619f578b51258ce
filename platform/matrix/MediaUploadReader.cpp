#include "MediaUploadReader.h"

#include "e2ee/EncryptedFile.h"

#include "Aes.h"
#include "Sha256Stream.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace quelt::matrix {

EncryptingFileReader::EncryptingFileReader(QString path, qint64 size, const EncryptedFile &file,
                                           std::shared_ptr<QByteArray> sha256)
    : m_file(std::move(path)), m_size(size), m_key(file.key), m_iv(file.iv), m_sha256(std::move(sha256))
{
}

EncryptingFileReader::~EncryptingFileReader() = default;

bool EncryptingFileReader::open(OpenMode mode)
{
    if ((mode & WriteOnly) || !(mode & ReadOnly))
        return false;
    const QFileInfo info(m_file.fileName());
    // A FIFO or a device would block or never end; a file of another length
    // is not the one that was checked.
    if (!info.isFile() || info.size() != m_size || !m_file.open(QIODevice::ReadOnly)) {
        setErrorString(QStringLiteral("the file to send is not the one that was picked"));
        return false;
    }
    try {
        m_cipher = std::make_unique<crypto::AesCtrStream>(m_key, m_iv);
        m_hash = std::make_unique<crypto::Sha256Stream>();
    } catch (const std::exception &error) {
        setErrorString(QString::fromUtf8(error.what()));
        m_file.close();
        return false;
    }
    m_read = 0;
    m_sha256->clear();
    return QIODevice::open(ReadOnly | Unbuffered);
}

void EncryptingFileReader::close()
{
    m_file.close();
    QIODevice::close();
}

qint64 EncryptingFileReader::bytesAvailable() const
{
    return (m_size - m_read) + QIODevice::bytesAvailable();
}

qint64 EncryptingFileReader::readData(char *data, qint64 maxSize)
{
    if (!m_cipher || m_read >= m_size)
        return -1;
    const qint64 want = std::min(maxSize, m_size - m_read);
    QByteArray plain(want, Qt::Uninitialized);
    const qint64 got = m_file.read(plain.data(), want);
    if (got <= 0) {
        setErrorString(QStringLiteral("the file to send ended early"));
        return -1;
    }
    plain.truncate(got);
    const QByteArray cipher = m_cipher->update(plain);
    if (cipher.size() != got) {
        setErrorString(QStringLiteral("the file could not be encrypted"));
        return -1;
    }
    m_hash->addData(cipher);
    std::memcpy(data, cipher.constData(), size_t(got));
    m_read += got;
    if (m_read == m_size)
        *m_sha256 = m_hash->result();
    return got;
}

} // namespace quelt::matrix
