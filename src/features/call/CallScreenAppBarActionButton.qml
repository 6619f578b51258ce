import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme

// A 48 px round action of the call screen's app bar.
Item {
    id: root
    property int icon: 0
    signal tapped()

    width: 48
    height: 48
    Rectangle {
        anchors { fill: parent; margins: 4 }
        radius: width / 2
        color: area.containsMouse ? CallColors.hover : "transparent"
        QueltIcon {
            anchors.centerIn: parent
            family: "AppIcons24"; codePoint: root.icon; size: 24
            color: CallColors.text
        }
        MouseArea {
            id: area
            objectName: "callAppBarActionTap"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: root.tapped()
        }
    }
}
