#pragma once

#include "IAttachmentSource.h"
#include "IMediaStorage.h"

#include <QHash>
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
    static inline const QString maxBytesKey = QStringLiteral("media_cache_max_bytes");
    // The "media_cache_max_bytes" setting, else kDefaultMaxBytes.
    static qint64 maxBytesFrom(const QSettings &preferences);

    // `activeUserId` answers the signed-in account the calls are made for.
    // The cache keeps at most `maxBytes` (below zero: no limit), dropping the
    // attachments used longest ago first.
    MediaStorage(QString cacheDirectory, std::shared_ptr<IAttachmentSource> source,
                 std::function<QString()> activeUserId, qint64 maxBytes = kDefaultMaxBytes);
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

private:
    QString memoryKey(const QString &key) const;
    std::optional<QString> findOnDisk(const QString &key) const;
    QString writeFile(const QString &key, const DownloadedFile &file);
    void removeFromDisk(const QString &key);
    // Brings the cache within its limit, keeping `fresh`, and forgets the
    // paths of the files it dropped.
    void keepWithinLimit(const QSet<QString> &fresh);

    QString m_directory;
    std::shared_ptr<IAttachmentSource> m_source;
    std::function<QString()> m_activeUserId;
    qint64 m_maxBytes;
    std::unique_ptr<ServiceErrorHandler> m_errorHandler;
    QHash<QString, QString> m_files;       // account and key -> path
    QHash<QString, QSizeF> m_displaySizes; // event id -> size
};

} // namespace quelt
