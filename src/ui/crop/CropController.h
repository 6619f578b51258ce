#pragma once

#include "CropControllerValue.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt {

// The crop editor's state: the picture being edited, the square part chosen
// (relative to the displayed picture) and the quarter turns. Every change of
// the crop goes through `setCrop`, which keeps it square in picture pixels.
class CropController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QRectF crop READ crop WRITE setCrop NOTIFY changed)
    Q_PROPERTY(int rotation READ rotationIndex NOTIFY changed)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY changed)
    Q_PROPERTY(QSize bitmapSize READ bitmapSize NOTIFY changed)
    // The displayed picture's size: the stored one, swapped when sideways.
    Q_PROPERTY(QSize displayedSize READ displayedSize NOTIFY changed)
public:
    explicit CropController(QObject *parent = nullptr);

    const CropControllerValue &value() const { return m_value; }
    QRectF crop() const { return m_value.crop; }
    CropRotation rotation() const { return m_value.rotation; }
    int rotationIndex() const { return int(m_value.rotation); }
    bool hasImage() const { return m_image.has_value(); }
    const QImage &image() const;
    QSize bitmapSize() const { return m_bitmapSize; }
    QSize displayedSize() const;

    // Keeps the picture and fits the crop to it (the current crop made
    // square); notifies.
    void setImage(QImage image);
    void setAspectRatio(double ratio);
    void setCrop(const QRectF &crop);
    // A quarter turn anticlockwise; the crop becomes the largest centred
    // square of the newly oriented picture.
    Q_INVOKABLE void rotate();

    // The chosen part of the picture as a new bitmap, rendered off the
    // calling thread. Requires a picture.
    QCoro::Task<QImage> croppedBitmap() const;
    // Renders `crop` (relative to the picture turned by `rotation`) of
    // `image` at the picture's own resolution.
    static QImage getCroppedBitmap(const QRectF &crop, const QImage &image, CropRotation rotation);
    static QCoro::Task<QImage> getCroppedBitmapAsync(QRectF crop, QImage image, CropRotation rotation);

signals:
    void changed();

private:
    QRectF adjustRatio(const QRectF &rect, std::optional<CropRotation> rotation = {}) const;

    CropControllerValue m_value;
    std::optional<QImage> m_image;
    QSize m_bitmapSize;
};

} // namespace quelt
