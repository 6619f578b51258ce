/*
 * Splits mxc addresses into server and media id, and keeps media bytes as files in one flat
 * folder. Reading, writing and removing an entry share one mapping from key and extension to a
 * file name, so an entry is found again only with the extension it was stored under. Reads mark
 * the file as used, and writes then trim the folder to the byte limit.
 */
#include "MediaCache.h"

#include "DiskCacheLimit.h"
#include "PrivateFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace quelt::matrix {

std::optional<MxcUri> MxcUri::parse(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"(^mxc://([A-Za-z0-9.\-]+(?::[0-9]{1,5})?|\[[0-9A-Fa-f:.]+\](?::[0-9]{1,5})?)/([A-Za-z0-9_\-]+)$)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return MxcUri{match.captured(1), match.captured(2)};
}

MediaCache::MediaCache(QString directory, qint64 maxBytes) : m_directory(std::move(directory)), m_maxBytes(maxBytes)
{
    PrivateFiles::makeDirectory(m_directory);
}

QString MediaCache::filePath(const QString &key, const QString &extension) const
{
    static const QRegularExpression safeExtension(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    QString name = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    // A refused extension such as "tar.gz" is dropped without an error, so that entry shares its
    // file with the bare key. Lower-casing makes "JPG" and "jpg" the same entry.
    if (safeExtension.match(extension).hasMatch())
        name += QLatin1Char('.') + extension.toLower();
    return QDir(m_directory).filePath(name);
}

std::optional<QByteArray> MediaCache::get(const QString &key, const QString &extension) const
{
    const QString path = filePath(key, extension);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    file.close();
    DiskCacheLimit::touch(path);
    return data;
}

QString MediaCache::put(const QString &key, const QByteArray &data, const QString &extension)
{
    const QString path = filePath(key, extension);
    PrivateFiles::makeDirectory(m_directory);
    // Returning before commit() discards the temporary file and leaves an earlier copy at this
    // path untouched.
    QSaveFile file(path);
    // Set on the temporary file, so the cached copy is never readable by others.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(data) != data.size() || !file.commit())
        return {};
    DiskCacheLimit::trim(m_directory, m_maxBytes, {QFileInfo(path).absoluteFilePath()});
    return path;
}

void MediaCache::remove(const QString &key, const QString &extension) { QFile::remove(filePath(key, extension)); }

void MediaCache::clear()
{
    QDir dir(m_directory);
    for (const auto &name : dir.entryList(QDir::Files))
        dir.remove(name);
}

} // namespace quelt::matrix
