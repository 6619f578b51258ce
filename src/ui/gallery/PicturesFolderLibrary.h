#pragma once

#include "IPhotoLibrary.h"

#include <QHash>
#include <QStringList>

#include <memory>

namespace quelt {

// The desktop has no photo library: the user's Pictures folder (XDG
// Pictures, or the folder given) is the one album. Its images, subfolders
// included, are listed on a worker thread, newest first; the list is taken
// once per album so that pages stay consistent while the user scrolls. A
// missing folder is an empty library; a path that cannot be listed is
// refused access.
class PicturesFolderLibrary : public IPhotoLibrary {
public:
    // An empty folder means the system's Pictures location.
    explicit PicturesFolderLibrary(QString folder = {});

    static QString defaultFolder();
    static const QStringList &imageSuffixes();
    QString folder() const { return m_folder; }

    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<QList<PhotoAlbum>> albums() override;
    QCoro::Task<int> assetCount(PhotoAlbum album) override;
    QCoro::Task<QList<PhotoAsset>> assets(PhotoAlbum album, int page, int pageSize) override;

private:
    QCoro::Task<std::shared_ptr<const QList<PhotoAsset>>> listing();

    QString m_folder;
    std::shared_ptr<const QList<PhotoAsset>> m_listing;
};

} // namespace quelt
