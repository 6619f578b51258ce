import QtQuick
import QtQuick.Shapes
import Quelt.Core.Theme

// A sheet of paper with a folded corner: what a tile without thumbnail
// shows above its extension.
Item {
    id: root
    property color color: Theme.colors.slot129
    implicitWidth: 28
    implicitHeight: 34

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            startX: 1; startY: 1
            PathLine { x: root.width - 9; y: 1 }
            PathLine { x: root.width - 1; y: 9 }
            PathLine { x: root.width - 1; y: root.height - 1 }
            PathLine { x: 1; y: root.height - 1 }
            PathLine { x: 1; y: 1 }
        }
        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: "transparent"
            startX: root.width - 9; startY: 1
            PathLine { x: root.width - 9; y: 9 }
            PathLine { x: root.width - 1; y: 9 }
        }
    }
}
