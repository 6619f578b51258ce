import QtQuick
import QtQuick.Shapes
import Quelt.Core.Theme

// The usual house outline of a home button, drawn at 24 px: the icon fonts
// of the program carry no house.
Shape {
    id: root

    property color color: Theme.colors.slot115

    width: 24
    height: 24
    ShapePath {
        strokeWidth: 0
        strokeColor: "transparent"
        fillColor: root.color
        PathSvg { path: "M10 20v-6h4v6h5v-8h3L12 3 2 12h3v8z" }
    }
}
