#pragma once

#include "BaseFile.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace quelt {

// Turning local files into attachment records. Everything here blocks on the
// file system or decodes images: call it on a worker thread.

// Images are decoded for thumbnails only within this pixel budget, checked
// from the header before any pixel is read, so a small file cannot unpack
// into gigabytes.
inline constexpr qint64 kAttachmentMaxDecodedPixels = 40ll * 1000 * 1000;
// Thumbnails fit in a square of this side.
inline constexpr int kAttachmentThumbnailBound = 800;

struct LocalFileRead {
    // The file's length as read.
    qint64 size = 0;
    // The whole file, or empty when it is longer than the limit.
    QByteArray content;
    QDateTime modified;
};

// Reads a regular file whole when it holds at most `limit` bytes; a longer
// file keeps its length and gets empty content. Nothing when the path names
// no regular file (a directory, a FIFO, a device: opening one of those could
// block or never end) or it cannot be read. The check is made on the opened
// descriptor, so swapping the path for a FIFO in between cannot block.
std::optional<LocalFileRead> readRegularFile(const QString &path, qint64 limit = BaseFile::maxBytes);

// Whether the path names a regular file (symbolic links followed).
bool isRegularFile(const QString &path);

// A JPEG (PNG with transparency) that fits `bound` by `bound`, from the
// encoded image; nothing when it is not an image, does not decode, or is
// over the pixel budget.
std::optional<ImageThumbnail> boundedThumbnail(const QByteArray &content, const QString &name,
                                               int bound = kAttachmentThumbnailBound);

// The same from the regular file at `path`, decoded from disk (only the
// picture's pixels are held, never the encoded file).
std::optional<ImageThumbnail> boundedFileThumbnail(const QString &path, const QString &name,
                                                   int bound = kAttachmentThumbnailBound);

// The attachment for a local file: its name cleaned for showing, its MIME
// type (`mimeType`, else from the name's extension, else
// "application/octet-stream"), its length, and a thumbnail for an image that
// decodes; a `Photo` when it has a thumbnail, else a `MediaFile`. The id and
// path are the file's path; the content is never read whole (the file is
// sent from disk). `read` is what was measured before (it is measured now
// otherwise). Nothing when the path names no regular file.
std::optional<AttachmentFile> buildLocalAttachment(const QString &path, const std::optional<QString> &mimeType,
                                                   const std::optional<LocalFileRead> &read = std::nullopt);

} // namespace quelt
