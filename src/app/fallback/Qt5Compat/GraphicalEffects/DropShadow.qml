import QtQuick

// Stands in for the shadow when the graphical-effects module is missing: no
// shadow is drawn.
Item {
    property variant source
    property real radius: 0
    property int samples: 9
    property color color: "black"
    property real horizontalOffset: 0
    property real verticalOffset: 0
    property real spread: 0
    property bool transparentBorder: true
    property bool cached: false
}
