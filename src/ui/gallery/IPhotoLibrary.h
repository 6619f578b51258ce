#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

namespace quelt {

// One picture of the photo library.
struct PhotoAsset {
    QString id;
    QString path;
    QDateTime modified;

    friend bool operator==(const PhotoAsset &, const PhotoAsset &) = default;
};

struct PhotoAlbum {
    QString id;
    QString name;

    friend bool operator==(const PhotoAlbum &, const PhotoAlbum &) = default;
};

// The device's pictures, by album and page. Only images are listed.
class IPhotoLibrary {
public:
    virtual ~IPhotoLibrary() = default;
    // Full or limited access both count as granted.
    virtual QCoro::Task<bool> requestAccess() = 0;
    virtual QCoro::Task<QList<PhotoAlbum>> albums() = 0;
    virtual QCoro::Task<int> assetCount(PhotoAlbum album) = 0;
    // Page `page` (from 0) of `pageSize` assets, in album order.
    virtual QCoro::Task<QList<PhotoAsset>> assets(PhotoAlbum album, int page, int pageSize) = 0;
};

} // namespace quelt
