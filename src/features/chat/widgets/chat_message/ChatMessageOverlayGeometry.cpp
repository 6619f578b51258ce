/*
 * Computes where the overlay's menu and reactions panel go. positions() fixes the vertical start
 * first and then picks the horizontal edges; place() wraps it for QML, turning a negative tapX
 * into "no tap" and unset edges into -1.
 */
#include "ChatMessageOverlayGeometry.h"

#include <cmath>

namespace quelt {

ChatMessageOverlayGeometry::Positions ChatMessageOverlayGeometry::positions(const Inputs &in)
{
    Positions out;
    const bool tapped = in.tapX.has_value() && in.tapY.has_value();
    double y = tapped ? *in.tapY : in.messageY;
    // Example: a tap at 700 with reactions and a 200 high menu in an 800 high window overshoots by
    // 152, so y becomes 548, the menu starts at 600 and ends at 800.
    const double excess = y + (in.hasReactions ? kPanelHeight : 0) + in.menuHeight - in.height;
    if (excess > 0)
        y -= excess;
    out.y = y;
    // The absolute value keeps the offset from going negative in a window narrower than the panel:
    // a width of 300 gives 5, not -5.
    const double centred = std::abs((in.width - kPanelWidth) / 2);
    const double w = in.width;
    if (!tapped) {
        out.panelLeft = centred;
    } else {
        const double x = *in.tapX;
        if (x > w / 2) {
            // Here the panel extends left from the pointer, so this amounts to x being below 310.
            // In a 600 wide window a tap at 305 is centred.
            if ((w - x) + kPanelWidth > w) {
                out.panelLeft = centred;
            } else {
                out.menuRight = w - x;
                out.panelRight = w - x;
            }
        } else if (x + kPanelWidth > w) {
            out.panelLeft = centred;
        } else {
            out.menuLeft = x;
            out.panelLeft = x;
        }
    }
    out.panelTop = y;
    out.menuTop = in.hasReactions ? y + kPanelHeight : y;
    return out;
}

QVariantMap ChatMessageOverlayGeometry::place(double width, double height, double menuHeight, bool hasReactions,
                                              double tapX, double tapY, double messageY) const
{
    Inputs in;
    in.width = width;
    in.height = height;
    in.menuHeight = menuHeight;
    in.hasReactions = hasReactions;
    in.messageY = messageY;
    if (tapX >= 0) {
        in.tapX = tapX;
        in.tapY = tapY;
    }
    const Positions p = positions(in);
    const auto edge = [](const std::optional<double> &v) { return v.value_or(-1); };
    return {{QStringLiteral("menuLeft"), edge(p.menuLeft)},   {QStringLiteral("menuRight"), edge(p.menuRight)},
            {QStringLiteral("menuTop"), p.menuTop},           {QStringLiteral("panelLeft"), edge(p.panelLeft)},
            {QStringLiteral("panelRight"), edge(p.panelRight)}, {QStringLiteral("panelTop"), p.panelTop}};
}

} // namespace quelt
