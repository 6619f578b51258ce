/*
 * Lays out a text once, on a single unwrapped line, and measures the box it needs.
 */
#include "MessageTextLine.h"

#include <QFontMetricsF>
#include <QTextOption>

namespace quelt {

MessageTextLine::MessageTextLine(const QString &text, const QFont &font) : layout(text, font)
{
    QTextOption option;
    option.setUseDesignMetrics(true);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Far wider than a normal text, so the natural width read below is not cut by it.
    if (line.isValid())
        line.setLineWidth(1e6);
    layout.endLayout();
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    // Without a valid line the box still has the font's height.
    const qreal height = line.isValid() ? line.height() : QFontMetricsF(font).height();
    box = QRectF(0, 0, width, height);
}

} // namespace quelt
