import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Ui

// Asks before a new group call starts in a room: the room's avatar, the
// question, and "Video call", which closes the sheet with true. Dismissing
// the sheet answers nothing.
Column {
    id: root
    objectName: "callGroupStartBottomSheet"
    width: parent ? parent.width : implicitWidth
    spacing: 0

    property string roomTitle
    property string avatarUrl

    Ui.ChatItemAvatar {
        anchors.horizontalCenter: parent.horizontalCenter
        name: root.roomTitle
        url: root.avatarUrl
        size: 64
        isAuthorized: true
        padding: ({ left: 0, top: 0, right: 0, bottom: 0 })
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "callGroupStartTitle"
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: Texts.tr.call_group_start_bottom_sheet_title(root.roomTitle)
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot1
    }
    Item { width: 1; height: 24 }
    Ui.ButtonPrimary {
        objectName: "callGroupStartVideo"
        width: root.width
        title: Texts.call_video
        icon: ({ family: "AppIcons24", codePoint: 59771 })
        onPressed: {
            const navigator = Nav.Navigation.of(root)
            if (navigator)
                navigator.pop(true)
        }
    }
}
