#include "DiskCacheLimit.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace quelt {

void DiskCacheLimit::touch(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        file.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
}

qint64 DiskCacheLimit::trim(const QString &directory, qint64 maxBytes, const QSet<QString> &keep)
{
    if (maxBytes < 0)
        return 0;
    struct Entry {
        QString path;
        qint64 size;
        QDateTime used;
    };
    std::vector<Entry> entries;
    qint64 total = 0;
    QDirIterator files(directory, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const QFileInfo info = files.fileInfo();
        total += info.size();
        if (!keep.contains(info.absoluteFilePath()))
            entries.push_back({info.absoluteFilePath(), info.size(), info.lastModified()});
    }
    if (total <= maxBytes)
        return 0;
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
    qint64 removed = 0;
    for (const Entry &entry : entries) {
        if (total - removed <= maxBytes)
            break;
        if (QFile::remove(entry.path))
            removed += entry.size;
    }
    return removed;
}

} // namespace quelt
