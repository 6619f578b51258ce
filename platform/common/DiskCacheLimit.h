#pragma once

#include <QSet>
#include <QString>

namespace quelt {

// Keeps a cache folder within a number of bytes, dropping the files used
// longest ago first. A file counts as used when it was written or marked
// with touch().
class DiskCacheLimit {
public:
    // Marks a cached file as just used.
    static void touch(const QString &path);
    // Removes the least recently used files of `directory` and its
    // subfolders until they hold at most `maxBytes`; the files in `keep`
    // (absolute paths) stay whatever their age. A limit below zero keeps
    // everything. Returns the number of bytes removed.
    static qint64 trim(const QString &directory, qint64 maxBytes, const QSet<QString> &keep = {});
};

} // namespace quelt
