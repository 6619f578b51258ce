#pragma once

#include "IPhotoLibrary.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace quelt {

// How far a gallery has got with the photo library. Views read it as
// `statusName`.
namespace GalleryImagesStatusNs {
Q_NAMESPACE
enum class GalleryImagesStatus { loading, loaded, noImages, noPermissions };
Q_ENUM_NS(GalleryImagesStatus)
} // namespace GalleryImagesStatusNs
using GalleryImagesStatus = GalleryImagesStatusNs::GalleryImagesStatus;
QString toString(GalleryImagesStatus status);

// The pictures of the library's first album, loaded page by page for one
// gallery view. Loading starts as soon as the provider exists (from QML:
// once it is complete, over the Pictures folder unless `folder` is set).
// After `dispose` late answers change nothing.
class GalleryImagesProvider : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(quelt::GalleryImagesStatusNs::GalleryImagesStatus status READ status NOTIFY notified)
    // The status's member name ("loading", "loaded", "noImages",
    // "noPermissions"), for views.
    Q_PROPERTY(QString statusName READ statusName NOTIFY notified)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY notified)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY notified)
    Q_PROPERTY(int total READ total NOTIFY notified)
    Q_PROPERTY(int page READ page NOTIFY notified)
    Q_PROPERTY(int count READ count NOTIFY notified)
public:
    static constexpr int pageSize = 50;
    // Building the item this many places before the end asks for the next
    // page.
    static constexpr int prefetchDistance = 12;

    enum Role { AssetIdRole = Qt::UserRole + 1, PathRole, ThumbnailRole, PreviewThumbnailRole, SourceRole };

    explicit GalleryImagesProvider(QObject *parent = nullptr);
    // Starts loading at once.
    GalleryImagesProvider(std::shared_ptr<IPhotoLibrary> library, QObject *parent = nullptr);
    ~GalleryImagesProvider() override;

    QString folder() const { return m_folder; }
    void setFolder(const QString &folder);

    GalleryImagesStatus status() const { return m_status; }
    QString statusName() const { return toString(m_status).section(QLatin1Char('.'), 1); }
    bool hasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_loadingMore; }
    bool disposed() const { return m_disposed; }
    int total() const { return m_total; }
    int page() const { return m_page; }
    int count() const { return int(m_assets.size()); }
    const QList<PhotoAsset> &entities() const { return m_assets; }

    // The next page; nothing while one is already on its way. Callers check
    // hasMore.
    QCoro::Task<> loadMoreAsset();
    Q_INVOKABLE void loadMore();
    // Called by views as they build item `index`: asks for the next page
    // when the item is the one twelve before the end and more remain.
    Q_INVOKABLE void itemBuilt(int index);
    Q_INVOKABLE QVariantMap get(int index) const;
    Q_INVOKABLE void dispose();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override {}
    void componentComplete() override;

    static QString thumbnailUrl(const QString &path, int side);

signals:
    void folderChanged();
    // Every change of state, as listeners of the provider hear it.
    void notified();

private:
    QCoro::Task<> requestAssets();
    void append(const QList<PhotoAsset> &assets);

    std::shared_ptr<IPhotoLibrary> m_library;
    QString m_folder;
    std::optional<PhotoAlbum> m_album;
    QList<PhotoAsset> m_assets;
    GalleryImagesStatus m_status = GalleryImagesStatus::loading;
    int m_total = 0;
    int m_page = 0;
    bool m_hasMore = true;
    bool m_loadingMore = false;
    bool m_disposed = false;
    bool m_started = false;
    // Shared with running loads so they can see the provider is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace quelt
