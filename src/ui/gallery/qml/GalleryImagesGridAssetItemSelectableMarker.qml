import QtQuick
import Qt5Compat.GraphicalEffects
import Quelt.Core.Theme

// The selection circle of a gallery tile: empty with a white ring, or
// filled with the selection number.
Item {
    id: root

    // The selection number, or 0 when not selected.
    property int number: 0
    signal select()

    width: 24
    height: 24

    DropShadow {
        anchors.fill: circle
        source: circle
        color: "#33000000"
        verticalOffset: 1
        radius: 2
        samples: 5
        visible: GraphicsInfo.api !== GraphicsInfo.Software
    }
    Rectangle {
        id: circle
        objectName: "galleryMarkerCircle"
        anchors.fill: parent
        radius: 12
        border.width: 2
        border.color: root.number > 0 ? Theme.colors.slot2 : "white"
        color: root.number > 0 ? Theme.colors.slot2 : "transparent"
        Text {
            anchors.centerIn: parent
            visible: root.number > 0
            text: root.number
            font: Theme.texts.bodyMedium.font
            color: Theme.colors.slot130
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.select()
    }
}
