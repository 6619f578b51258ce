#pragma once

#include <QRectF>
#include <QSizeF>

namespace quelt::RectExtensions {

// Relative rectangle (0..1 on each axis) to pixels of `size`.
inline QRectF multiply(const QRectF &rect, const QSizeF &size)
{
    return QRectF(QPointF(rect.left() * size.width(), rect.top() * size.height()),
                  QPointF(rect.right() * size.width(), rect.bottom() * size.height()));
}

// Pixels of `size` to a relative rectangle.
inline QRectF divide(const QRectF &rect, const QSizeF &size)
{
    return QRectF(QPointF(rect.left() / size.width(), rect.top() / size.height()),
                  QPointF(rect.right() / size.width(), rect.bottom() / size.height()));
}

} // namespace quelt::RectExtensions
