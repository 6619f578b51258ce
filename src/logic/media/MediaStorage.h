#pragma once

#include "IAttachmentSource.h"
#include "IMediaStorage.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QSet>
#include <QSettings>

#include <functional>
#include <memory>

namespace quelt {

class ServiceErrorHandler;

// Decrypted attachments are kept per account, in a folder named by a hash of
// the user id, under file names that are a hash of the cache key. Nothing a
// sender chooses (event id, transaction id, file name) becomes part of a path;
// only a short run of letters and digits survives as the extension.
class MediaStorage : public IMediaStorage {
public:
    static constexpr qint64 kDefaultMaxBytes = 1024ll * 1024 * 1024;
    // How many bytes of files the memory map answers at once, by default.
    static constexpr qint64 kDefaultMemoryBytes = 256ll * 1024 * 1024;
    static inline const QString maxBytesKey = QStringLiteral("media_cache_max_bytes");
    // The "media_cache_max_bytes" setting, else kDefaultMaxBytes.
    static qint64 maxBytesFrom(const QSettings &preferences);

    // `activeUserId` answers the signed-in account the calls are made for.
    // The cache keeps at most `maxBytes` (below zero: no limit), dropping the
    // attachments used longest ago first. The memory map, which answers
    // without touching the disk, refers to at most `memoryBytes` of files;
    // what it forgets is still found on disk by the asynchronous call.
    // Only the variant asked for is downloaded: a file row never pulls a
    // whole video, and a thumbnail never waits for its full file.
    MediaStorage(QString cacheDirectory, std::shared_ptr<IAttachmentSource> source,
                 std::function<QString()> activeUserId, qint64 maxBytes = kDefaultMaxBytes,
                 qint64 memoryBytes = kDefaultMemoryBytes);
    ~MediaStorage() override;

    QCoro::Task<std::optional<QString>> getMatrixEventAttachment(matrix::MatrixEvent event,
                                                                 bool getThumbnail = false) override;
    std::optional<QString> getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &event,
                                                              bool getThumbnail = false) const override;
    bool fileExists(const matrix::MatrixEvent &event, bool getThumbnail = false) const override;
    std::optional<QSizeF> getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event) const override;
    void setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event, QSizeF size) override;
    QCoro::Task<> cleanEvent(matrix::MatrixEvent event) override;
    void cleanAll() override;
    void removeAccount(const QString &userId) override;

    // The transaction id of an own event, else the event id; "_thumbnail"
    // appended for the thumbnail.
    static QString cacheKey(const matrix::MatrixEvent &event, bool thumbnail);
    // "file" unless the name ends in a dot and 1 to 10 letters or digits.
    static QString safeExtension(const QString &fileName);
    QString accountDirectory(const QString &userId) const;
    // Where files handed to other programs are written for the account; it
    // sits in the account's folder, so removeAccount() empties it as well.
    QString openedFilesDirectory(const QString &userId) const;
    // The bytes of the files the memory map refers to now.
    qint64 memoryBytes() const { return m_memoryBytes; }

private:
    struct MemoryEntry {
        QString path;
        qint64 bytes = 0;
        quint64 lastUse = 0;
    };
    QString memoryKey(const QString &key) const;
    // Keeps a file in the memory map, forgetting the ones used longest ago
    // beyond the byte bound (never the one just kept).
    void remember(const QString &key, const QString &path);
    void forget(QHash<QString, MemoryEntry>::iterator it);
    std::optional<QString> findOnDisk(const QString &key) const;
    void removeFromDisk(const QString &key);
    // Removes, once per folder, the partial files an earlier run left.
    void sweepPartials(const QString &folder);
    // Brings the cache within its limit, keeping `fresh`, and forgets the
    // paths of the files it dropped.
    void keepWithinLimit(const QSet<QString> &fresh);

    QString m_directory;
    std::shared_ptr<IAttachmentSource> m_source;
    std::function<QString()> m_activeUserId;
    qint64 m_maxBytes;
    std::unique_ptr<ServiceErrorHandler> m_errorHandler;
    qint64 m_memoryLimit;
    qint64 m_memoryBytes = 0;
    mutable quint64 m_useCounter = 0;
    mutable QHash<QString, MemoryEntry> m_files; // account and key -> file
    QHash<QString, QSizeF> m_displaySizes; // event id -> size
    // Downloads under way, by account and key; later askers wait for them.
    QHash<QString, QFuture<std::optional<QString>>> m_pending;
    QDateTime m_started;
    QSet<QString> m_swept;
};

} // namespace quelt
