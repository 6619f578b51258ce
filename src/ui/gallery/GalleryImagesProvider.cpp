/*
 * Fills a list model from a photo library's first album, 50 pictures at a time. requestAssets
 * starts from the library constructor or from componentComplete and goes from access to albums,
 * count and page 0; loadMoreAsset adds the following pages as itemBuilt sees views near the end.
 * Both are coroutines that can outlive the provider, so each keeps its own copy of m_alive and
 * m_library and tests m_alive after a wait before touching a member.
 */
#include "GalleryImagesProvider.h"

#include "GalleryThumbnailProvider.h"
#include "PicturesFolderLibrary.h"

#include <QQmlEngine>
#include <QUrl>

namespace quelt {

QString toString(GalleryImagesStatus status)
{
    // statusName keeps only the part after the dot, so "GalleryImagesStatus.loaded" reaches views
    // as "loaded".
    switch (status) {
    case GalleryImagesStatus::loading:
        return QStringLiteral("GalleryImagesStatus.loading");
    case GalleryImagesStatus::loaded:
        return QStringLiteral("GalleryImagesStatus.loaded");
    case GalleryImagesStatus::noImages:
        return QStringLiteral("GalleryImagesStatus.noImages");
    case GalleryImagesStatus::noPermissions:
        return QStringLiteral("GalleryImagesStatus.noPermissions");
    }
    return {};
}

namespace {

// Runs a load nobody waits for.
QCoro::Task<> detached(QCoro::Task<> task)
{
    // As a by-value parameter the task stays in this coroutine's frame until it ends, although
    // callers drop the returned handle at once.
    co_await std::move(task);
}

} // namespace

GalleryImagesProvider::GalleryImagesProvider(QObject *parent) : QAbstractListModel(parent) {}

GalleryImagesProvider::GalleryImagesProvider(std::shared_ptr<IPhotoLibrary> library, QObject *parent)
    : QAbstractListModel(parent), m_library(std::move(library))
{
    // Keeps a later componentComplete from starting a second load.
    m_started = true;
    auto running = detached(requestAssets());
    Q_UNUSED(running);
}

GalleryImagesProvider::~GalleryImagesProvider()
{
    *m_alive = false;
}

void GalleryImagesProvider::setFolder(const QString &folder)
{
    // Loading takes the folder once, at its start, so later changes are ignored.
    if (m_started || m_folder == folder)
        return;
    m_folder = folder;
    emit folderChanged();
}

void GalleryImagesProvider::componentComplete()
{
    if (m_started)
        return;
    m_started = true;
    if (QQmlEngine *engine = qmlEngine(this))
        GalleryThumbnailProvider::install(*engine);
    if (!m_library)
        m_library = std::make_shared<PicturesFolderLibrary>(m_folder);
    auto running = detached(requestAssets());
    Q_UNUSED(running);
}

void GalleryImagesProvider::dispose()
{
    m_disposed = true;
    disconnect(this, &GalleryImagesProvider::notified, nullptr, nullptr);
}

QCoro::Task<> GalleryImagesProvider::requestAssets()
{
    const auto alive = m_alive;
    const auto library = m_library;
    // The order matters: once the provider is destroyed, m_disposed can no longer be read.
    auto gone = [&] { return !*alive || m_disposed; };
    emit notified();
    const bool granted = co_await library->requestAccess();
    if (gone())
        co_return;
    if (!granted) {
        m_status = GalleryImagesStatus::noPermissions;
    } else {
        const QList<PhotoAlbum> albums = co_await library->albums();
        if (gone())
            co_return;
        if (albums.isEmpty()) {
            m_status = GalleryImagesStatus::noImages;
        } else {
            m_album = albums.first();
            const PhotoAlbum album = *m_album;
            m_total = co_await library->assetCount(album);
            if (gone())
                co_return;
            const QList<PhotoAsset> first = co_await library->assets(album, 0, pageSize);
            if (gone())
                co_return;
            append(first);
            m_hasMore = m_assets.size() < m_total;
            m_status = GalleryImagesStatus::loaded;
        }
    }
    emit notified();
}

QCoro::Task<> GalleryImagesProvider::loadMoreAsset()
{
    // m_album stays empty without access or pictures, and then there is nothing to page through.
    if (m_loadingMore || !m_album || m_disposed)
        co_return;
    const auto alive = m_alive;
    const auto library = m_library;
    // Set before the wait, so a second call made meanwhile returns instead of adding the same page
    // twice.
    m_loadingMore = true;
    const PhotoAlbum album = *m_album;
    const QList<PhotoAsset> next = co_await library->assets(album, m_page + 1, pageSize);
    if (!*alive)
        co_return;
    m_loadingMore = false;
    ++m_page;
    append(next);
    m_hasMore = m_assets.size() < m_total;
    if (!m_disposed)
        emit notified();
}

void GalleryImagesProvider::loadMore()
{
    auto running = detached(loadMoreAsset());
    Q_UNUSED(running);
}

void GalleryImagesProvider::itemBuilt(int index)
{
    // Equality makes a single row the trigger: index 38 of 50 rows, then 88 of 100. With fewer
    // than 12 rows the number is negative and no row matches.
    if (index == count() - prefetchDistance && m_hasMore)
        loadMore();
}

void GalleryImagesProvider::append(const QList<PhotoAsset> &assets)
{
    if (assets.isEmpty())
        return;
    // The last row is inclusive: 50 pictures added to 50 give rows 50 to 99. An empty batch would
    // put last before first, which the model does not allow.
    beginInsertRows({}, count(), count() + int(assets.size()) - 1);
    m_assets.append(assets);
    endInsertRows();
}

int GalleryImagesProvider::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QString GalleryImagesProvider::thumbnailUrl(const QString &path, int side)
{
    return QStringLiteral("image://") + QLatin1String(GalleryThumbnailProvider::kProviderId) + QLatin1Char('/')
        + QString::number(side) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(path));
}

QVariant GalleryImagesProvider::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const PhotoAsset &asset = m_assets.at(index.row());
    switch (role) {
    case AssetIdRole:
        return asset.id;
    case PathRole:
        return asset.path;
    case ThumbnailRole:
        return thumbnailUrl(asset.path, GalleryThumbnailProvider::gridSide);
    case PreviewThumbnailRole:
        return thumbnailUrl(asset.path, GalleryThumbnailProvider::previewSide);
    case SourceRole:
        return QUrl::fromLocalFile(asset.path);
    default:
        return {};
    }
}

QHash<int, QByteArray> GalleryImagesProvider::roleNames() const
{
    return {{AssetIdRole, "assetId"},
            {PathRole, "path"},
            {ThumbnailRole, "thumbnail"},
            {PreviewThumbnailRole, "previewThumbnail"},
            {SourceRole, "source"}};
}

QVariantMap GalleryImagesProvider::get(int index) const
{
    QVariantMap map;
    if (index < 0 || index >= count())
        return map;
    const QModelIndex i = this->index(index);
    const auto roles = roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        map.insert(QString::fromLatin1(it.value()), data(i, it.key()));
    map.insert(QStringLiteral("index"), index);
    return map;
}

} // namespace quelt
