import QtQuick
import Quelt.Features.Call
import Quelt.Core.Theme
import Quelt.Ui as Ui

// A participant's large round avatar, with the microphone-off badge when
// they are muted.
Item {
    id: root
    property string name
    property string avatarUrl
    property bool muted: false

    width: 120
    height: 120
    implicitWidth: 120
    implicitHeight: 120

    Ui.ChatItemAvatar {
        anchors.fill: parent
        url: root.avatarUrl
        name: root.name
        size: 120
        padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
        isAuthorized: true
    }
    Rectangle {
        objectName: "callUserAvatarMuted"
        visible: root.muted
        anchors { right: parent.right; bottom: parent.bottom }
        width: 28; height: 28; radius: 14
        color: CallColors.badge
        QueltIcon { anchors.centerIn: parent; family: "AppIcons16"; codePoint: 59671; size: 16; color: CallColors.text }
    }
}
