#pragma once

#include <QColor>
#include <QList>
#include <QQuickItem>
#include <QQmlEngine>

namespace quelt {

// The filled box of a message bubble, with a radius per corner: one
// rounded rectangle, and a square over each corner told otherwise, made
// and kept in place from here without bindings. The same box written as
// rectangle items with bindings cost each message five items and about
// thirty bindings.
//
// A corner takes `radius` unless told otherwise in `radii`; a corner told
// otherwise is drawn as a square of `radius` with that corner rounding,
// laid over the box (so it is never rounder than half that square). A
// see-through fill is laid over `page` first, so the box is one even
// colour.
class MessageBubbleShape : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // [top-left, top-right, bottom-left, bottom-right]: any list of
    // numbers (a script array or a list of whole numbers from C++).
    Q_PROPERTY(QVariant radii READ radii WRITE setRadii NOTIFY shapeChanged FINAL)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged FINAL)
    Q_PROPERTY(QColor fill READ fill WRITE setFill NOTIFY shapeChanged FINAL)
    Q_PROPERTY(QColor page READ page WRITE setPage NOTIFY shapeChanged FINAL)
    // The colour drawn: the fill, over the page where the fill lets it show.
    Q_PROPERTY(QColor solid READ solid NOTIFY shapeChanged FINAL)
public:
    explicit MessageBubbleShape(QQuickItem *parent = nullptr);

    QVariant radii() const { return QVariant::fromValue(m_radii); }
    void setRadii(const QVariant &radii);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor fill() const { return m_fill; }
    void setFill(const QColor &fill);
    QColor page() const { return m_page; }
    void setPage(const QColor &page);
    QColor solid() const;

signals:
    void shapeChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void arrange();
    QQuickItem *makeRectangle();

    QQuickItem *m_box = nullptr;
    QQuickItem *m_corners[4] = {};
    bool m_complete = false;
    QList<qreal> m_radii{16, 16, 16, 16};
    qreal m_radius = 16;
    QColor m_fill = Qt::transparent;
    QColor m_page = Qt::transparent;
};

} // namespace quelt
