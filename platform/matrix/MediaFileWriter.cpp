#include "MediaFileWriter.h"

#include "e2ee/EncryptedFile.h"

#include "Aes.h"
#include "Sha256Stream.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>
#include <unistd.h>

namespace quelt::matrix {

namespace {

bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

MediaFileWriter::MediaFileWriter(QString path, const EncryptedFile *encrypted) : m_path(std::move(path))
{
    // Never the target itself: a half-written file must not pass for the
    // cached one, neither to a reader now nor after a crash.
    const QFileInfo target(m_path);
    m_file.setFileName(target.dir().filePath(QStringLiteral(".part-") + QUuid::createUuid().toString(QUuid::Id128)));
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(m_file.errorString());
        return;
    }
    if (encrypted) {
        try {
            m_cipher = std::make_unique<crypto::AesCtrStream>(encrypted->key, encrypted->iv);
            m_hash = std::make_unique<crypto::Sha256Stream>();
        } catch (const std::exception &error) {
            fail(QString::fromUtf8(error.what()));
            return;
        }
        m_expectedHash = encrypted->sha256;
    }
}

MediaFileWriter::~MediaFileWriter()
{
    // Not committed: the temporary file goes with the writer.
    if (!m_committed)
        discard();
}

void MediaFileWriter::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_file.fileName().isEmpty())
        QFile::remove(m_file.fileName());
}

void MediaFileWriter::abandon()
{
    if (m_committed)
        return;
    m_failed = true;
    if (m_error.isEmpty())
        m_error = QStringLiteral("abandoned");
    discard();
}

bool MediaFileWriter::fail(const QString &error)
{
    if (!m_failed)
        m_error = error.isEmpty() ? QStringLiteral("the file could not be written") : error;
    m_failed = true;
    discard();
    return false;
}

bool MediaFileWriter::write(QByteArrayView piece)
{
    if (m_failed)
        return false;
    if (piece.isEmpty())
        return true;
    QByteArray plain;
    QByteArrayView out = piece;
    if (m_cipher) {
        // Called from the network's signals: nothing may be thrown from here.
        try {
            m_hash->addData(piece);
            plain = m_cipher->update(piece);
        } catch (const std::exception &error) {
            return fail(QString::fromUtf8(error.what()));
        }
        out = plain;
    }
    if (m_file.write(out.data(), out.size()) != out.size())
        return fail(m_file.errorString());
    m_written += out.size();
    return true;
}

bool MediaFileWriter::commit()
{
    if (m_failed)
        return false;
    QByteArray hash;
    if (m_hash) {
        try {
            hash = m_hash->result();
        } catch (const std::exception &error) {
            return fail(QString::fromUtf8(error.what()));
        }
    }
    if (m_hash && !constantTimeEqual(hash, m_expectedHash)) {
        m_hashMismatch = true;
        return fail(QStringLiteral("the attachment does not match its hash"));
    }
    if (!m_file.flush() || ::fsync(m_file.handle()) != 0)
        return fail(m_file.errorString());
    m_file.close();
    // rename() replaces an earlier copy in one step: a reader sees the old
    // file or the new one, never none or half of one.
    if (std::rename(QFile::encodeName(m_file.fileName()).constData(), QFile::encodeName(m_path).constData()) != 0)
        return fail(QStringLiteral("the file could not be put in place"));
    m_committed = true;
    return true;
}

} // namespace quelt::matrix
