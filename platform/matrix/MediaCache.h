#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quelt::matrix {

// A parsed "mxc://server/media-id" address.
struct MxcUri {
    QString serverName;
    QString mediaId;

    // nullopt unless the text is an mxc address whose server name and media
    // id hold only the characters they may (so neither can step out of a
    // URL path).
    static std::optional<MxcUri> parse(const QString &text);
    QString toString() const { return QStringLiteral("mxc://") + serverName + QLatin1Char('/') + mediaId; }
};

// Downloaded media on disk. Files are named by a hash of their key, so no
// key (an event id, a file name such as "../../x", an mxc address) ever
// becomes part of a path. With a byte limit, each write drops the files
// used longest ago until the folder fits it. Thread-safe for distinct keys.
class MediaCache {
public:
    // `maxBytes` below zero: no limit.
    explicit MediaCache(QString directory, qint64 maxBytes = -1);

    const QString &directory() const { return m_directory; }
    // The file a key is kept in. `extension` is used only when it is a short
    // run of letters and digits.
    QString filePath(const QString &key, const QString &extension = {}) const;
    std::optional<QByteArray> get(const QString &key, const QString &extension = {}) const;
    // Written to a temporary file and renamed, so a reader never sees half a
    // file. Returns the path, or empty when the disk refused.
    QString put(const QString &key, const QByteArray &data, const QString &extension = {});
    void remove(const QString &key, const QString &extension = {});
    void clear();

private:
    QString m_directory;
    qint64 m_maxBytes;
};

} // namespace quelt::matrix
