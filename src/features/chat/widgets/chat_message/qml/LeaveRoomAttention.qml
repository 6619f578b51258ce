import QtQuick
import Quelt.Core.Theme
import Quelt.Texts
import Quelt.Ui

// The body of the confirmation that deletes a direct chat or leaves a
// group. Dismissing the alert and leaving belong to the caller.
Column {
    id: root

    property string name
    property bool isDirect: false
    property string avatarUrl

    signal confirmed()

    spacing: 16
    width: parent ? parent.width : 320

    ChatItemAvatar {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 64; height: 64; size: 64
        url: root.avatarUrl
        name: root.name
        isAuthorized: true
    }
    Text {
        objectName: "leaveTitle"
        width: root.width
        text: root.isDirect ? Texts.tr.leave_direct_chat(root.name) : Texts.tr.leave_group(root.name)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.texts.titleMedium.font
        color: Theme.colors.slot1
    }
    Text {
        width: root.width
        text: Texts.leave_chat_description
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font: Theme.texts.bodyMedium.font
        color: Theme.colors.slot131
    }
    ButtonPrimaryFillAttention {
        objectName: "leaveButton"
        width: root.width
        title: root.isDirect ? Texts.leave_direct_chat_action : Texts.leave_group_action
        onPressed: root.confirmed()
    }
}
