#include "CropGeometry.h"

#include <algorithm>

namespace quelt::CropGeometry {

QString toString(CornerType corner)
{
    switch (corner) {
    case CornerType::UpperLeft:
        return QStringLiteral("_CornerTypes.UpperLeft");
    case CornerType::UpperRight:
        return QStringLiteral("_CornerTypes.UpperRight");
    case CornerType::LowerRight:
        return QStringLiteral("_CornerTypes.LowerRight");
    case CornerType::LowerLeft:
        return QStringLiteral("_CornerTypes.LowerLeft");
    case CornerType::None:
        return QStringLiteral("_CornerTypes.None");
    case CornerType::Move:
        return QStringLiteral("_CornerTypes.Move");
    }
    return {};
}

QSizeF displaySize(QSizeF available, QSizeF imageSize, CropRotation rotation)
{
    if (imageSize.isEmpty() || available.isEmpty())
        return {};
    double r = imageSize.width() / imageSize.height();
    if (CropRotationExtension::isSideways(rotation))
        r = 1 / r;
    const double w = available.width();
    const double h = available.height();
    if (w / h < r)
        return {w, w / r};
    return {h * r, h};
}

namespace {

QPointF cornerPoint(CornerType corner, const QRectF &crop)
{
    switch (corner) {
    case CornerType::UpperLeft:
        return crop.topLeft();
    case CornerType::UpperRight:
        return crop.topRight();
    case CornerType::LowerRight:
        return crop.bottomRight();
    case CornerType::LowerLeft:
        return crop.bottomLeft();
    default:
        return crop.topLeft();
    }
}

// Clamps only when the bounds are in order; otherwise the edge stays.
double clampOrKeep(double value, double low, double high, double current)
{
    return low <= high ? std::clamp(value, low, high) : current;
}

} // namespace

CornerType hitTest(QPointF point, const QRectF &crop, bool moveAnywhere)
{
    const double half = cornerTouchSize / 2;
    for (CornerType corner : {CornerType::UpperLeft, CornerType::UpperRight, CornerType::LowerRight,
                              CornerType::LowerLeft}) {
        const QPointF c = cornerPoint(corner, crop);
        if (c.x() - half <= point.x() && point.x() < c.x() + half && c.y() - half <= point.y()
            && point.y() < c.y() + half)
            return corner;
    }
    if (moveAnywhere)
        return CornerType::Move;
    if (crop.left() <= point.x() && point.x() < crop.right() && crop.top() <= point.y()
        && point.y() < crop.bottom())
        return CornerType::Move;
    return CornerType::None;
}

QPointF referencePoint(CornerType corner, const QRectF &crop)
{
    return cornerPoint(corner == CornerType::Move ? CornerType::UpperLeft : corner, crop);
}

QRectF moveArea(QPointF p, const QRectF &crop, QSizeF view)
{
    const double cw = crop.width();
    const double ch = crop.height();
    const double left = std::clamp(p.x(), 0.0, std::max(0.0, view.width() - cw));
    const double top = std::clamp(p.y(), 0.0, std::max(0.0, view.height() - ch));
    return QRectF(left, top, cw, ch);
}

QRectF moveCorner(CornerType corner, QPointF p, const QRectF &crop, QSizeF view, double m, double M)
{
    double L = crop.left();
    double T = crop.top();
    double R = crop.right();
    double B = crop.bottom();
    const double W = view.width();
    const double H = view.height();
    const bool left = corner == CornerType::UpperLeft || corner == CornerType::LowerLeft;
    const bool upper = corner == CornerType::UpperLeft || corner == CornerType::UpperRight;
    if (left)
        L = clampOrKeep(p.x(), std::max(0.0, R - M), R - m, L);
    else
        R = clampOrKeep(p.x(), L + m, std::min(L + M, W), R);
    if (upper)
        T = clampOrKeep(p.y(), std::max(0.0, B - M), B - m, T);
    else
        B = clampOrKeep(p.y(), T + m, std::min(T + M, H), B);

    if ((R - L) / (B - T) <= 1) {
        if (upper)
            T = B - (R - L);
        else
            B = T + (R - L);
    } else {
        if (left)
            L = R - (B - T);
        else
            R = L + (B - T);
    }
    return QRectF(QPointF(L, T), QPointF(R, B));
}

} // namespace quelt::CropGeometry
