import QtQuick
import QtQuick.Shapes

// The box of a message bubble: 16-px corners, 8 on the sender's side of a
// run. A box with a sharper corner is drawn as one path, so a see-through
// fill is even everywhere; the usual all-round box is a plain rectangle.
Item {
    id: root

    // [top-left, top-right, bottom-left, bottom-right]
    property var radii: [16, 16, 16, 16]
    property color fill: "transparent"
    readonly property bool allRound: radii[0] === 16 && radii[1] === 16 && radii[2] === 16 && radii[3] === 16

    Rectangle {
        objectName: "bubbleBox"
        visible: root.allRound
        anchors.fill: parent
        radius: 16
        color: root.fill
    }
    Loader {
        active: !root.allRound
        anchors.fill: parent
        sourceComponent: Shape {
            objectName: "bubbleBox"
            ShapePath {
                strokeWidth: -1
                fillColor: root.fill
                startX: root.radii[0]
                startY: 0
                PathLine { x: root.width - root.radii[1]; y: 0 }
                PathArc { x: root.width; y: root.radii[1]; radiusX: root.radii[1]; radiusY: root.radii[1] }
                PathLine { x: root.width; y: root.height - root.radii[3] }
                PathArc { x: root.width - root.radii[3]; y: root.height; radiusX: root.radii[3]; radiusY: root.radii[3] }
                PathLine { x: root.radii[2]; y: root.height }
                PathArc { x: 0; y: root.height - root.radii[2]; radiusX: root.radii[2]; radiusY: root.radii[2] }
                PathLine { x: 0; y: root.radii[0] }
                PathArc { x: root.radii[0]; y: 0; radiusX: root.radii[0]; radiusY: root.radii[0] }
            }
        }
    }
}
