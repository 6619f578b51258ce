#pragma once

#include <QQuickAsyncImageProvider>
#include <QSize>
#include <QThreadPool>

class QQmlEngine;

namespace quelt {

// Thumbnails of local pictures for the gallery, made on a thread pool of
// the provider's own. Views ask for "image://quelt-gallery/<side>/<percent-
// encoded path>"; the picture is decoded at a reduced size where its format
// allows it, so a large photo is never decoded whole for a thumbnail.
class GalleryThumbnailProvider : public QQuickAsyncImageProvider {
public:
    static constexpr auto kProviderId = "quelt-gallery";
    static constexpr int gridSide = 208;
    static constexpr int previewSide = 200;

    GalleryThumbnailProvider();
    ~GalleryThumbnailProvider() override;

    // Adds a provider to the engine unless it has one; the engine owns it.
    static void install(QQmlEngine &engine);

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The picture at `path` scaled to cover `bound` (never enlarged); a null
    // image when it does not decode.
    static QImage makeThumbnail(const QString &path, QSize bound);
    // The size a picture of `original` is decoded at to cover `bound`.
    static QSize coverSize(QSize original, QSize bound);

private:
    QThreadPool m_pool;
};

} // namespace quelt
