#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quelt::call {

// Where the small picture of a one-to-one video call sits: its size from
// the available width, and its offsets from the right and bottom edges,
// kept inside the area less the window's system insets.
struct PipPlacement {
    double width = 0;
    double height = 0;
    double right = 0;
    double bottom = 0;
};

struct PipArea {
    double width = 0;
    double height = 0;
    double insetTop = 0;
    double insetRight = 0;
    double insetBottom = 0;
};

// Offsets left unset are placed 12 px in from the right and bottom insets.
PipPlacement placePip(const PipArea &area, std::optional<double> right, std::optional<double> bottom);

// The same for QML: place(width, height, insetTop, insetRight, insetBottom,
// right, bottom) with right/bottom undefined or null when unset; answers
// {width, height, right, bottom}.
class CallPipGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QVariantMap place(double width, double height, double insetTop, double insetRight,
                                         double insetBottom, const QVariant &right, const QVariant &bottom);
};

} // namespace quelt::call
