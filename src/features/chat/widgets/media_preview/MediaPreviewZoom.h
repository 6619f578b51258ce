#pragma once

#include <QMatrix4x4>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace quelt {

// The zoom and pan of the media preview as one 4x4 transform of the image
// layer (identity at start). The scale stays within 0.8 and 2.5 whatever
// moves it: the buttons, the wheel or a pinch. Button zooms keep the point
// under the window's centre in place; wheel and pinch zooms keep the point
// under the pointer.
class MediaPreviewZoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QMatrix4x4 transform READ transform NOTIFY transformChanged)
    Q_PROPERTY(double scale READ scale NOTIFY transformChanged)
    Q_PROPERTY(QSizeF viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
    Q_PROPERTY(bool canZoomIn READ canZoomIn NOTIFY transformChanged)
    Q_PROPERTY(bool canZoomOut READ canZoomOut NOTIFY transformChanged)
    Q_PROPERTY(double maximumScale READ maximumScale CONSTANT)
public:
    static constexpr double minScale = 0.8;
    static constexpr double maxScale = 2.5;
    static constexpr double zoomInFactor = 1.5;
    static constexpr double zoomOutFactor = 0.8;

    explicit MediaPreviewZoom(QObject *parent = nullptr);

    // Scale s and move t: a layer point p is drawn at s * p + t.
    QMatrix4x4 transform() const;
    // The first element of the transform's first row.
    double scale() const { return m_scale; }
    QSizeF viewport() const { return m_viewport; }
    void setViewport(QSizeF size);
    bool canZoomIn() const { return scale() < maxScale; }
    double maximumScale() const { return maxScale; }
    bool canZoomOut() const { return scale() > minScale; }

    // One step by the buttons, about the window's centre; refused at the
    // bound, and a step that would pass it stops on it. Returns whether the
    // transform changed.
    Q_INVOKABLE bool zoomIn();
    Q_INVOKABLE bool zoomOut();
    // Scales by `factor` about (x, y) in the window, within the bounds.
    Q_INVOKABLE bool zoomAt(double factor, double x, double y);
    // Moves the image by (dx, dy) window pixels.
    Q_INVOKABLE void pan(double dx, double dy);
    Q_INVOKABLE void reset();

    // Where a window point lands in the image layer's own coordinates.
    QPointF toScene(QPointF windowPoint) const;

signals:
    void transformChanged();
    void viewportChanged();

private:
    // Kept in double precision; the matrix is built from them.
    double m_scale = 1;
    double m_dx = 0;
    double m_dy = 0;
    QSizeF m_viewport;
};

} // namespace quelt
