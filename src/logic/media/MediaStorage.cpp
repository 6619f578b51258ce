#include "MediaStorage.h"

#include "DiskCacheLimit.h"
#include "PrivateFiles.h"

#include "ServiceErrorHandler.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>
#include <QtConcurrent>

namespace quelt {

namespace {

QString hashOf(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

const QString thumbnailSuffix = QStringLiteral("_thumbnail");

// Renames the folder out of the way at once and deletes it on a worker, so a
// file written right after lands in a fresh folder.
void removeFolderSoon(const QString &path)
{
    QDir dir(path);
    if (!dir.exists())
        return;
    const QString trash = path + QStringLiteral(".removed-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString target = QDir().rename(path, trash) ? trash : path;
    auto removing = QtConcurrent::run([target] { QDir(target).removeRecursively(); });
    Q_UNUSED(removing);
}

} // namespace

MediaStorage::MediaStorage(QString cacheDirectory, std::shared_ptr<IAttachmentSource> source,
                           std::function<QString()> activeUserId, qint64 maxBytes, qint64 memoryBytes)
    : m_directory(std::move(cacheDirectory)), m_source(std::move(source)), m_activeUserId(std::move(activeUserId)),
      m_maxBytes(maxBytes), m_errorHandler(std::make_unique<ServiceErrorHandler>()), m_memoryLimit(memoryBytes),
      m_started(QDateTime::currentDateTime())
{
}

void MediaStorage::remember(const QString &key, const QString &path)
{
    const QString memory = memoryKey(key);
    if (auto old = m_files.find(memory); old != m_files.end())
        forget(old);
    const qint64 bytes = std::max<qint64>(0, QFileInfo(path).size());
    m_files.insert(memory, MemoryEntry{path, bytes, ++m_useCounter});
    m_memoryBytes += bytes;
    while (m_memoryLimit >= 0 && m_memoryBytes > m_memoryLimit && m_files.size() > 1) {
        auto oldest = m_files.end();
        for (auto it = m_files.begin(); it != m_files.end(); ++it) {
            if (it.key() != memory && (oldest == m_files.end() || it->lastUse < oldest->lastUse))
                oldest = it;
        }
        if (oldest == m_files.end())
            break;
        forget(oldest);
    }
}

void MediaStorage::forget(QHash<QString, MemoryEntry>::iterator it)
{
    m_memoryBytes -= it->bytes;
    m_files.erase(it);
}

qint64 MediaStorage::maxBytesFrom(const QSettings &preferences)
{
    bool ok = false;
    const qint64 value = preferences.value(maxBytesKey).toLongLong(&ok);
    return ok ? value : kDefaultMaxBytes;
}

void MediaStorage::keepWithinLimit(const QSet<QString> &fresh)
{
    QSet<QString> keep;
    for (const QString &path : fresh)
        keep.insert(QFileInfo(path).absoluteFilePath());
    if (DiskCacheLimit::trim(m_directory, m_maxBytes, keep) == 0)
        return;
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (QFile::exists(it->path)) {
            ++it;
        } else {
            m_memoryBytes -= it->bytes;
            it = m_files.erase(it);
        }
    }
}

MediaStorage::~MediaStorage() = default;

QString MediaStorage::cacheKey(const matrix::MatrixEvent &event, bool thumbnail)
{
    const QString base = event.transactionId.isEmpty() ? event.eventId : event.transactionId;
    return thumbnail ? base + thumbnailSuffix : base;
}

QString MediaStorage::safeExtension(const QString &fileName)
{
    static const QRegularExpression extension(QStringLiteral("\\.([A-Za-z0-9]{1,10})$"));
    const auto match = extension.match(fileName);
    return match.hasMatch() ? match.captured(1).toLower() : QStringLiteral("file");
}

QString MediaStorage::accountDirectory(const QString &userId) const
{
    return QDir(m_directory).filePath(hashOf(userId).left(32));
}

QString MediaStorage::openedFilesDirectory(const QString &userId) const
{
    return QDir(accountDirectory(userId)).filePath(QStringLiteral("opened"));
}

QString MediaStorage::memoryKey(const QString &key) const
{
    return hashOf(m_activeUserId()) + QLatin1Char('|') + key;
}

std::optional<QString> MediaStorage::findOnDisk(const QString &key) const
{
    const QDir dir(accountDirectory(m_activeUserId()));
    const QStringList found = dir.entryList({hashOf(key) + QStringLiteral(".*")}, QDir::Files);
    if (found.isEmpty())
        return std::nullopt;
    return dir.filePath(found.first());
}

void MediaStorage::sweepPartials(const QString &folder)
{
    if (m_swept.contains(folder))
        return;
    m_swept.insert(folder);
    // A download under way writes a hidden ".part-" file beside its target;
    // one older than this storage was left by a run that ended mid-download
    // (a crash, a kill) and would otherwise take disk space for good, since
    // the cache's size limit counts only finished files.
    const QDir dir(folder);
    for (const QFileInfo &info :
         dir.entryInfoList({QStringLiteral(".part-*")}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (info.lastModified() < m_started)
            QFile::remove(info.absoluteFilePath());
    }
}

void MediaStorage::removeFromDisk(const QString &key)
{
    const QDir dir(accountDirectory(m_activeUserId()));
    for (const QString &name : dir.entryList({hashOf(key) + QStringLiteral(".*")}, QDir::Files))
        QFile::remove(dir.filePath(name));
}

std::optional<QString> MediaStorage::getMatrixEventAttachmentFromMemory(const matrix::MatrixEvent &event,
                                                                        bool getThumbnail) const
{
    const auto it = m_files.find(memoryKey(cacheKey(event, getThumbnail)));
    if (it == m_files.end())
        return std::nullopt;
    it->lastUse = ++m_useCounter;
    return it->path;
}

bool MediaStorage::fileExists(const matrix::MatrixEvent &event, bool getThumbnail) const
{
    return m_files.contains(memoryKey(cacheKey(event, getThumbnail)));
}

QCoro::Task<std::optional<QString>> MediaStorage::getMatrixEventAttachment(matrix::MatrixEvent event,
                                                                           bool getThumbnail)
{
    const QString key = cacheKey(event, getThumbnail);
    if (auto inMemory = getMatrixEventAttachmentFromMemory(event, getThumbnail)) {
        DiskCacheLimit::touch(*inMemory);
        co_return inMemory;
    }
    if (auto onDisk = findOnDisk(key)) {
        remember(key, *onDisk);
        DiskCacheLimit::touch(*onDisk);
        co_return onDisk;
    }
    // Two views of one event (the list and the pinned messages, a bubble
    // and the preview) share one download.
    const QString pendingKey = memoryKey(key);
    if (const auto pending = m_pending.constFind(pendingKey); pending != m_pending.cend()) {
        QFuture<std::optional<QString>> running = *pending;
        const std::optional<QString> shared = co_await running;
        co_return shared;
    }
    auto promise = std::make_shared<QPromise<std::optional<QString>>>();
    promise->start();
    m_pending.insert(pendingKey, promise->future());
    std::optional<QString> result;
    try {
        // The file is streamed into its place, never held whole here.
        const QString root = m_directory;
        const QString folder = accountDirectory(m_activeUserId());
        const QString base = hashOf(key);
        sweepPartials(folder);
        AttachmentPathFor pathFor = [root, folder, base](const QString &fileName) {
            // Received attachments are the account's data: owner only, like
            // the cache folder above each account's folder.
            if (!PrivateFiles::makeDirectory(root) || !PrivateFiles::makeDirectory(folder))
                throw std::runtime_error("cannot create the attachment cache");
            return QDir(folder).filePath(base + QLatin1Char('.') + safeExtension(fileName));
        };
        const QString path = co_await m_source->save(event, getThumbnail, pathFor);
        // An earlier copy may carry another extension.
        const QDir dir(folder);
        for (const QString &name : dir.entryList({base + QStringLiteral(".*")}, QDir::Files)) {
            if (dir.filePath(name) != path)
                QFile::remove(dir.filePath(name));
        }
        remember(key, path);
        keepWithinLimit({path});
        result = path;
    } catch (...) {
        m_errorHandler->handleError(std::current_exception());
    }
    m_pending.remove(pendingKey);
    promise->addResult(result);
    promise->finish();
    co_return result;
}

std::optional<QSizeF> MediaStorage::getDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event) const
{
    const auto it = m_displaySizes.constFind(event.eventId);
    if (it == m_displaySizes.cend())
        return std::nullopt;
    return *it;
}

void MediaStorage::setDisplaySizeMatrixEventAttachment(const matrix::MatrixEvent &event, QSizeF size)
{
    m_displaySizes.insert(event.eventId, size);
}

QCoro::Task<> MediaStorage::cleanEvent(matrix::MatrixEvent event)
{
    for (bool thumbnail : {false, true}) {
        const QString key = cacheKey(event, thumbnail);
        if (auto it = m_files.find(memoryKey(key)); it != m_files.end())
            forget(it);
        removeFromDisk(key);
    }
    m_displaySizes.remove(event.eventId);
    co_return;
}

void MediaStorage::cleanAll()
{
    m_displaySizes.clear();
    m_files.clear();
    m_memoryBytes = 0;
    m_pending.clear();
    removeFolderSoon(m_directory);
}

void MediaStorage::removeAccount(const QString &userId)
{
    const QString prefix = hashOf(userId) + QLatin1Char('|');
    for (auto it = m_files.begin(); it != m_files.end();) {
        if (it.key().startsWith(prefix)) {
            m_memoryBytes -= it->bytes;
            it = m_files.erase(it);
        } else
            ++it;
    }
    removeFolderSoon(accountDirectory(userId));
}

} // namespace quelt
