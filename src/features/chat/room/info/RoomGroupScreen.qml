import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quelt.Navigation as Nav
import Quelt.Navigation.Routes
import Quelt.Texts
import Quelt.Ui as Ui
import Quelt.Ui.Popups
import Quelt.Ui.AvatarEditor
import Quelt.Features.RoomInfo
import Quelt.Features.RoomUser
import Quelt.Features.RoomMembers
import Quelt.Features.RoomSettings
import Quelt.Features.RoomPicker

// The "room_group_screen" route: the group's picture, name, kind, link and
// topic, its first members and settings, with edit mode and the menu.
Item {
    id: screen
    objectName: "roomGroupScreen"

    property var routeArguments: ({})
    property bool opened: false
    // Given by the caller, else built from the signed-in scope for the route's room.
    property QtObject viewModel: null
    readonly property var vm: viewModel ? viewModel : screenModel.viewModel
    onVmChanged: readRights()
    // Rights read when the body is rebuilt: opening, entering or leaving edit mode.
    property bool canInvite: false
    property bool isOwner: false
    property bool isReadonly: true
    property bool menuOpen: false

    signal goHomeRequested()
    signal popChatsRequested()
    signal userRequested(string userId)
    signal membersRequested()
    signal permissionsRequested()
    signal addMembersRequested()
    signal errorRaised(string text)

    property string roomId: ""

    RoomGroupScreenModel {
        id: screenModel
        onGoHomeRequested: screen.goHomeRequested()
        onPopChatsRequested: screen.popChatsRequested()
        onUserRequested: userId => { screen.userRequested(userId); screen.openInner(userPage, { userId: userId }) }
        onMembersRequested: { screen.membersRequested(); screen.openInner(membersPage, {}) }
        onPermissionsRequested: { screen.permissionsRequested(); screen.openInner(settingsPage, {}) }
        onAddMembersRequested: { screen.addMembersRequested(); screen.openInner(addMembersPage, {}) }
        onErrorRaised: text => {
            screen.errorRaised(text)
            Popups.showWarningAlert(screen, { title: text, description: "" })
        }
    }

    function readRights() {
        if (!vm)
            return
        canInvite = vm.canInvite()
        isOwner = vm.isOwner()
        isReadonly = vm.isReadonly()
    }

    Connections {
        target: screen.vm
        function onEditingChanged() { screen.readRights() }
        // A photo from the gallery goes through the crop editor.
        function onPhotoPicked(picked) {
            screen.closeEditor()
            screen.editorRoute = AvatarEditors.push(screen, {
                photo: picked,
                saveAction: cropped => { screen.closeEditor(); screen.vm.photoCropped(cropped) }
            })
        }
        // The current picture, with change and delete.
        function onPictureScreenRequested(imageUrl, roomName, deleteTitleKey) {
            screen.closeEditor()
            const facade = AppNavigation.of(screen)
            if (!facade)
                return
            const route = facade.pushNamed("picture_edit_screen", {
                imageUrl: imageUrl, photo: screen.vm.pickedPhoto(), roomName: roomName,
                title: Texts[deleteTitleKey], description: Texts.confirm_delete_photo_description
            })
            if (route)
                route.then(result => { if (screen.vm) screen.vm.pictureScreenResult(result) })
        }
        function onPictureChanged() { screen.pictureRevision++ }
    }
    property var editorRoute: null
    property int pictureRevision: 0
    function closeEditor() {
        const route = editorRoute
        editorRoute = null
        if (route && route.navigator)
            route.navigator.removeRoute(route)
    }

    function statusText(status) {
        switch (status) {
        case "online": return Texts.user_present_status_online
        case "recently": return Texts.user_present_status_currentlyActive
        case "invite": return Texts.user_present_status_invite
        case "knock": return Texts.user_present_status_knock
        case "leave": return Texts.user_present_status_leave
        case "ban": return Texts.user_present_status_ban
        }
        return Texts.user_present_status_offline
    }

    // The picked photo's data, else the group's picture unless deleted.
    function fieldPictureUrl(revision) {
        if (!vm || !vm.editing || !vm.fieldHasPicture())
            return ""
        const picked = vm.pickedPhoto()
        return picked && !picked.isNull ? picked.dataUrl : vm.avatarUrl
    }

    function kindLine() {
        if (!vm)
            return ""
        const parts = [Texts.tr.room_group_members_count(vm.membersCount),
                       vm.isPrivate ? Texts.room_group_type_private : Texts.room_group_type_public]
        if (vm.isNftRoom)
            parts.push(Texts.create_group_settings_entry_nft)
        if (vm.isTokenRoom)
            parts.push(Texts.create_group_settings_entry_token)
        return parts.join(", ")
    }

    Rectangle {
        anchors.fill: parent
        color: "#FFFFFF"
    }

    // Header actions: the menu while viewing, "Done" and back while editing.
    Row {
        id: headerActions
        anchors.right: parent.right
        anchors.left: parent.left
        anchors.top: parent.top
        height: 52
        layoutDirection: Qt.RightToLeft
        spacing: 8
        Button {
            objectName: "groupMenuButton"
            visible: screen.vm && !screen.vm.editing
            text: "\u22EE"
            flat: true
            onClicked: screen.menuOpen = !screen.menuOpen
        }
        // While a save runs it shows its own small loader in place of its
        // text; a press then is ignored by the save already running.
        Button {
            objectName: "groupDoneButton"
            visible: screen.vm && screen.vm.editing
            text: screen.vm && screen.vm.saving ? "" : Texts.done
            flat: true
            onClicked: screen.vm.save()
            BusyIndicator {
                objectName: "groupDoneLoader"
                anchors.centerIn: parent
                width: 24
                height: 24
                running: screen.vm && screen.vm.saving
                visible: running
            }
        }
        Item { width: parent.width - 200; height: 1 }
        Button {
            objectName: "groupEditBackButton"
            visible: screen.vm && screen.vm.editing
            text: "\u2190"
            flat: true
            onClicked: screen.vm.closeEdit()
        }
    }

    Flickable {
        id: body
        objectName: "groupBody"
        anchors.top: headerActions.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        visible: screen.vm !== null

        Column {
            id: column
            x: 16
            width: body.width - 32
            spacing: 16

            // Header: viewing.
            Column {
                width: parent.width
                spacing: 8
                visible: screen.vm && !screen.vm.editing
                Ui.ChatItemAvatar {
                    objectName: "groupAvatar"
                    anchors.horizontalCenter: parent.horizontalCenter
                    url: screen.vm ? screen.vm.avatarUrl : ""
                    name: screen.vm && screen.vm.infoLoaded ? screen.vm.roomName : "Group"
                    size: 84
                }
                Label {
                    objectName: "groupName"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    textFormat: Text.PlainText
                    text: screen.vm ? screen.vm.roomName : ""
                    font.bold: true
                }
                Label {
                    objectName: "groupKind"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: screen.kindLine()
                }
            }

            // Header: editing. A part the user may not change shows its value.
            Column {
                width: parent.width
                spacing: 8
                visible: screen.vm && screen.vm.editing
                // The picture: with the right, a tap picks, shows or deletes it.
                Item {
                    width: 84; height: 84
                    Ui.ChatItemAvatar {
                        objectName: "groupPictureField"
                        anchors.fill: parent
                        url: screen.fieldPictureUrl(screen.pictureRevision)
                        name: screen.vm ? screen.vm.roomName : ""
                        size: 84
                    }
                    MouseArea {
                        objectName: "groupPictureTap"
                        anchors.fill: parent
                        enabled: screen.vm && screen.vm.editing && screen.vm.canEditAvatar()
                        cursorShape: Qt.PointingHandCursor
                        onClicked: screen.vm.choosePhoto()
                    }
                }
                Label { text: Texts.creating_group_name }
                TextField {
                    objectName: "groupNameField"
                    width: parent.width
                    visible: screen.vm && screen.vm.editing && screen.vm.canEditName()
                    text: screen.vm ? screen.vm.nameField.text : ""
                    onTextEdited: screen.vm.nameField.text = text
                }
                Label {
                    visible: screen.vm && screen.vm.editing && !screen.vm.canEditName()
                    textFormat: Text.PlainText
                    text: screen.vm ? screen.vm.roomName : ""
                }
                Label { text: Texts.creating_group_topic }
                TextArea {
                    objectName: "groupTopicField"
                    width: parent.width
                    visible: screen.vm && screen.vm.editing && screen.vm.canEditTopic()
                    wrapMode: TextEdit.Wrap
                    text: screen.vm ? screen.vm.topicField.text : ""
                    onTextChanged: if (screen.vm && text !== screen.vm.topicField.text) screen.vm.topicField.text = text
                }
                Label {
                    visible: screen.vm && screen.vm.editing && !screen.vm.canEditTopic()
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    text: screen.vm ? screen.vm.topicField.text : ""
                }
                Label {
                    objectName: "groupSaveError"
                    visible: text !== ""
                    color: "#c62828"
                    text: screen.vm ? screen.vm.saveError : ""
                }
            }

            Button {
                objectName: "groupAddMembers"
                visible: screen.canInvite
                width: parent.width
                text: Texts.room_group_add_members
                onClicked: screen.vm.openAddMembersScreen()
            }

            Row {
                objectName: "groupActions"
                visible: !screen.isOwner
                width: parent.width
                spacing: 8
                Button {
                    objectName: "groupLeaveButton"
                    width: (parent.width - 8) / 2
                    text: Texts.room_group_action_more_leave
                    onClicked: leaveConfirm.open()
                }
                Button {
                    objectName: "groupMuteButton"
                    width: (parent.width - 8) / 2
                    text: screen.vm && screen.vm.isMuted ? Texts.unmute : Texts.mute
                    onClicked: screen.vm.toggleMute()
                }
            }

            // Link and topic: nothing before the first load.
            Rectangle {
                objectName: "groupLinkAndTopic"
                visible: screen.vm && screen.vm.hasLinkOrTopic
                width: parent.width
                radius: 16
                color: "#F4F4F8"
                height: linkTopic.implicitHeight + 24
                Column {
                    id: linkTopic
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    MouseArea {
                        objectName: "groupInviteLink"
                        visible: screen.vm && screen.vm.inviteLink !== ""
                        width: parent.width
                        height: linkColumn.implicitHeight
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            screen.vm.copyInviteLink()
                            Popups.showCopySnackBar(screen, Texts.room_group_invite_link_copied)
                        }
                        Column {
                            id: linkColumn
                            width: parent.width
                            Label { text: Texts.room_group_invite_link_title; font.pixelSize: 12 }
                            Label {
                                width: parent.width
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                textFormat: Text.PlainText
                                text: screen.vm ? screen.vm.inviteLink : ""
                            }
                        }
                    }
                    Rectangle {
                        visible: screen.vm && screen.vm.inviteLink !== "" && screen.vm.topic !== ""
                        width: parent.width; height: 1
                        color: "#E0E0E6"
                    }
                    Column {
                        visible: screen.vm && screen.vm.topic !== ""
                        width: parent.width
                        Label { text: Texts.creating_group_topic; font.pixelSize: 12 }
                        Label {
                            objectName: "groupTopic"
                            width: parent.width
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: screen.vm ? screen.vm.topic : ""
                        }
                    }
                }
            }

            // Members: the first rows, with "And N more" under them.
            Column {
                objectName: "groupMembers"
                visible: !screen.isReadonly
                width: parent.width
                BusyIndicator {
                    visible: screen.vm && screen.vm.membersLoading
                    running: visible
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 56; height: 56
                }
                Repeater {
                    model: screen.vm ? screen.vm.memberRows : []
                    delegate: ItemDelegate {
                        objectName: "groupMember_" + modelData.userId
                        width: column.width
                        height: 56
                        onClicked: screen.vm.openUserDetails(modelData.userId)
                        contentItem: Row {
                            spacing: 12
                            Ui.ChatItemAvatar {
                                anchors.verticalCenter: parent.verticalCenter
                                url: modelData.avatarUrl
                                name: modelData.displayName
                                size: 36
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: column.width - 160
                                Label { text: modelData.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; width: parent.width }
                                Label { text: screen.statusText(modelData.status); font.pixelSize: 12 }
                            }
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: modelData.isOwner
                                text: Texts.user_owner
                            }
                        }
                    }
                }
                Label {
                    objectName: "groupMoreMembers"
                    visible: text !== ""
                    text: screen.vm ? screen.vm.moreText : ""
                }
                Row {
                    visible: screen.vm && screen.vm.membersError !== ""
                    spacing: 8
                    Label { text: screen.vm ? screen.vm.membersError : "" }
                    Button { objectName: "groupMembersRetry"; text: Texts.retry; onClicked: screen.vm.retryMembers() }
                }
            }

            // Settings.
            Rectangle {
                objectName: "groupSettings"
                width: parent.width
                radius: 16
                color: "#F4F4F8"
                height: settingsColumn.implicitHeight + 24
                Column {
                    id: settingsColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 8
                    Label {
                        objectName: "groupPrivacy"
                        text: screen.vm && screen.vm.isPrivate ? Texts.private_ : Texts.public_
                    }
                    Label {
                        objectName: "groupEncryption"
                        text: Texts.tr.room_setting_encryption(screen.vm && screen.vm.isEncrypted ? Texts.enabled : Texts.disabled)
                    }
                    Label {
                        objectName: "groupNftRow"
                        readonly property var collection: screen.vm ? screen.vm.nftCollection : ({})
                        visible: collection.name !== undefined
                        width: parent.width
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        text: collection.name || ""
                    }
                    Row {
                        objectName: "groupTokenRow"
                        readonly property var gate: screen.vm ? screen.vm.tokenGate : ({})
                        visible: gate.name !== undefined
                        width: parent.width
                        spacing: 8
                        Image {
                            width: 32; height: 32
                            source: parent.gate.iconUrl || ""
                            sourceSize: Qt.size(32, 32)
                        }
                        Column {
                            width: parent.width - 140
                            Label { objectName: "groupTokenName"; width: parent.width; elide: Text.ElideRight; textFormat: Text.PlainText; text: parent.parent.gate.name || "" }
                            Label { objectName: "groupTokenChain"; width: parent.width; elide: Text.ElideRight; textFormat: Text.PlainText; text: parent.parent.gate.chain || "" }
                        }
                        Label { objectName: "groupTokenAmount"; textFormat: Text.PlainText; text: parent.gate.amount || "" }
                    }
                }
            }

            Button {
                objectName: "groupSaveButton"
                visible: screen.vm && screen.vm.editing
                enabled: screen.vm && !screen.vm.saving
                width: parent.width
                text: Texts.save
                onClicked: screen.vm.save()
            }
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: screen.vm && screen.vm.saving
        running: visible
    }

    // The header menu.
    Rectangle {
        id: menu
        objectName: "groupMenu"
        visible: screen.menuOpen
        anchors.right: parent.right
        // Modal layout in windows wider than 740 px, full-screen otherwise.
        anchors.rightMargin: screen.Window.width > 740 ? 48 : 8
        y: 52
        width: 220
        height: menuColumn.implicitHeight + 16
        radius: 8
        color: "#F4F4F8"
        border.color: "#E0E0E6"
        Column {
            id: menuColumn
            x: 8; y: 8
            width: parent.width - 16
            ItemDelegate {
                objectName: "groupMenuEdit"
                visible: screen.menuOpen && screen.vm && screen.vm.canEdit()
                width: parent.width
                text: Texts.edit
                onClicked: { screen.menuOpen = false; screen.vm.openRoomEditScreen() }
            }
            ItemDelegate {
                objectName: "groupMenuMute"
                width: parent.width
                text: screen.vm && screen.vm.isMuted ? Texts.unmute : Texts.mute
                onClicked: { screen.menuOpen = false; screen.vm.toggleMute() }
            }
            ItemDelegate {
                objectName: "groupMenuLeave"
                width: parent.width
                text: Texts.room_group_action_more_leave
                onClicked: { screen.menuOpen = false; leaveConfirm.open() }
            }
            ItemDelegate {
                objectName: "groupMenuPermissions"
                visible: screen.menuOpen && screen.vm && screen.vm.canChangePermissions()
                width: parent.width
                text: Texts.room_group_permission_settings
                onClicked: { screen.menuOpen = false; screen.vm.permissionSettings() }
            }
            ItemDelegate {
                objectName: "groupMenuMembers"
                width: parent.width
                text: Texts.room_group_members
                onClicked: { screen.menuOpen = false; screen.vm.showMembers() }
            }
        }
    }

    Dialog {
        id: leaveConfirm
        objectName: "groupLeaveConfirm"
        anchors.centerIn: parent
        modal: true
        // The room's own name: empty for a room without one.
        title: Texts.tr.room_group_leave_group_title(screen.vm ? screen.vm.ownRoomName() : "")
        footer: DialogButtonBox {
            Button { objectName: "groupLeaveOk"; text: Texts.room_group_action_leave_ok; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole }
            Button { text: Texts.cancel; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole }
        }
        onAccepted: screen.vm.leaveGroup()
    }

    // Inner pages over the screen: the members screen and a member's page.
    property var innerArguments: ({})
    function openInner(component, args) {
        innerArguments = args
        inner.sourceComponent = component
    }
    function closeInner() { inner.sourceComponent = null }

    Loader {
        id: inner
        objectName: "groupInnerPage"
        anchors.fill: parent
        z: 20
    }
    Component {
        id: membersPage
        RoomGroupMembersScreen {
            roomId: screen.roomId
            onBackRequested: screen.closeInner()
        }
    }
    Component {
        id: addMembersPage
        Rectangle {
            id: pickerPage
            objectName: "groupAddMembersPage"
            color: "#FFFFFF"
            function close() { screenModel.addMembersClosed(); screen.closeInner() }
            Button {
                id: pickerBack
                objectName: "groupAddMembersBack"
                text: "\u2190"
                flat: true
                onClicked: pickerPage.close()
            }
            AddGroupMembers {
                id: picker
                anchors.top: pickerBack.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                viewModel: screenModel.createAddMembersViewModel(pickerPage)
            }
            Connections {
                target: picker.viewModel
                function onBackRequested() { pickerPage.close() }
            }
        }
    }
    Component {
        id: settingsPage
        RoomGroupSettingsScreen {
            id: settingsScreen
            onBackRequested: screen.closeInner()
            Component.onCompleted: viewModel = screenModel.createPermissionsViewModel(settingsScreen)
        }
    }
    Component {
        id: userPage
        RoomUserScreen {
            routeArguments: screen.innerArguments
            withBack: true
            onBackRequested: screen.closeInner()
            onGoHomeRequested: screen.goHomeRequested()
            onPopChatsRequested: screen.popChatsRequested()
        }
    }

    function argumentsOfRoute() {
        if (routeArguments && routeArguments.roomId !== undefined)
            return routeArguments
        const route = Nav.Navigation.routeOf(screen)
        return route && route.arguments ? route.arguments : ({})
    }

    function start() {
        if (opened || screen.vm)
            return
        const args = argumentsOfRoute()
        const roomId = args.roomId !== undefined ? String(args.roomId) : (typeof args === "string" ? args : "")
        if (roomId === "")
            return
        screen.roomId = roomId
        opened = screenModel.open(roomId)
        readRights()
    }

    Component.onCompleted: Qt.callLater(start)
    onParentChanged: Qt.callLater(start)
}
