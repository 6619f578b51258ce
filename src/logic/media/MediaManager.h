#pragma once

#include "IMediaManager.h"
#include "IMediaPicker.h"
#include "UuidGenerator.h"

#include <QString>

#include <memory>

namespace quelt {

class MediaManager : public IMediaManager {
public:
    static constexpr int thumbnailBound = 800;

    // Camera photos are moved into `photosDirectory` (the "photos" folder of
    // the application data directory). Ids and photo names come from `uuids`
    // (a new generator when null).
    MediaManager(std::shared_ptr<IMediaPicker> picker, QString photosDirectory,
                 std::shared_ptr<const UuidGenerator> uuids = nullptr);

    QCoro::Task<std::optional<Photo>> pickImage(PhotoPickingOptions options) override;
    QCoro::Task<std::optional<Photo>> pickImageUnread() override;
    QCoro::Task<QList<Photo>> pickImages() override;
    QCoro::Task<QList<AttachmentFile>> pickFiles() override;
    QCoro::Task<std::optional<AttachmentFile>> pickFile() override;
    // Scaled on a worker thread to fit 800 by 800; nothing for a file that is
    // not an image or does not decode.
    QCoro::Task<std::optional<ImageThumbnail>> generateThumbnail(Photo photo) override;
    std::shared_ptr<IMediaPicker> picker() const override { return m_picker; }

    // A photo record for a picked file (blocks: the pickers call it on a
    // worker). When `copyInto` is set the file is moved into that directory
    // as `fileName` plus the picked extension first; a file over the limit is
    // neither moved nor read. Throws for a path that names no regular file
    // (a FIFO or a device is never read).
    static Photo toPhoto(const QString &path, const QString &id, const std::optional<QString> &copyInto = {},
                         const QString &fileName = {});
    // A file record for a picked file; its content is read on a worker, at
    // most the limit and only from a regular file (else it throws).
    static QCoro::Task<MediaFile> toFile(QString path, QString id);
    static QString mimeTypeOf(const QString &path);
    // "file_" and a time-based UUID.
    QString newFileName() const;

private:
    QCoro::Task<QList<AttachmentFile>> pick(bool multiple);

    std::shared_ptr<IMediaPicker> m_picker;
    QString m_photosDirectory;
    std::shared_ptr<const UuidGenerator> m_uuids;
};

} // namespace quelt
