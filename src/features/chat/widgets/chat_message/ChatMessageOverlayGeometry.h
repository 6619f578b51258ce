#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <optional>

namespace quelt {

// Where the message overlay puts its menu and its reactions panel. The
// menu sits under the pointer (its left edge at a tap in the left half, its
// right edge at a tap in the right half) unless the 310-pixel panel would
// not fit on that side; then both are centred. Near the bottom everything
// moves up until the menu ends at the window's bottom edge.
class ChatMessageOverlayGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr double kPanelWidth = 310;
    static constexpr double kPanelHeight = 52; // the panel and its gap above the menu

    struct Inputs {
        double width = 0;  // the overlay's
        double height = 0;
        double menuHeight = 0;
        bool hasReactions = false;
        // The pointer in the overlay's coordinates (which cover the
        // window, so a list beside a chat list still gets its menu under the
        // pointer); none when the menu was not opened by a pointer.
        std::optional<double> tapX;
        std::optional<double> tapY;
        double messageY = 0; // the message's top in the overlay
    };
    // An edge that is not set is free (the box is centred between the set
    // ones, or between both sides when neither is set).
    struct Positions {
        double y = 0;
        std::optional<double> menuLeft;
        std::optional<double> menuRight;
        double menuTop = 0;
        std::optional<double> panelLeft;
        std::optional<double> panelRight;
        double panelTop = 0;
    };

    using QObject::QObject;

    static Positions positions(const Inputs &in);
    // The same for the view: {menuLeft, menuRight, menuTop, panelLeft,
    // panelRight, panelTop}, free edges as -1. `tapX` below 0: no tap.
    Q_INVOKABLE QVariantMap place(double width, double height, double menuHeight, bool hasReactions, double tapX,
                                  double tapY, double messageY) const;
};

} // namespace quelt
