/*
 * Sizes a small picture frame from the area's width and moves requested offsets back into the
 * area. The QML entry turns loose values into optional offsets, hands them to placePip() and packs
 * the answer into a map. Nothing is stored between calls.
 */
#include "CallPipGeometry.h"

#include <algorithm>

namespace quelt::call {

namespace {

constexpr double kMaxWidth = 300;
constexpr double kMaxHeight = 150;
constexpr double kFirstInset = 12;

std::optional<double> offsetFrom(const QVariant &value)
{
    // QML's undefined arrives as an invalid QVariant and null as a null one; a value that is no
    // number counts as unset too.
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok ? std::optional<double>(number) : std::nullopt;
}

} // namespace

PipPlacement placePip(const PipArea &area, std::optional<double> right, std::optional<double> bottom)
{
    PipPlacement p;
    // A width of 800 is halved and capped, giving 300 by 150, while 400 gives 200 by 100; a
    // negative width gives 0.
    p.width = std::max(0.0, std::min(area.width / 2, kMaxWidth));
    p.height = std::min(p.width / 2, kMaxHeight);
    // The order of the checks matters in a window smaller than the frame
    // itself: the inset wins, so the frame never leaves by the right or
    // bottom edge, where the window's own controls are.
    if (!right)
        p.right = area.insetRight + kFirstInset;
    else if (*right < area.insetRight)
        p.right = area.insetRight;
    else if (*right + p.width > area.width)
        p.right = std::max(area.width - p.width, area.insetRight);
    else
        p.right = *right;
    // In an area 600 high with a top inset of 20 and a frame 150 high, a bottom offset of 500
    // becomes 600 - 150 - 20 = 430.
    if (!bottom)
        p.bottom = area.insetBottom + kFirstInset;
    else if (*bottom < area.insetBottom)
        p.bottom = area.insetBottom;
    else if (*bottom + p.height > area.height - area.insetTop)
        p.bottom = std::max(area.height - p.height - area.insetTop, area.insetBottom);
    else
        p.bottom = *bottom;
    return p;
}

QVariantMap CallPipGeometry::place(double width, double height, double insetTop, double insetRight, double insetBottom,
                                   const QVariant &right, const QVariant &bottom)
{
    const PipPlacement p = placePip(PipArea{width, height, insetTop, insetRight, insetBottom}, offsetFrom(right),
                                    offsetFrom(bottom));
    return {{QStringLiteral("width"), p.width},
            {QStringLiteral("height"), p.height},
            {QStringLiteral("right"), p.right},
            {QStringLiteral("bottom"), p.bottom}};
}

} // namespace quelt::call
