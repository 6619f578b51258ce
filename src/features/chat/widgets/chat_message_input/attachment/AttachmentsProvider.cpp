#include "AttachmentsProvider.h"
#include "FileSizes.h"

#include "AttachmentsRecentModel.h"

#include <FileUtils.h>
#include <IMediaPicker.h>

#include <QCoroFuture>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace quelt::chat {

namespace {

Q_LOGGING_CATEGORY(lcAttachments, "quelt.composer.attachments")

// Reads and thumbnails share a small pool of their own: a batch of large
// files never takes every thread of the process.
QThreadPool *filePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(10000);
        return p;
    }();
    return pool;
}

QFuture<std::optional<AttachmentFile>> startBuild(PickedFile file)
{
    return QtConcurrent::run(filePool(), [file = std::move(file)] {
        return buildLocalAttachment(file.path, file.mimeType, file.read);
    });
}

QFuture<std::optional<LocalFileRead>> startRead(QString path)
{
    // Only measured: whether it is still there and how long it is.
    return QtConcurrent::run(filePool(), [path = std::move(path)] { return readRegularFile(path, 0); });
}

// The local paths of the URIs that name regular files, in order.
QFuture<QStringList> startFilteringDropped(QList<QUrl> uris)
{
    return QtConcurrent::run(filePool(), [uris = std::move(uris)] {
        QStringList paths;
        for (const QUrl &uri : uris) {
            // Files of this machine only: a file URI naming another host
            // would otherwise be read as a local path.
            if (uri.scheme() != QLatin1String("file")
                || !(uri.host().isEmpty() || uri.host() == QLatin1String("localhost")))
                continue;
            const QString path = uri.toLocalFile();
            if (path.isEmpty() || !isRegularFile(path))
                continue;
            paths << QFileInfo(path).absoluteFilePath();
        }
        return paths;
    });
}

QDateTime systemNow()
{
    return QDateTime::currentDateTime();
}

} // namespace

AttachmentsProvider::AttachmentsProvider(QObject *parent)
    : AttachmentsProvider(Services(), parent)
{
}

AttachmentsProvider::AttachmentsProvider(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (!m_services.now)
        m_services.now = &systemNow;
    if (!m_services.build)
        m_services.build = &startBuild;
    m_recentModel = new AttachmentsRecentModel(
        [this](const QString &path) { return selectionNumber(path); }, [this] { return maxSelectedFiles(); },
        m_services.now, this);
    reloadRecent();
    m_recentModel->setRecords(m_recent);
}

AttachmentsProvider::~AttachmentsProvider()
{
    m_disposed = true;
}

std::optional<int> AttachmentsProvider::selectionNumber(const QString &path) const
{
    for (const Entry &entry : m_selected) {
        if (entry.file.path == path)
            return entry.number;
    }
    return std::nullopt;
}

QVariantList AttachmentsProvider::attachmentItems() const
{
    QVariantList items;
    items.reserve(m_files.size());
    for (const AttachmentFile &file : m_files) {
        const BaseFile &base = baseOf(file);
        QVariantMap item;
        item.insert(QStringLiteral("id"), base.id);
        item.insert(QStringLiteral("name"), base.name);
        item.insert(QStringLiteral("size"), texts::FileSizes::sizeInHumanReadableString(base.size));
        item.insert(QStringLiteral("tooLarge"), m_sizeLimit && base.size > *m_sizeLimit);
        item.insert(QStringLiteral("hasThumbnail"), base.thumbnail.has_value() && !base.thumbnail->bytes.isEmpty());
        item.insert(QStringLiteral("thumbnail"), base.thumbnail ? base.thumbnail->bytes : QByteArray());
        item.insert(QStringLiteral("extensionLabel"), AttachmentsRecentFile::extensionLabel(base.name));
        items << item;
    }
    return items;
}

void AttachmentsProvider::setSizeLimit(std::optional<qint64> limit)
{
    if (limit == m_sizeLimit)
        return;
    m_sizeLimit = limit;
    notify();
}

void AttachmentsProvider::notify()
{
    if (m_disposed)
        return;
    m_recentModel->selectionChanged();
    emit changed();
}

void AttachmentsProvider::selectionTouched()
{
    m_selectionChanged = true;
    ++m_generation;
}

void AttachmentsProvider::renumber()
{
    int number = 0;
    for (Entry &entry : m_selected)
        entry.number = ++number;
}

void AttachmentsProvider::selectFiles(const QStringList &paths)
{
    QStringList kept;
    for (const QString &path : paths) {
        if (!selectionNumber(path) && !kept.contains(path))
            kept << path;
    }
    const int n = selectedCount();
    const int room = std::max(0, maxFiles - n);
    if (kept.size() > room)
        kept = kept.mid(0, room);
    // The desktop has no photo library: records never name an asset that
    // could be read here, so entries are made from the files.
    for (qsizetype i = 0; i < kept.size(); ++i)
        m_selected << Entry{PickedFile{kept[i], std::nullopt, std::nullopt}, n + int(i) + 1};
    if (!kept.isEmpty())
        ++m_generation;
}

QCoro::Task<bool> AttachmentsProvider::pickFromStorage() { return pick(false); }

QCoro::Task<bool> AttachmentsProvider::pickFromGallery() { return pick(true); }

QCoro::Task<bool> AttachmentsProvider::pick(bool gallery)
{
    if (!m_services.picker)
        co_return false;
    QPointer<AttachmentsProvider> self(this);
    QStringList paths;
    try {
        if (gallery)
            paths = co_await m_services.picker->pickGalleryMedia(true);
        else
            paths = co_await m_services.picker->pickFiles(true);
    } catch (const std::exception &error) {
        qCWarning(lcAttachments) << (gallery ? "the gallery dialog failed:" : "the file dialog failed:")
                                 << error.what();
        co_return false;
    }
    if (!self || paths.isEmpty())
        co_return false;
    m_selectionChanged = true;
    selectFiles(paths);
    notify();
    co_return true;
}

QCoro::Task<bool> AttachmentsProvider::selectRecentFile(AttachmentsRecentFile recent)
{
    selectionTouched();
    const qsizetype selectedAt = [this, &recent] {
        for (qsizetype i = 0; i < m_selected.size(); ++i) {
            if (m_selected[i].file.path == recent.path)
                return i;
        }
        return qsizetype(-1);
    }();
    if (selectedAt >= 0) {
        m_selected.removeAt(selectedAt);
        renumber();
        notify();
        co_return true;
    }
    QPointer<AttachmentsProvider> self(this);
    const quint64 epoch = m_cleanEpoch;
    QFuture<std::optional<LocalFileRead>> reading = startRead(recent.path);
    std::optional<LocalFileRead> read = co_await reading;
    if (!self)
        co_return false;
    if (!read) {
        removeRecent(recent.path);
        notify();
        co_return false;
    }
    // Cleaned meanwhile (the message was sent, or everything removed), or
    // the same record was tapped twice: nothing to add.
    if (m_disposed || epoch != m_cleanEpoch || selectionNumber(recent.path))
        co_return true;
    m_selected << Entry{PickedFile{recent.path, std::move(read), recent.mimeType}, selectedCount() + 1};
    selectionTouched();
    notify();
    co_return true;
}

QCoro::Task<> AttachmentsProvider::attachDroppedFiles(QList<QUrl> uris)
{
    QPointer<AttachmentsProvider> self(this);
    QFuture<QStringList> filtering = startFilteringDropped(std::move(uris));
    const QStringList paths = co_await filtering;
    if (!self || m_disposed)
        co_return;
    selectionTouched();
    for (const QString &path : paths) {
        if (!selectionNumber(path))
            m_selected << Entry{PickedFile{path, std::nullopt, std::nullopt}, selectedCount() + 1};
    }
    notify();
    buildAttachments();
}

QCoro::Task<> AttachmentsProvider::buildAttachments()
{
    if (m_building)
        co_return;
    m_building = true;
    notify();
    if (!m_selectionChanged) {
        m_building = false;
        notify();
        co_return;
    }
    QPointer<AttachmentsProvider> self(this);
    const quint64 epoch = m_cleanEpoch;
    m_files.clear();
    // Files built in an earlier round of this build are taken again when a
    // change made during the build asks for one more round.
    QHash<QString, std::optional<AttachmentFile>> built;
    for (;;) {
        const quint64 generation = m_generation;
        const QList<Entry> entries = m_selected;
        QList<AttachmentFile> files;
        for (const Entry &entry : entries) {
            if (!built.contains(entry.file.path)) {
                QFuture<std::optional<AttachmentFile>> building = m_services.build(entry.file);
                std::optional<AttachmentFile> file = co_await building;
                if (!self)
                    co_return;
                if (m_disposed || epoch != m_cleanEpoch) {
                    m_building = false;
                    notify();
                    co_return;
                }
                built.insert(entry.file.path, std::move(file));
            }
            const std::optional<AttachmentFile> &file = built[entry.file.path];
            if (file)
                files << *file;
        }
        if (generation == m_generation) {
            m_files = std::move(files);
            break;
        }
    }
    m_building = false;
    m_selectionChanged = false;
    notify();
}

void AttachmentsProvider::removeAttachment(const QString &id)
{
    const auto before = m_selected.size();
    m_selected.removeIf([&id](const Entry &entry) { return entry.file.path == id; });
    if (m_selected.size() != before) {
        renumber();
        ++m_generation;
    }
    m_files.removeIf([&id](const AttachmentFile &file) { return baseOf(file).id == id; });
    notify();
}

void AttachmentsProvider::clean()
{
    m_selectionChanged = false;
    ++m_cleanEpoch;
    ++m_generation;
    m_selected.clear();
    m_files.clear();
    notify();
}

void AttachmentsProvider::reloadRecent()
{
    if (!m_services.preferences)
        return;
    const QStringList stored = m_services.preferences->value(AttachmentsRecentStore::key).toStringList();
    // Decoded only when another composer wrote since.
    if (stored == m_storedTexts)
        return;
    m_storedTexts = stored;
    m_recent = AttachmentsRecentStore::decode(stored, &m_recentTexts);
}

void AttachmentsProvider::writeRecent()
{
    if (m_services.preferences) {
        m_services.preferences->setValue(AttachmentsRecentStore::key, m_recentTexts);
        m_services.preferences->sync();
        m_storedTexts = m_recentTexts;
    }
    if (!m_disposed)
        m_recentModel->setRecords(m_recent);
}

void AttachmentsProvider::removeRecentAt(qsizetype index)
{
    m_recent.removeAt(index);
    m_recentTexts.removeAt(index);
}

qsizetype AttachmentsProvider::recentIndexOf(const QString &path) const
{
    for (qsizetype i = 0; i < m_recent.size(); ++i) {
        if (m_recent[i].path == path)
            return i;
    }
    return -1;
}

void AttachmentsProvider::removeRecent(const QString &path)
{
    reloadRecent();
    if (const qsizetype at = recentIndexOf(path); at >= 0)
        removeRecentAt(at);
    writeRecent();
}

QCoro::Task<> AttachmentsProvider::onAttach()
{
    reloadRecent();
    const QDateTime now = m_services.now();
    for (const AttachmentFile &file : m_files) {
        const BaseFile &base = baseOf(file);
        if (base.path.isEmpty() || base.id.isEmpty())
            continue;
        if (const qsizetype at = recentIndexOf(base.path); at >= 0)
            removeRecentAt(at);
        AttachmentsRecentFile record = AttachmentsRecentFile::fromBaseFile(base, now);
        m_recentTexts.prepend(record.toJson());
        m_recent.prepend(std::move(record));
    }
    writeRecent();
    clean();
    co_return;
}

void AttachmentsProvider::dispose()
{
    m_disposed = true;
}

void AttachmentsProvider::add(AttachmentFile file)
{
    m_files << std::move(file);
    notify();
}

} // namespace quelt::chat
