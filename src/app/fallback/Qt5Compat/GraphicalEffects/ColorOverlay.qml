import QtQuick

// Stands in for the tint when the graphical-effects module is missing: the
// source is drawn in its own colours.
ShaderEffect {
    property variant source
    property color color: "transparent"
    property bool cached: false
}
