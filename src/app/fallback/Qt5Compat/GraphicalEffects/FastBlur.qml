import QtQuick

// Stands in for the fast blur when the graphical-effects module is not used:
// what lies below stays unblurred.
Item {
    property variant source
    property real radius: 0
    property bool transparentBorder: false
    property bool cached: false
}
