import QtQuick
import QtQuick.Window
import Quelt.Core.Theme
import Quelt.Navigation as Nav
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups

// One user's page in the popup frame: avatar, name and presence, the chat
// actions, the id rows, the wallet and domain rows, and the block and
// delete confirmations as pages of the popup. Every value and action
// belongs to the view model.
DesktopPopup {
    id: root
    objectName: "roomUser"

    property QtObject viewModel
    // Asks the kind of call: (anchor, name, avatarUrl) → an object whose
    // then(fn) gets "video", "voice" or undefined; null: no call is offered.
    property var callKindChooser: null
    readonly property var vm: viewModel
    readonly property bool busy: vm ? vm.isActionProcess : false
    readonly property color textColor: Theme.colors.slot129
    readonly property color secondaryColor: Theme.colors.slot131
    // The open header menu, or null.
    property Item menu: null

    title: ""
    // Sized by the popup's navigator, never by its scrolling body.
    implicitHeight: 0
    backAction: vm && vm.hasBack ? () => vm.goBack() : null
    backName: "userBackButton"
    // The window-wide header shows its back arrow through its close control.
    showClose: !wide || !(vm && vm.hasBack)
    // The same icons in both headers; only the shown header holds them, so
    // that each name belongs to one control.
    readonly property var headerActions: {
        const list = []
        if (!vm)
            return list
        if (vm.canCall)
            list.push({ objectName: "userCallButton", icon: 0xE986, family: "AppIcons24", onPressed: () => vm.startCall() })
        if (!vm.loading && !vm.isBlocked)
            list.push({ objectName: "userMenuButton", icon: 0xE94C, family: "AppIcons24", onPressed: position => root.openMenu(position) })
        return list
    }
    actions: wide ? headerActions : []
    fullScreenActions: wide ? [] : headerActions

    function fill(key, value) { return vm.textWith(key, value) }

    Connections {
        target: root.vm
        function onBlockConfirmationRequested(withChat) {
            const vm = root.vm
            if (withChat) {
                const route = root.showBlockAlert()
                if (route)
                    route.then(answer => { if (answer === "block") vm.confirmBlock(0); else if (answer === "blockAndDelete") vm.confirmBlock(1) })
                return
            }
            // Without a chat there is nothing to delete: one plain question,
            // with the name's letter alone.
            const route = Popups.appAlertUser(root, {
                header: vm.text("room_user_action_block"), name: vm.displayName, avatarUrl: "",
                title: root.fill("room_user_block_title", vm.displayName), actionTitle: vm.text("room_user_action_block")
            })
            if (route)
                route.then(answer => { if (answer === true) vm.confirmBlock(0) })
        }
        function onUnblockConfirmationRequested() {
            const vm = root.vm
            const route = Popups.appAlertUnblockUser(root, { name: vm.displayName, avatarUrl: vm.avatarUrl })
            if (route)
                route.then(answer => { if (answer === true) vm.confirmUnblock() })
        }
        function onDeleteConfirmationRequested() {
            const vm = root.vm
            const route = Popups.appAlertUser(root, {
                header: vm.text("room_user_action_delete"), name: vm.displayName, avatarUrl: vm.avatarUrl,
                title: root.fill("leave_direct_chat", vm.displayName), actionTitle: vm.text("leave_direct_chat_action")
            })
            if (route)
                route.then(answer => { if (answer === true) vm.confirmDeleteChat() })
        }
        function onCloseMenuRequested() { root.hideMenu() }
        function onCallKindRequested() {
            const asked = root.callKindChooser ? root.callKindChooser(root, root.vm.displayName, root.vm.avatarUrl) : null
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

    // The block question as a page of the popup's navigator.
    function showBlockAlert() {
        const navigator = Nav.Navigation.of(root)
        if (!navigator)
            return null
        const vm = root.vm
        return navigator.push(innerRoute.createObject(null, { page: blockAlert, pageProperties: {
            displayName: vm.displayName, avatarUrl: vm.avatarUrl,
            textOf: key => vm.text(key), textWith: (key, value) => vm.textWith(key, value)
        } }))
    }
    Component { id: innerRoute; DesktopPopupInnerRoute {} }
    Component { id: blockAlert; RoomUserBlockAlert {} }

    // The header menu at a fixed place: under the tap in the card, at the
    // top right when the popup covers the window.
    function openMenu(position) {
        hideMenu()
        const host = root.Window.window ? root.Window.window.contentItem : root
        const top = root.wide && position ? position.y : 52
        menu = menuComponent.createObject(host, { edgeTop: top, edgeRight: root.wide ? 48 : 8 })
    }
    function hideMenu() {
        const open = menu
        menu = null
        if (open)
            open.destroy()
    }
    Component.onDestruction: hideMenu()
    Component {
        id: menuComponent
        DesktopContextMenuFixedPositionOverlay {
            objectName: "userMenu"
            z: 1000
            items: root.vm ? [
                { objectName: "userMenuDelete", title: root.vm.text("room_user_action_delete"), icon: 0xE976, iconFamily: "AppIcons24",
                  onPressed: () => root.vm.actionDeleteChat() },
                { objectName: "userMenuBlock", title: root.vm.text("room_user_action_block"), icon: 0xE908, iconFamily: "AppIcons24", attention: true,
                  onPressed: () => root.vm.actionBlockUser() }
            ] : []
            onHide: root.hideMenu()
        }
    }

    Ui.Loader {
        objectName: "userLoader"
        width: root.width - root.padLeft - root.padRight
        height: root.height - root.padTop - root.padBottom
        visible: root.vm && root.vm.loading
    }

    Flickable {
        id: page
        width: root.width - root.padLeft - root.padRight
        height: root.height - root.padTop - root.padBottom
        visible: root.vm && !root.vm.loading
        contentHeight: content.height + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            x: 4
            width: page.width - 8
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
                    font: Theme.texts.headlineSmall.font
                    color: Theme.texts.headlineSmall.color
                }
                Text {
                    objectName: "userPresence"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    text: root.vm ? root.vm.presence : ""
                    font: Theme.texts.bodyMedium.font
                    color: root.secondaryColor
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
                    Ui.ButtonFillAction {
                        objectName: "userChatButton"
                        width: (parent.width - 8) / 2
                        enabled: !root.busy
                        isDisabled: !enabled
                        icon: ({ family: "AppIcons24", codePoint: root.vm && root.vm.isUserInContact ? 0xE98F : 0xE95C })
                        title: text
                        property string text: root.vm ? root.vm.text(root.vm.isUserInContact ? "chat" : "room_user_add") : ""
                        onPressed: root.vm.startChat()
                    }
                    Ui.ButtonFillAction {
                        objectName: "userMuteButton"
                        width: (parent.width - 8) / 2
                        enabled: !root.busy && root.vm && root.vm.isUserInContact
                        isDisabled: !enabled
                        icon: ({ family: "AppIcons24", codePoint: root.vm && root.vm.isMuted ? 0xE905 : 0xE906 })
                        title: text
                        property string text: root.vm ? root.vm.text(root.vm.isMuted ? "unmute" : "mute") : ""
                        onPressed: root.vm.toggleMute()
                    }
                }
            }

            // Ids.
            PropertiesContainer {
                objectName: "userIdGroup"
                width: parent.width
                PropertyItem {
                    objectName: "userIdRow"
                    label: root.vm ? root.vm.text("room_user_id_title") : ""
                    value: root.vm ? root.vm.userId : ""
                    copiedMessage: root.vm ? root.vm.text("room_user_userid_copied") : ""
                }
                PropertyItem {
                    objectName: "userServerRow"
                    label: root.vm ? root.vm.text("server") : ""
                    value: root.vm ? root.vm.server : ""
                    copiedMessage: root.vm ? root.vm.text("room_user_server_copied") : ""
                }
                PropertyItem {
                    objectName: "userNameRow"
                    label: root.vm ? root.vm.text("room_user_name_title") : ""
                    value: root.vm ? root.vm.username : ""
                    copiedMessage: root.vm ? root.vm.text("room_user_username_copied") : ""
                }
            }

            // Wallets, then domains, in one group that takes no room when empty.
            PropertiesContainer {
                objectName: "userChainGroup"
                width: parent.width
                visible: chainRows.implicitHeight > 0
                Column {
                    id: chainRows
                    width: parent ? parent.width : 0
                    Repeater {
                        model: root.vm ? root.vm.wallets : []
                        delegate: ChainRow {
                            required property var modelData
                            required property int index
                            objectName: "userWalletRow" + index
                            first: index === 0
                            label: modelData.label
                            value: modelData.value
                            copyText: modelData.copyValue
                            copiedMessage: modelData.copiedText
                        }
                    }
                    Repeater {
                        model: root.vm ? root.vm.domains : []
                        delegate: ChainRow {
                            required property var modelData
                            required property int index
                            objectName: "userDomainRow" + index
                            first: index === 0 && (!root.vm || root.vm.wallets.length === 0)
                            label: modelData.label
                            value: modelData.value
                            link: modelData.link
                            copyText: modelData.copyValue
                            copiedMessage: modelData.copiedText
                            linkAction: url => root.vm.openLink(url)
                        }
                    }
                }
            }

            // Secondary actions.
            Row {
                visible: root.vm && !root.vm.isMe && root.vm.isUserInContact && !root.vm.isBlocked
                width: parent.width
                spacing: 8
                Ui.ButtonSecondary {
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
    Item {
        width: root.width - root.padLeft - root.padRight
        height: root.height - root.padTop - root.padBottom
        visible: root.busy
        Ui.CircularProgress { objectName: "userBusy"; anchors.centerIn: parent; color: Theme.progressIndicator; running: parent.visible }
        MouseArea { anchors.fill: parent }
    }

    // A row of the wallets and domains group: the kit's property row with a
    // divider above every row but the first.
    component ChainRow: Column {
        id: row
        property bool first: false
        property alias label: item.label
        property alias value: item.value
        property alias link: item.link
        property alias copyText: item.copyText
        property alias copiedMessage: item.copiedMessage
        property alias linkAction: item.linkAction
        width: parent ? parent.width : 0
        Rectangle {
            visible: !row.first
            width: parent.width
            height: 1
            color: Theme.colors.slot145
        }
        PropertyItem {
            id: item
            objectName: row.objectName + "Item"
            width: parent.width
            height: implicitHeight
        }
    }
}
