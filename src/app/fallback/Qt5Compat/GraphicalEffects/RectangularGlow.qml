import QtQuick

// Stands in for the glow when the graphical-effects module is missing: no
// glow is drawn.
Item {
    property real glowRadius: 0
    property real spread: 0
    property color color: "white"
    property real cornerRadius: 0
    property bool cached: false
}
