import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme

// A 20 px white control of the live-call strip.
Item {
    id: root
    property int icon: 0
    property bool disabled: false
    signal tapped()

    width: 20
    height: 20
    QueltIcon {
        anchors.centerIn: parent
        family: "AppIcons24"; codePoint: root.icon; size: 20
        color: root.disabled ? CallColors.textHalf : CallColors.text
    }
    MouseArea {
        anchors.fill: parent
        enabled: !root.disabled
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
    }
}
