#pragma once

#include "CropController.h"
#include "CropGeometry.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QUrl>

#include <limits>
#include <optional>

namespace quelt {

// Shows the controller's picture turned by its rotation, darkens everything
// outside the circle inscribed in the crop square, and lets the user move
// the square or drag its corners. With `source` set the view loads that
// picture (image providers included) and hands it to the controller; a
// later controller or source is ignored.
class CropImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quelt::CropController *controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(double minCropSize MEMBER m_minCropSize NOTIFY optionsChanged)
    Q_PROPERTY(double maxCropSize MEMBER m_maxCropSize NOTIFY optionsChanged)
    Q_PROPERTY(bool showCorners MEMBER m_showCorners NOTIFY optionsChanged)
    Q_PROPERTY(bool moveAnywhere MEMBER m_moveAnywhere NOTIFY optionsChanged)
    Q_PROPERTY(bool viewOnly MEMBER m_viewOnly NOTIFY optionsChanged)
    Q_PROPERTY(bool isMoving READ isMoving NOTIFY activeTouchChanged)
    Q_PROPERTY(QString activeCorner READ activeCorner NOTIFY activeTouchChanged)
    // The displayed picture's box and the crop square in item coordinates.
    Q_PROPERTY(QRectF imageRect READ imageRect NOTIFY geometryUpdated)
    Q_PROPERTY(QRectF cropRect READ cropRect NOTIFY geometryUpdated)
    Q_PROPERTY(bool sourceFailed READ sourceFailed NOTIFY sourceFailedChanged)
public:
    static constexpr double cornerMarkerSize = 12;

    explicit CropImage(QQuickItem *parent = nullptr);

    CropController *controller() const { return m_controller; }
    void setController(CropController *controller);
    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);

    bool isMoving() const { return m_activeTouch.has_value(); }
    QString activeCorner() const;
    QRectF imageRect() const;
    QRectF cropRect() const;
    bool sourceFailed() const { return m_sourceFailed; }

    void paint(QPainter *painter) override;

signals:
    void controllerChanged();
    void sourceChanged();
    void optionsChanged();
    void activeTouchChanged();
    void geometryUpdated();
    void sourceFailedChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;

private:
    struct TouchPoint {
        CornerType corner;
        QPointF grabOffset;
    };

    void loadSource();
    void deliver(const QImage &image);
    bool cornersShown() const;

    QPointer<CropController> m_controller;
    QUrl m_source;
    double m_minCropSize = 100;
    double m_maxCropSize = std::numeric_limits<double>::infinity();
    bool m_showCorners = false;
    bool m_moveAnywhere = false;
    bool m_viewOnly = false;
    bool m_sourceFailed = false;
    int m_loadGeneration = 0;
    std::optional<TouchPoint> m_activeTouch;
    QImage m_scaled;
    qint64 m_scaledKey = 0;
};

} // namespace quelt
