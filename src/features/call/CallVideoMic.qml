import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme

// The microphone badge at the bottom centre of a video tile.
Item {
    id: root
    property bool muted: false
    property real size: 24
    property real inset: 8

    anchors.fill: parent
    Rectangle {
        objectName: "callVideoMic"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: root.inset }
        width: root.size; height: root.size; radius: root.size / 2
        color: CallColors.badge
        QueltIcon { anchors.centerIn: parent; family: "AppIcons16"; codePoint: root.muted ? 59671 : 59670; size: 16; color: CallColors.text }
    }
}
