import QtQuick
import QtQuick.Controls
import Quelt.Ui as Ui
import Quelt.Core.Theme

// One user's page: avatar, name and presence, the chat actions, the id rows,
// the wallet and domain rows, and the block and delete confirmations. Every
// value and action belongs to the view model.
Rectangle {
    id: root
    objectName: "roomUser"

    property QtObject viewModel
    // Asks the kind of call: (anchor, name, avatarUrl) → an object whose
    // then(fn) gets "video", "voice" or undefined; null: no call is offered.
    property var callKindChooser: null
    readonly property color textColor: Theme.colors.slot129
    readonly property color secondaryColor: Theme.colors.slot131
    readonly property color cardColor: Theme.colors.slot10
    readonly property color accentColor: Theme.colors.slot2
    readonly property color attentionColor: Theme.error
    property string iconFontFamily: "AppIcons24"
    readonly property var vm: viewModel
    readonly property bool busy: vm ? vm.isActionProcess : false

    // "block", "blockWithChat", "unblock", "delete" or "" while none is open.
    property string confirmation: ""
    property bool menuOpen: false
    property string lastCopied: ""

    color: Theme.colors.bgPage

    function fill(key, value) { return vm.textWith(key, value) }

    Connections {
        target: root.vm
        function onBlockConfirmationRequested(withChat) { root.confirmation = withChat ? "blockWithChat" : "block" }
        function onUnblockConfirmationRequested() { root.confirmation = "unblock" }
        function onDeleteConfirmationRequested() { root.confirmation = "delete" }
        function onCloseMenuRequested() { root.menuOpen = false }
        function onCopied(text) { root.lastCopied = text; copiedToast.visible = true; copiedTimer.restart() }
        function onCallKindRequested() {
            const asked = root.callKindChooser ? root.callKindChooser(userCallButton, root.vm.displayName, root.vm.avatarUrl) : null
            if (!asked)
                return
            const vm = root.vm
            asked.then(kind => {
                if (kind === "video")
                    vm.confirmCall(1)
                else if (kind === "voice")
                    vm.confirmCall(0)
            })
        }
    }

    // Header: back (inside another popup), call and menu.
    Item {
        id: header
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        MouseArea {
            objectName: "userBackButton"
            visible: root.vm && root.vm.hasBack
            width: 48; height: 48
            anchors { left: parent.left; leftMargin: 8; verticalCenter: parent.verticalCenter }
            onClicked: root.vm.goBack()
            Text { anchors.centerIn: parent; font.family: root.iconFontFamily; font.pixelSize: 24; color: root.textColor; text: String.fromCodePoint(59664) }
        }
        Row {
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            MouseArea {
                id: userCallButton
                objectName: "userCallButton"
                visible: root.vm && root.vm.canCall
                width: 48; height: 48
                onClicked: root.vm.startCall()
                Text { anchors.centerIn: parent; font.family: root.iconFontFamily; font.pixelSize: 24; color: root.textColor; text: String.fromCodePoint(59700) }
            }
            MouseArea {
                objectName: "userMenuButton"
                visible: root.vm && !root.vm.loading && !root.vm.isBlocked
                width: 48; height: 48
                onClicked: root.menuOpen = true
                Text { anchors.centerIn: parent; font.family: root.iconFontFamily; font.pixelSize: 24; color: root.textColor; text: String.fromCodePoint(0xE94C) }
            }
        }
    }

    Ui.CircularProgress {
        objectName: "userLoader"
        anchors.centerIn: parent
        color: Theme.progressIndicator
        visible: root.vm && root.vm.loading
    }

    Flickable {
        id: page
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
        visible: root.vm && !root.vm.loading
        contentHeight: content.height + 24
        clip: true

        Column {
            id: content
            x: 16
            width: page.width - 32
            spacing: 8

            // Avatar, name and presence.
            Column {
                width: parent.width
                spacing: 4
                Rectangle {
                    id: avatar
                    objectName: "userAvatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 84; height: 84; radius: 42
                    color: root.vm ? root.vm.avatarColor : Theme.colors.slot2
                    clip: true
                    Text {
                        anchors.centerIn: parent
                        visible: picture.status !== Image.Ready
                        text: root.vm ? root.vm.initial : ""
                        color: Theme.colors.slot130
                        font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 56; font.weight: Font.Black
                        fontSizeMode: Text.Fit; width: parent.width - 8; height: parent.height - 8
                        horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter
                    }
                    Image {
                        id: picture
                        anchors.fill: parent
                        fillMode: Image.PreserveAspectCrop
                        asynchronous: true
                        source: root.vm && root.vm.avatarUrl.length > 0
                                ? "image://quelt-media/" + encodeURIComponent(root.vm.avatarUrl) : ""
                    }
                }
                Text {
                    objectName: "userDisplayName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    text: root.vm ? root.vm.displayName : ""
                    color: root.textColor
                    font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 20; font.bold: true
                }
                Text {
                    objectName: "userPresence"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    textFormat: Text.PlainText
                    text: root.vm ? root.vm.presence : ""
                    color: root.secondaryColor
                    font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 14
                }
            }

            // Primary actions.
            Column {
                width: parent.width
                spacing: 8
                visible: root.vm && !root.vm.isMe
                Ui.ButtonPrimary {
                    objectName: "userUnblockButton"
                    visible: root.vm && root.vm.isBlocked
                    width: parent.width
                    enabled: !root.busy
                    isDisabled: !enabled
                    title: text
                    property string text: root.vm ? root.vm.text("room_user_unblock_action") : ""
                    onPressed: root.vm.actionUnblockUser()
                }
                Ui.ButtonSecondaryAttention {
                    objectName: "userBlockedDeleteButton"
                    visible: root.vm && root.vm.isBlocked && root.vm.isUserInContact
                    width: parent.width
                    enabled: !root.busy
                    isDisabled: !enabled
                    title: text
                    property string text: root.vm ? root.vm.text("room_user_action_delete") : ""
                    onPressed: root.vm.actionDeleteChat()
                }
                Row {
                    visible: root.vm && !root.vm.isBlocked
                    spacing: 8
                    width: parent.width
                    Ui.ButtonPrimary {
                        objectName: "userChatButton"
                        width: (parent.width - 8) / 2
                        enabled: !root.busy
                        isDisabled: !enabled
                        title: text
                        property string text: root.vm ? root.vm.text(root.vm.isUserInContact ? "chat" : "room_user_add") : ""
                        onPressed: root.vm.startChat()
                    }
                    Ui.ButtonSecondary {
                        objectName: "userMuteButton"
                        width: (parent.width - 8) / 2
                        enabled: !root.busy && root.vm && root.vm.isUserInContact
                        isDisabled: !enabled
                        title: text
                        property string text: root.vm ? root.vm.text(root.vm.isMuted ? "unmute" : "mute") : ""
                        onPressed: root.vm.toggleMute()
                    }
                }
            }

            // Ids.
            Rectangle {
                width: parent.width
                height: idRows.height
                radius: 12
                color: root.cardColor
                Column {
                    id: idRows
                    width: parent.width
                    Repeater {
                        model: root.vm ? [
                            { name: "userIdRow", label: root.vm.text("room_user_id_title"), value: root.vm.userId, copiedText: root.vm.text("room_user_userid_copied") },
                            { name: "userServerRow", label: root.vm.text("server"), value: root.vm.server, copiedText: root.vm.text("room_user_server_copied") },
                            { name: "userNameRow", label: root.vm.text("room_user_name_title"), value: root.vm.username, copiedText: root.vm.text("room_user_username_copied") }
                        ] : []
                        delegate: PropertyRow {
                            required property var modelData
                            objectName: modelData.name
                            label: modelData.label
                            value: modelData.value
                            onCopyClicked: root.vm.copy(modelData.value, modelData.copiedText)
                        }
                    }
                }
            }

            // Wallets, then domains.
            Rectangle {
                width: parent.width
                height: chainRows.height
                visible: chainRows.height > 0
                radius: 12
                color: root.cardColor
                Column {
                    id: chainRows
                    width: parent.width
                    Repeater {
                        model: root.vm ? root.vm.wallets : []
                        delegate: PropertyRow {
                            required property var modelData
                            required property int index
                            objectName: "userWalletRow" + index
                            label: modelData.label
                            value: modelData.value
                            onCopyClicked: root.vm.copy(modelData.copyValue, modelData.copiedText)
                        }
                    }
                    Repeater {
                        model: root.vm ? root.vm.domains : []
                        delegate: PropertyRow {
                            required property var modelData
                            required property int index
                            objectName: "userDomainRow" + index
                            label: modelData.label
                            value: modelData.value
                            link: modelData.link
                            onCopyClicked: root.vm.copy(modelData.copyValue, modelData.copiedText)
                            onValueClicked: root.vm.openLink(modelData.link)
                        }
                    }
                }
            }

            // Secondary actions.
            Row {
                visible: root.vm && !root.vm.isMe && root.vm.isUserInContact && !root.vm.isBlocked
                width: parent.width
                spacing: 8
                Ui.ButtonSecondaryAttention {
                    objectName: "userDeleteButton"
                    width: (parent.width - 8) / 2
                    title: text
                    property string text: root.vm ? root.vm.text("room_user_action_delete") : ""
                    onPressed: if (!root.busy) root.vm.actionDeleteChat()
                }
                Ui.ButtonSecondaryAttention {
                    objectName: "userBlockButton"
                    width: (parent.width - 8) / 2
                    title: text
                    property string text: root.vm ? root.vm.text("room_user_action_block") : ""
                    onPressed: if (!root.busy) root.vm.actionBlockUser()
                }
            }
        }
    }

    // Busy overlay.
    Rectangle {
        anchors.fill: parent
        color: Theme.colors.slot23
        visible: root.busy
        Ui.CircularProgress { objectName: "userBusy"; anchors.centerIn: parent; color: Theme.progressIndicator; running: parent.visible }
        MouseArea { anchors.fill: parent }
    }

    // Header menu.
    MouseArea {
        anchors.fill: parent
        visible: root.menuOpen
        onClicked: root.menuOpen = false
        Rectangle {
            objectName: "userMenu"
            anchors { right: parent.right; rightMargin: 48; top: parent.top; topMargin: 52 }
            width: 200; height: menuColumn.height
            radius: 16
            color: Theme.colors.slot14
            border.color: Theme.colors.slot145
            Column {
                id: menuColumn
                width: parent.width
                MenuItemButton { objectName: "userMenuDelete"; label: root.vm ? root.vm.text("room_user_action_delete") : ""; onPicked: root.vm.actionDeleteChat() }
                MenuItemButton { objectName: "userMenuBlock"; label: root.vm ? root.vm.text("room_user_action_block") : ""; tint: root.attentionColor; onPicked: root.vm.actionBlockUser() }
            }
        }
    }

    // Confirmations, as inner pages over the user page.
    Rectangle {
        objectName: "userConfirmation"
        anchors.fill: parent
        visible: root.confirmation !== ""
        color: Theme.colors.bgPage
        MouseArea { anchors.fill: parent }
        MouseArea {
            objectName: "confirmBack"
            width: 48; height: 48
            anchors { left: parent.left; leftMargin: 8; top: parent.top; topMargin: 4 }
            onClicked: root.confirmation = ""
            Text { anchors.centerIn: parent; font.family: root.iconFontFamily; font.pixelSize: 24; color: root.textColor; text: String.fromCodePoint(59664) }
        }
        Text {
            objectName: "confirmHeader"
            anchors { horizontalCenter: parent.horizontalCenter; top: parent.top; topMargin: 16 }
            font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 17; font.bold: true
            color: root.textColor
            text: !root.vm ? "" : root.confirmation === "delete" ? root.vm.text("room_user_action_delete")
                : root.confirmation === "unblock" ? root.vm.text("room_user_unblock_action")
                : root.vm.text("room_user_action_block")
        }
        Column {
            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 24 }
            spacing: 12
            Ui.ChatItemAvatar {
                objectName: "confirmAvatar"
                anchors.horizontalCenter: parent.horizontalCenter
                // The simple block confirmation shows the name alone.
                url: root.vm && root.confirmation !== "block" ? root.vm.avatarUrl : ""
                name: root.vm ? root.vm.displayName : ""
                size: 56
                padding: ({left: 0, top: 0, right: 0, bottom: 0})
                isAuthorized: true
            }
            Text {
                objectName: "confirmTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: root.textColor
                font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 20; font.bold: true
                text: !root.vm ? "" : root.confirmation === "unblock" ? root.fill("room_user_unblock_title", root.vm.displayName)
                    : root.confirmation === "delete" ? root.fill("leave_direct_chat", root.vm.displayName)
                    : root.confirmation !== "" ? root.fill("room_user_block_title", root.vm.displayName) : ""
            }
            Text {
                width: parent.width
                visible: root.confirmation === "blockWithChat"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: root.secondaryColor
                text: root.vm ? root.vm.text("room_user_block_description") : ""
            }
            Ui.ButtonSecondary {
                objectName: "confirmPrimary"
                width: parent.width
                title: text
                property string text: !root.vm ? "" : root.confirmation === "blockWithChat" ? root.vm.text("room_user_bloc_only_action")
                    : root.confirmation === "block" ? root.vm.text("room_user_action_block")
                    : root.confirmation === "unblock" ? root.vm.text("room_user_unblock_action")
                    : root.vm.text("leave_direct_chat_action")
                onPressed: {
                    const which = root.confirmation
                    root.confirmation = ""
                    if (which === "block" || which === "blockWithChat") root.vm.confirmBlock(0)
                    else if (which === "unblock") root.vm.confirmUnblock()
                    else if (which === "delete") root.vm.confirmDeleteChat()
                }
            }
            Ui.ButtonSecondaryAttention {
                objectName: "confirmBlockAndDelete"
                visible: root.confirmation === "blockWithChat"
                width: parent.width
                title: text
                property string text: root.vm ? root.vm.text("room_user_bloc_and_delete_action") : ""
                onPressed: { root.confirmation = ""; root.vm.confirmBlock(1) }
            }
        }
    }

    Rectangle {
        id: copiedToast
        objectName: "userCopiedToast"
        visible: false
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
        width: toastText.implicitWidth + 32; height: 40; radius: 20
        color: Theme.colors.slot129
        Text { id: toastText; anchors.centerIn: parent; color: Theme.colors.bgPage; font: Theme.texts.bodyMedium.font; text: root.lastCopied }
        Timer { id: copiedTimer; interval: 2000; onTriggered: copiedToast.visible = false }
    }

    component PropertyRow: Item {
        id: row
        property string label
        property string value
        property string link
        signal copyClicked()
        signal valueClicked()
        width: parent ? parent.width : 0
        height: 56
        Column {
            anchors { left: parent.left; leftMargin: 16; right: copyButton.left; verticalCenter: parent.verticalCenter }
            Text { text: row.label; color: root.secondaryColor; font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 12; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
            Text {
                objectName: row.objectName + "Value"
                width: parent.width
                text: row.value
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                color: root.textColor
                font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 15
                font.underline: row.link.length > 0
                MouseArea {
                    anchors.fill: parent
                    enabled: row.link.length > 0
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: row.valueClicked()
                }
            }
        }
        MouseArea {
            id: copyButton
            objectName: row.objectName + "Copy"
            width: 40; height: 40
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            onClicked: row.copyClicked()
            Text { anchors.centerIn: parent; font.family: root.iconFontFamily; font.pixelSize: 20; color: root.secondaryColor; text: String.fromCodePoint(0xE91A) }
        }
    }

    component MenuItemButton: MouseArea {
        id: item
        property string label
        property color tint: root.textColor
        signal picked()
        width: parent ? parent.width : 0
        height: 44
        onClicked: item.picked()
        Text {
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            text: item.label
            color: item.tint
            font.family: Theme.texts.bodyLarge.font.family; font.pixelSize: 15
        }
    }
}
