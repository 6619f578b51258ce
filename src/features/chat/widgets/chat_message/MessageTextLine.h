#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QTextLayout>

namespace quelt {

// A text drawn by a message view's C++ item: laid out on one line as a
// text item lays it out (design metrics), with its box (at 0, 0 until
// placed). `layout.draw(painter, box.topLeft())` draws it.
struct MessageTextLine {
    QTextLayout layout;
    QRectF box;

    MessageTextLine(const QString &text, const QFont &font);
};

} // namespace quelt
