/*
 * Presents one folder and its subfolders as a photo library with at most one album, whose id is
 * the folder path. albums, assetCount and assets all wait on listing, which scans on a worker
 * thread and keeps the sorted result in m_listing. Pages are slices of that one list, so they
 * neither overlap nor shift when files change between calls.
 */
#include "PicturesFolderLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>
#include <QtConcurrent>

#include <QCoroFuture>

#include <algorithm>

namespace quelt {

PicturesFolderLibrary::PicturesFolderLibrary(QString folder)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
{
    // Asks the image plugins here rather than first on the scanning thread.
    imageSuffixes();
}

QString PicturesFolderLibrary::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

const QStringList &PicturesFolderLibrary::imageSuffixes()
{
    // Photo formats, as far as this system's image plugins can read them.
    static const QStringList suffixes = [] {
        // The static is filled once, on first use, and only read after that, which lets the
        // scanning thread share it.
        const QList<QByteArray> readable = QImageReader::supportedImageFormats();
        QStringList result;
        for (const char *suffix : {"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif", "avif"})
            if (readable.contains(QByteArray(suffix)))
                result.append(QString::fromLatin1(suffix));
        return result;
    }();
    return suffixes;
}

QCoro::Task<bool> PicturesFolderLibrary::requestAccess()
{
    // A missing folder denies nothing: it simply holds no pictures.
    const QFileInfo info(m_folder);
    // A directory needs the execute permission as well, since without it the files inside cannot
    // be reached. A plain file at this path counts as denied.
    co_return !info.exists() || (info.isDir() && info.isReadable() && info.isExecutable());
}

QCoro::Task<std::shared_ptr<const QList<PhotoAsset>>> PicturesFolderLibrary::listing()
{
    if (m_listing)
        co_return m_listing;
    const QString folder = m_folder;
    // The job gets its own copy of the folder and does not touch this object from the worker
    // thread.
    QFuture<QList<PhotoAsset>> scanning = QtConcurrent::run([folder] {
        QList<PhotoAsset> found;
        if (!QFileInfo(folder).isDir())
            return found;
        QDirIterator it(folder, QDir::Files | QDir::Readable | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const QFileInfo info = it.fileInfo();
            // Lower-cased to match the list, so "IMG.JPG" is found too.
            if (!imageSuffixes().contains(info.suffix().toLower()))
                continue;
            const QString path = info.absoluteFilePath();
            found.append({path, path, info.lastModified()});
        }
        // Newest first, then by path so that equal times keep one order.
        std::sort(found.begin(), found.end(), [](const PhotoAsset &a, const PhotoAsset &b) {
            return a.modified != b.modified ? a.modified > b.modified : a.path < b.path;
        });
        return found;
    });
    QList<PhotoAsset> found = co_await scanning;
    // Calls made before the first scan ends each run their own; the first to finish sets the list
    // and the others return that one.
    if (!m_listing)
        m_listing = std::make_shared<const QList<PhotoAsset>>(std::move(found));
    co_return m_listing;
}

QCoro::Task<QList<PhotoAlbum>> PicturesFolderLibrary::albums()
{
    const auto all = co_await listing();
    QList<PhotoAlbum> result;
    // An empty folder yields no album at all, which GalleryImagesProvider reports as noImages.
    if (!all->isEmpty())
        result.append({m_folder, QFileInfo(m_folder).fileName()});
    co_return result;
}

QCoro::Task<int> PicturesFolderLibrary::assetCount(PhotoAlbum album)
{
    if (album.id != m_folder)
        co_return 0;
    const auto all = co_await listing();
    co_return int(all->size());
}

QCoro::Task<QList<PhotoAsset>> PicturesFolderLibrary::assets(PhotoAlbum album, int page, int pageSize)
{
    if (album.id != m_folder || page < 0 || pageSize <= 0)
        co_return {};
    const auto all = co_await listing();
    // Widened before multiplying, so a high page number does not overflow int where qsizetype is
    // 64 bits. With 120 pictures and pages of 50, page 2 starts at 100 and mid returns the
    // remaining 20; page 3 starts at 150 and is empty.
    const qsizetype from = qsizetype(page) * pageSize;
    if (from >= all->size())
        co_return {};
    co_return all->mid(from, pageSize);
}

} // namespace quelt
