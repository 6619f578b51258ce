import QtQuick
import Quelt.Core.Theme

// The box of a message bubble: 16-px corners, 8 on the sender's side of a
// run, drawn as a rounded rectangle with smaller rounded squares over the
// sharper corners. A see-through fill is laid over the page colour first,
// so the overlapping parts show one even colour; rectangles draw fast, also
// in the software renderer.
Item {
    id: root

    // [top-left, top-right, bottom-left, bottom-right]
    property var radii: [16, 16, 16, 16]
    property color fill: "transparent"
    readonly property color solid: fill.a < 1 ? Qt.tint(Theme.colors.bgPage, fill) : fill

    Rectangle {
        objectName: "bubbleBox"
        anchors.fill: parent
        radius: 16
        color: root.solid
    }
    Rectangle {
        visible: root.radii[0] !== 16
        width: 16; height: 16
        radius: root.radii[0]
        color: root.solid
    }
    Rectangle {
        visible: root.radii[1] !== 16
        x: root.width - 16
        width: 16; height: 16
        radius: root.radii[1]
        color: root.solid
    }
    Rectangle {
        visible: root.radii[2] !== 16
        y: root.height - 16
        width: 16; height: 16
        radius: root.radii[2]
        color: root.solid
    }
    Rectangle {
        visible: root.radii[3] !== 16
        x: root.width - 16
        y: root.height - 16
        width: 16; height: 16
        radius: root.radii[3]
        color: root.solid
    }
}
