#include "AttachmentFileBuilder.h"

#include "FileUtils.h"
#include "MediaManager.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelt {

bool isRegularFile(const QString &path)
{
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    return !native.isEmpty() && ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<LocalFileRead> readRegularFile(const QString &path, qint64 limit)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return std::nullopt;
    // Opened without blocking (a FIFO without writer would wait forever) and
    // checked on the descriptor itself.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    LocalFileRead read;
    read.modified = QFileInfo(path).lastModified();
    read.size = qint64(info.st_size);
    if (read.size > limit)
        return read;
    // One byte past the limit tells a file that grew since it was measured.
    QByteArray content = file.read(limit + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (content.size() > limit) {
        read.size = std::max<qint64>(content.size(), qint64(file.size()));
        return read;
    }
    read.size = content.size();
    read.content = std::move(content);
    return read;
}

namespace {

std::optional<ImageThumbnail> thumbnailFrom(QIODevice &device, const QString &name, int bound)
{
    QImageReader reader(&device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > kAttachmentMaxDecodedPixels)
        return std::nullopt;
    // Decoders that can (JPEG) scale while decoding.
    if (size.width() > bound || size.height() > bound)
        reader.setScaledSize(size.scaled(bound, bound, Qt::KeepAspectRatio));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (image.width() > bound || image.height() > bound)
        image = image.scaled(bound, bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImageThumbnail thumb;
    const bool alpha = image.hasAlphaChannel();
    {
        QBuffer out(&thumb.bytes);
        out.open(QIODevice::WriteOnly);
        if (!image.save(&out, alpha ? "PNG" : "JPEG", alpha ? -1 : 80))
            return std::nullopt;
    }
    thumb.mimeType = alpha ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    thumb.name = QStringLiteral("thumbnail_") + name;
    thumb.width = image.width();
    thumb.height = image.height();
    return thumb;
}

// The regular file at `path`, opened for reading; checked on the descriptor
// (a FIFO or device put there meanwhile is never read).
bool openRegular(const QString &path, QFile &file)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace

std::optional<ImageThumbnail> boundedThumbnail(const QByteArray &content, const QString &name, int bound)
{
    if (content.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return thumbnailFrom(buffer, name, bound);
}

std::optional<ImageThumbnail> boundedFileThumbnail(const QString &path, const QString &name, int bound)
{
    QFile file;
    if (!openRegular(path, file))
        return std::nullopt;
    return thumbnailFrom(file, name, bound);
}

std::optional<AttachmentFile> buildLocalAttachment(const QString &path, const std::optional<QString> &mimeType,
                                                   const std::optional<LocalFileRead> &read)
{
    // Measured, not read: the file goes out from disk as it is sent.
    std::optional<LocalFileRead> content = read;
    if (!content)
        content = readRegularFile(path, 0);
    if (!content)
        return std::nullopt;
    BaseFile base;
    base.path = path;
    base.id = path;
    base.name = FileUtils::removeDangerousCharacters(QFileInfo(path).fileName());
    base.mimeType = mimeType && !mimeType->isEmpty() ? *mimeType : MediaManager::mimeTypeOf(path);
    base.size = content->size;
    if (base.mimeType.startsWith(QLatin1String("image")))
        base.thumbnail = content->content.isEmpty() ? boundedFileThumbnail(path, base.name)
                                                    : boundedThumbnail(content->content, base.name);
    if (base.thumbnail) {
        Photo photo;
        static_cast<BaseFile &>(photo) = std::move(base);
        return AttachmentFile(std::move(photo));
    }
    MediaFile file;
    static_cast<BaseFile &>(file) = std::move(base);
    return AttachmentFile(std::move(file));
}

} // namespace quelt
