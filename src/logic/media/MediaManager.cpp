#include "MediaManager.h"

#include "AttachmentFileBuilder.h"
#include "FileUtils.h"
#include "Logger.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QtConcurrent>

#include <QCoroFuture>

namespace quelt {

namespace {

// Only a short run of letters and digits is kept as an extension of a file we
// name ourselves.
QString safeExtension(const QString &path)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const auto ext = FileUtils::getExtension(QFileInfo(path).fileName());
    return ext && plain.match(*ext).hasMatch() ? *ext : QString();
}

// A picked path is read only as a regular file (a FIFO or a device could block
// or never end) and never past the size limit: a longer file keeps its length
// and no bytes.
LocalFileRead readPicked(const QString &path)
{
    std::optional<LocalFileRead> read = readRegularFile(path, BaseFile::maxBytes);
    if (!read)
        throw std::runtime_error("the picked path is no readable regular file");
    return std::move(*read);
}

struct FileReading {
    std::optional<LocalFileRead> read;
    std::exception_ptr failure;
};

FileReading readPickedOrFailure(const QString &path)
{
    try {
        return {readPicked(path), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

QFuture<FileReading> startReading(QString path)
{
    return QtConcurrent::run(&readPickedOrFailure, std::move(path));
}

struct PhotoReading {
    std::optional<Photo> photo;
    std::exception_ptr failure;
};

PhotoReading photoOrFailure(const QString &path, const QString &id, const std::optional<QString> &copyInto,
                            const QString &fileName)
{
    try {
        return {MediaManager::toPhoto(path, id, copyInto, fileName), nullptr};
    } catch (...) {
        return {std::nullopt, std::current_exception()};
    }
}

// The photo is made on a worker: reading (and, for a capture, moving) a file
// of up to the limit must not hold the window.
QFuture<PhotoReading> startPhoto(QString path, QString id, std::optional<QString> copyInto = std::nullopt,
                                 QString fileName = QString())
{
    return QtConcurrent::run(&photoOrFailure, std::move(path), std::move(id), std::move(copyInto),
                             std::move(fileName));
}

// Rethrows a worker's failure on the caller's thread, where it is logged.
Photo takePhoto(PhotoReading reading)
{
    if (reading.failure)
        std::rethrow_exception(reading.failure);
    return std::move(*reading.photo);
}

template <typename T>
void describe(T &record, const QString &path, const QString &id, qint64 size)
{
    record.path = path;
    record.id = id;
    record.name = FileUtils::removeDangerousCharacters(QFileInfo(path).fileName());
    record.mimeType = MediaManager::mimeTypeOf(path);
    record.size = size;
}

} // namespace

MediaManager::MediaManager(std::shared_ptr<IMediaPicker> picker, QString photosDirectory,
                           std::shared_ptr<const UuidGenerator> uuids)
    : m_picker(std::move(picker)), m_photosDirectory(std::move(photosDirectory)),
      m_uuids(uuids ? std::move(uuids) : std::make_shared<const UuidGenerator>())
{
}

QString MediaManager::mimeTypeOf(const QString &path)
{
    // Only the extension counts: whole-name patterns ("README", "Makefile")
    // would type files by what they are called.
    const auto ext = FileUtils::getExtension(QFileInfo(path).fileName());
    if (!ext)
        return QStringLiteral("application/octet-stream");
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QStringLiteral("file.") + *ext, QMimeDatabase::MatchExtension);
    return type.isValid() && !type.isDefault() ? type.name() : QStringLiteral("application/octet-stream");
}

QString MediaManager::newFileName() const
{
    return QStringLiteral("file_") + m_uuids->v1();
}

Photo MediaManager::toPhoto(const QString &path, const QString &id, const std::optional<QString> &copyInto,
                            const QString &fileName)
{
    // Read first, on the opened file: what is measured is what is read.
    LocalFileRead read = readPicked(path);
    Photo photo;
    if (read.size > BaseFile::maxBytes) {
        describe(photo, path, id, read.size);
        return photo;
    }
    QString resultPath = path;
    if (copyInto) {
        QDir dir(*copyInto);
        if (!dir.mkpath(QStringLiteral(".")))
            throw std::runtime_error("cannot create the photos folder");
        const QString ext = safeExtension(path);
        resultPath = dir.filePath(ext.isEmpty() ? fileName : fileName + QLatin1Char('.') + ext);
        if (!QFile::copy(path, resultPath))
            throw std::runtime_error("cannot copy the captured photo");
        QFile::remove(path);
    }
    describe(photo, resultPath, id, read.size);
    photo.bytes = std::move(read.content);
    photo.size = photo.bytes.size();
    // The name stays the one the user picked.
    photo.name = FileUtils::removeDangerousCharacters(QFileInfo(path).fileName());
    return photo;
}

QCoro::Task<MediaFile> MediaManager::toFile(QString path, QString id)
{
    // Bound to a local first and started by a plain function: a temporary
    // inside a co_await expression, or a lambda in this body copying a
    // parameter, is not safe with this compiler.
    QFuture<FileReading> reading = startReading(path);
    FileReading read = co_await reading;
    if (read.failure)
        std::rethrow_exception(read.failure);
    MediaFile file;
    describe(file, path, id, read.read->size);
    file.bytes = std::move(read.read->content);
    co_return file;
}

QCoro::Task<std::optional<Photo>> MediaManager::pickImage(PhotoPickingOptions options)
{
    try {
        if (options == PhotoPickingOptions::fromCamera) {
            const auto captured = co_await m_picker->capturePhoto();
            if (!captured)
                co_return std::nullopt;
            QFuture<PhotoReading> moving = startPhoto(*captured, m_uuids->v4(), m_photosDirectory, newFileName());
            PhotoReading moved = co_await moving;
            co_return takePhoto(std::move(moved));
        }
        const QStringList paths = co_await m_picker->pickImages(false);
        if (paths.isEmpty())
            co_return std::nullopt;
        QFuture<PhotoReading> reading = startPhoto(paths.first(), m_uuids->v4());
        PhotoReading read = co_await reading;
        co_return takePhoto(std::move(read));
    } catch (...) {
        Logger::error(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Photo>> MediaManager::pickImageUnread()
{
    try {
        const QStringList paths = co_await m_picker->pickImages(false);
        if (paths.isEmpty())
            co_return std::nullopt;
        Photo photo;
        describe(photo, paths.first(), m_uuids->v4(), QFileInfo(paths.first()).size());
        co_return photo;
    } catch (...) {
        Logger::error(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<QList<Photo>> MediaManager::pickImages()
{
    QList<Photo> photos;
    try {
        const QStringList paths = co_await m_picker->pickImages(true);
        for (const auto &path : paths) {
            QFuture<PhotoReading> reading = startPhoto(path, m_uuids->v4());
            PhotoReading read = co_await reading;
            photos << takePhoto(std::move(read));
        }
    } catch (...) {
        Logger::error(std::current_exception());
        photos.clear();
    }
    co_return photos;
}

QCoro::Task<QList<AttachmentFile>> MediaManager::pick(bool multiple)
{
    QList<AttachmentFile> files;
    try {
        const QStringList paths = co_await m_picker->pickFiles(multiple);
        for (const auto &path : paths) {
            if (mimeTypeOf(path).startsWith(QLatin1String("image"))) {
                QFuture<PhotoReading> reading = startPhoto(path, m_uuids->v4());
                PhotoReading read = co_await reading;
                files << takePhoto(std::move(read));
            } else {
                MediaFile file = co_await toFile(path, m_uuids->v4());
                files << file;
            }
        }
    } catch (...) {
        Logger::error(std::current_exception());
        files.clear();
    }
    co_return files;
}

QCoro::Task<QList<AttachmentFile>> MediaManager::pickFiles()
{
    QList<AttachmentFile> files = co_await pick(true);
    co_return files;
}

QCoro::Task<std::optional<AttachmentFile>> MediaManager::pickFile()
{
    const auto files = co_await pick(false);
    if (files.isEmpty())
        co_return std::nullopt;
    co_return files.first();
}

namespace {

std::optional<ImageThumbnail> makeThumbnail(const QByteArray &bytes, const QString &mimeType, const QString &name)
{
    if (!mimeType.startsWith(QLatin1String("image/")) || bytes.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const int bound = MediaManager::thumbnailBound;
    if (image.width() > bound || image.height() > bound)
        image = image.scaled(bound, bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ImageThumbnail thumb;
    const bool alpha = image.hasAlphaChannel();
    {
        QBuffer out(&thumb.bytes);
        out.open(QIODevice::WriteOnly);
        image.save(&out, alpha ? "PNG" : "JPEG", alpha ? -1 : 80);
    }
    thumb.mimeType = alpha ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    thumb.name = QStringLiteral("thumbnail_") + name;
    thumb.width = image.width();
    thumb.height = image.height();
    return thumb;
}

QCoro::Task<std::optional<ImageThumbnail>> awaitThumbnail(QFuture<std::optional<ImageThumbnail>> future)
{
    std::optional<ImageThumbnail> thumb = co_await future;
    co_return thumb;
}

} // namespace

// Not a coroutine itself: the photo is copied into the worker's call here, so
// nothing of it has to live in a coroutine frame.
QCoro::Task<std::optional<ImageThumbnail>> MediaManager::generateThumbnail(Photo photo)
{
    return awaitThumbnail(QtConcurrent::run(&makeThumbnail, photo.bytes, photo.mimeType, photo.name));
}

} // namespace quelt
