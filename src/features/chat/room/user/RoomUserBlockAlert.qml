import QtQuick
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Ui as Ui
import Quelt.Ui.Popups

// The block question for a user one shares a chat with, as a page of the
// popup: only block, or block and delete the conversation. The page closes
// with "block", "blockAndDelete", or nothing through its back arrow.
DesktopPopupScaffold {
    id: root
    objectName: "roomUserBlockAlert"

    property string displayName
    property string avatarUrl
    // The page's texts by key (the user page's view model).
    property var textOf: key => key
    property var textWith: (key, value) => key

    function answer(value) {
        const navigator = Nav.Navigation.of(root)
        if (navigator)
            navigator.pop(value)
    }

    appBar: Component { DesktopPopupInnerAppBar { title: root.textOf("room_user_action_block"); showBack: true } }
    Column {
        x: 24
        y: 24
        width: root.width - 48
        spacing: 0
        Ui.ChatItemAvatar {
            objectName: "blockAlertAvatar"
            url: root.avatarUrl
            name: root.displayName
            size: 56
            padding: ({left: 0, top: 0, right: 0, bottom: 0})
            alignment: Qt.AlignTop | Qt.AlignLeft
            isAuthorized: true
        }
        Item { width: 1; height: 16 }
        Text {
            objectName: "blockAlertTitle"
            width: parent.width
            text: root.textWith("room_user_block_title", root.displayName)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.headlineMedium.font
            color: Theme.texts.headlineMedium.color
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "blockAlertDescription"
            width: parent.width
            text: root.textOf("room_user_block_description")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.texts.bodyMedium.font
            color: Theme.bodyColor
        }
        Item { width: 1; height: 24 }
        Ui.ButtonPrimaryFillAttention {
            objectName: "blockAlertOnlyBlock"
            width: parent.width
            title: root.textOf("room_user_bloc_only_action")
            onPressed: root.answer("block")
        }
        Item { width: 1; height: 8 }
        Ui.ButtonPrimaryFillAttention {
            objectName: "blockAlertBlockAndDelete"
            width: parent.width
            title: root.textOf("room_user_bloc_and_delete_action")
            onPressed: root.answer("blockAndDelete")
        }
    }
}
