import QtQuick

// Stands in for the blur when the graphical-effects module is missing: what
// lies below stays unblurred.
Item {
    property variant source
    property real radius: 0
    property int samples: 9
    property real deviation: 0
    property bool transparentBorder: false
    property bool cached: false
}
