import QtQuick
import Quelt.Core.Theme

// The add tab: a square with the add icon.
Item {
    id: root
    signal tapped()
    implicitWidth: 32
    implicitHeight: 32

    QueltIcon {
        anchors.centerIn: parent
        family: "AppIcons16"
        codePoint: 59680
        size: 16
    }
    MouseArea {
        objectName: "walletAccountTabAddArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
